#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/key_store.hpp"
#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "optional_models/cache.hpp"

namespace nb::app {

struct Settings {
    bool configured = false;
    std::optional<std::string> masked_key;
};

struct ActionResult {
    std::string message;
    std::optional<std::string> masked_key;
};

nlohmann::ordered_json to_json(const Settings& settings);
nlohmann::ordered_json to_json(const ActionResult& result);

// The page's first question: is a usable key stored, and how is it shown. A usable key starts
// the background client-policy fetch in `policies`. Runs on the window's thread.
Result<Settings> load_settings(keys::KeyStore& store,
                               optional_models::Cache& policies = optional_models::cache());

// Stores a new key after the user confirmed it, then starts its client-policy fetch. Holds the
// operation lock throughout.
Result<ActionResult> save_blocking(AppHandle& app, keys::KeyStore& store, const std::string& key,
                                   bool confirmed,
                                   optional_models::Cache& policies = optional_models::cache());

}  // namespace nb::app
