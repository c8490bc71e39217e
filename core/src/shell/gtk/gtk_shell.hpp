#pragma once

#include <functional>
#include <string>

#include "common/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"

namespace nb::shell {

// The window shell on GTK 3 and WebKitGTK: one window showing the compiled-in page, the
// command bridge, events to the page, exit and restart.
class GtkShell final : public AppHandle {
  public:
    struct Options {
        bool automation = false;  // test builds: let WebKitWebDriver drive the window
        std::string executable;   // what a restart starts again
    };

    GtkShell(const AppContext& context, Options options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Connects to the display; the message is the toolkit's own reason when it cannot.
    Status start(int& argc, char**& argv);
    // Installs the dispatcher, creates the window, loads the page and runs the event loop until
    // the window closes or an exit is requested. Returns the exit status.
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
