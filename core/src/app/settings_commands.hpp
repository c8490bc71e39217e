#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/key_store.hpp"
#include "app/policy_start.hpp"
#include "common/app_handle.hpp"
#include "common/result.hpp"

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
// the background client-policy fetch. Runs on the window's thread.
// `start_policy` begins the background client-policy fetch (replaced in tests).
using PolicyStarter = std::function<void(const std::string& key)>;

Result<Settings> load_settings(keys::KeyStore& store,
                               const PolicyStarter& start_policy = start_policy_fetch);

// Stores a new key after the user confirmed it. Holds the operation lock throughout.
Result<ActionResult> save_blocking(AppHandle& app, keys::KeyStore& store, const std::string& key,
                                   bool confirmed,
                                   const PolicyStarter& start_policy = start_policy_fetch);

}  // namespace nb::app
