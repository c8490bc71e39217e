#pragma once

#include <functional>
#include <string>

#include "common/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"

namespace nb::shell {

// The window shell on macOS: Cocoa and WKWebView, with the same bridge script, asset scheme
// and policy as every other backend. Only operating-system calls live here.
class CocoaShell final : public AppHandle {
public:
    struct Options {
        std::string executable;
    };

    CocoaShell(const AppContext& context, Options options);
    ~CocoaShell() override;
    CocoaShell(const CocoaShell&) = delete;
    CocoaShell& operator=(const CocoaShell&) = delete;

    Status start(int& argc, char**& argv);
    int run(Dispatcher dispatcher);

    Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    Status request_exit(int status) override;
    [[noreturn]] void exit_now(int status) override;
    Status restart() override;

    struct State;

private:
    State* state_;
};

}  // namespace nb::shell
