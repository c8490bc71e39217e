#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/key_store.hpp"
#include "app/settings_commands.hpp"
#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "optional_models/policy.hpp"
#include "platform/environment.hpp"

namespace nb::app {

// What a launch takes from the machine. A default-made value (with the key store) is
// production; tests replace single members: the platform environment (tools, window list,
// home, download locations, clock), the policy cache and the configuration steps.
struct LaunchEnvironment {
    keys::KeyStore& keys;
    platform::Environment platform{};
    std::function<void(const std::string& key)> start_policy;
    std::function<std::optional<optional_models::Policy>(const std::string& key)> ready_policy;
    std::function<Result<std::filesystem::path>(const std::filesystem::path& home)> codex_directory;
    std::function<Status(const std::filesystem::path& home,
                         const std::filesystem::path& codex_directory, const std::string& key,
                         const std::optional<optional_models::Policy>& policy)>
        apply;

    explicit LaunchEnvironment(keys::KeyStore& store);
};

// One press of the launch button: checks, installs both products side by side, writes the
// configuration all-or-nothing, opens Codex and waits for its window.
Result<ActionResult> launch_blocking(AppHandle& app, const LaunchEnvironment& env);

// Runs the Codex job and the CC Switch job on two threads and waits for both; the failures,
// one line per product with Codex's first, make the combined message.
Status install_parallel(const std::function<Status()>& codex_job,
                        const std::function<Status()>& switch_job);

}  // namespace nb::app
