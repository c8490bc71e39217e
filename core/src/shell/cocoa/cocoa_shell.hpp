#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/shell_core.hpp"

namespace nb::shell {

// The window shell on macOS: the Cocoa and WKWebView side of the shell core. Every decision is
// the core's; this only makes the operating system's calls.
class CocoaShell final : public ShellCore {
  public:
    struct Options {
        std::string executable;  // unused: a bundle is relaunched through the workspace
    };

    CocoaShell(const AppContext& context, Options options);
    ~CocoaShell() override;

    Status start(int& argc, char**& argv);
    // Installs the dispatcher, creates the window, loads the page and runs the event loop until
    // an exit is requested. Returns the exit status.
    int run(Dispatcher dispatcher);

    struct Objects;

  private:
    void dispatch(std::function<void()> job) override;
    void evaluate(const std::string& script) override;
    void quit() override;
    Status relaunch(std::function<void(bool started)> done) override;

    std::unique_ptr<Objects> objects_;
};

}  // namespace nb::shell
