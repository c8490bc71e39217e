#include "app/command_support.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace nb::app {

void progress(AppHandle& app, std::string_view text) {
    nlohmann::ordered_json payload;
    payload["message"] = std::string(text);
    (void)app.emit("setup-progress", payload);
}

void exit_after_launch(AppHandle& app) {
    if (!app.request_exit(0)) app.exit_now(0);
}

}  // namespace nb::app
