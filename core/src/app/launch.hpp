#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/key_store.hpp"
#include "app/settings_commands.hpp"
#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "optional_models/cache.hpp"
#include "platform/environment.hpp"
#include "platform/install.hpp"

namespace nb::app {

inline constexpr std::string_view install_progress_event = "install-progress";

// Sends each install report to the page as one "install-progress" event. An event that cannot
// be delivered is dropped: a lost progress report never fails an install.
platform::ProgressSink install_progress_events(AppHandle& app);

// One press of the launch button: checks, installs both products side by side, writes the
// configuration all-or-nothing, opens Codex and waits for its window. The key comes from the
// store, the machine is `env`, and the policy cache is asked to fetch for the key and gives
// the client policy when one has arrived for it.
Result<ActionResult> launch_blocking(AppHandle& app, keys::KeyStore& store,
                                     const platform::Environment& env,
                                     optional_models::Cache& policies);

// Runs the Codex job and the CC Switch job on two threads and waits for both; the failures,
// one line per product with Codex's first, make the combined message.
Status install_parallel(const std::function<Status()>& codex_job,
                        const std::function<Status()>& switch_job);

}  // namespace nb::app
