#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/key_store.hpp"
#include "app/runtime.hpp"
#include "app/settings_commands.hpp"
#include "common/app_handle.hpp"

namespace nb::app {

// Bodies of the commands whose work lives in other modules.
Answer load_usage(keys::KeyStore& store);
Answer check_update(AppHandle& app);
Answer install_update(AppHandle& app);

}  // namespace nb::app
