#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/key_store.hpp"
#include "app/runtime.hpp"
#include "common/app_handle.hpp"
#include "optional_models/cache.hpp"
#include "platform/environment.hpp"

namespace nb::app {

struct CommandContext {
    AppHandle& app;
    keys::KeyStore& keys;
    // What a launch takes from the machine; the default is production.
    platform::Environment platform{};
    // Where a usable key's client policy is fetched and kept; tests bring their own. Must
    // outlive every command.
    optional_models::Cache& policies = optional_models::cache();
};

// Routes one invocation from the page. Names are matched exactly; an unknown name, or
// arguments that do not decode, are answered with the bridge's own failure before any command
// code runs. `load_settings` answers on the calling thread; the others on blocking workers. A
// launch that succeeds asks the shell to exit with status 0 once its answer has been handed
// over, so that the answer is queued ahead of the end of the event loop.
void dispatch(CommandContext& context, const std::string& name, const nlohmann::json& args,
              Responder respond);

}  // namespace nb::app
