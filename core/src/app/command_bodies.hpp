#pragma once

#include <nlohmann/json.hpp>

#include "app/key_store.hpp"
#include "app/runtime.hpp"
#include "app/settings_commands.hpp"
#include "common/app_handle.hpp"
#include "platform/environment.hpp"

namespace nb::app {

// Bodies of the commands whose work lives in other modules.
Result<ActionResult> launch_blocking(AppHandle& app, keys::KeyStore& store,
                                     const platform::Environment& platform);
Answer load_usage(keys::KeyStore& store);
Answer check_update(AppHandle& app);
Answer install_update(AppHandle& app);

}  // namespace nb::app
