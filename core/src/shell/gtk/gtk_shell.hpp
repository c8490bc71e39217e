#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/shell_core.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace nb::shell {

// The window shell on GTK 3 and WebKitGTK: the toolkit's side of the shell core, one window
// showing the compiled-in page. Every decision is the core's; this only makes the calls.
class GtkShell final : public ShellCore {
  public:
    struct Options {
        bool automation = false;  // test builds: let WebKitWebDriver drive the window
        std::string executable;   // what a restart starts again
    };

    GtkShell(const AppContext& context, Options options);

    // Connects to the display; the message is the toolkit's own reason when it cannot.
    Status start(int& argc, char**& argv);
    // Installs the dispatcher, creates the window, loads the page and runs the event loop until
    // the window closes or an exit is requested. Returns the exit status.
    int run(Dispatcher dispatcher);

    // The page's view once the window exists, for callers that watch the page themselves.
    WebKitWebView* web_view() const { return view_; }

  private:
    void dispatch(std::function<void()> job) override;
    void evaluate(const std::string& script) override;
    void quit() override;
    Status relaunch(std::function<void(bool started)> done) override;

    Options options_;
    std::vector<std::string> argv_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;

    friend struct GtkGlue;
};

}  // namespace nb::shell
