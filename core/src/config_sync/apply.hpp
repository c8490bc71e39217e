#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "nb_build_settings.hpp"
#include "optional_models/policy.hpp"

// The one step that changes other applications' configuration: Codex's config.toml, CC Switch's
// settings file and provider row, the launcher's own state file and, with a client policy in
// force, the model catalog file. Either all of them end up carrying the new configuration or
// all of them are put back as they were; everything replaced is copied first into a backup
// directory that is never deleted.
namespace nb::config_sync {

inline constexpr std::string_view state_file_name = "nimbara-state.json";
inline constexpr std::string_view backup_root_name = "nimbara-backups";

// The launcher's record of which key was last applied.
struct SavedState {
    std::string key_fingerprint;
};

// The state file's text: the one member on its own line, no line feed at the end.
std::optional<std::string> saved_state_text(const SavedState& state);

// Where the Nimbara service is; tests point it elsewhere.
struct ServiceSettings {
    std::string_view address = build::service_address;
    std::string_view base_url = build::service_base_url;
};

// Writes the Nimbara configuration for the API key (already checked) into Codex and CC Switch.
// `codex_dir` is the result of `codex_directory`. A policy is used only when it passes
// `validate` and the user's config.toml does not reference a model catalog of its own. When
// everything is already in place nothing is written and no backup is made.
Status apply_configuration_with_policy(const std::filesystem::path& home,
                                       const std::filesystem::path& codex_dir,
                                       std::string_view api_key,
                                       const std::optional<optional_models::Policy>& policy,
                                       const ServiceSettings& service = {});

}  // namespace nb::config_sync
