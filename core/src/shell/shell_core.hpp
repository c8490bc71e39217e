#pragma once

#include <atomic>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"

namespace nb::shell {

// Who posted a message to the bridge's handler, as the web view reports it.
struct Sender {
    std::string origin;  // the sending document's origin or URL
    bool top_frame = false;
};

// One answer of the page's scheme. `body` views bytes owned by the application context.
struct Response {
    int status = 200;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
    std::string_view body;
};

// Everything both window shells decide, in one place: which messages reach the dispatcher and
// how they are answered, events, the page's assets with their headers and policy, where the
// window may go, when the event loop ends and with what status, and what a restart does. A
// backend derives from it and fills the hooks below with operating-system calls only: create
// the window, run code on the main thread, run a script in the page, serve a response, quit
// and relaunch.
class ShellCore : public AppHandle {
  public:
    explicit ShellCore(const AppContext& context);
    ~ShellCore() override = default;
    ShellCore(const ShellCore&) = delete;
    ShellCore& operator=(const ShellCore&) = delete;

    // Delivers the event to the page's listeners; fails once the window is closed.
    Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    // Ends the event loop from the main thread; `exit_status()` is then `status`.
    Status request_exit(int status) override;
    [[noreturn]] void exit_now(int status) override;
    // Starts the installed program again from the main thread, whatever thread asks, and once
    // it has started ends this one with status 0. When the relaunch fails this one stays open.
    // Fails only when no event loop runs to carry it out.
    Status restart() override;

    // Runs `job` on the main thread once the window is shown, on the event loop's first turn:
    // start-up work that must not hold the window back. Set before the loop runs; runs once.
    void after_window_shown(std::function<void()> job) { after_shown_ = std::move(job); }

    const AppContext& context() const { return context_; }
    // The bridge script with this process's key, for injection into the top frame at
    // document start.
    const std::string& bridge_script() const { return bridge_script_; }
    // The status the process ends with: 0 unless an exit with another status was requested.
    int exit_status() const { return exit_status_.load(); }
    bool running() const { return running_.load(); }

    // Called by the backend on the main thread.

    // The backend installs the dispatcher and brackets its event loop with these two.
    void set_dispatcher(Dispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
    void loop_started() { running_.store(true); }
    void loop_ended() { running_.store(false); }
    // The backend has shown the window and its event loop is about to run.
    void window_shown();
    // The user closed the window. The page is gone, so nothing more runs in it, and the event
    // loop ends now, once, with the status requested so far (0 unless another was); the
    // process then ends as after any exit request.
    void window_closed();
    // The system asks the application to quit: its Quit menu item, the Dock, a logout or a
    // shutdown. The process ends here through exit_now with the status the event loop would
    // have ended with. The system's own way out ends with exit(), whose exit handlers would
    // tear down the HTTP and TLS libraries under a working thread; refusing the request
    // instead and quitting later would also refuse a logout or shutdown that asked.
    [[noreturn]] void quit_requested();
    // Hands a message posted to the bridge's handler to the dispatcher and answers it in the
    // page. Only the launcher's own top frame is answered: a message from any other sender,
    // one without this process's key, and a malformed one are dropped without an answer.
    void receive(std::string_view message, const Sender& sender);
    // What the page's scheme answers for a path: the asset with its type and the page's
    // security policy, or "not found".
    Response serve(std::string_view path) const;
    // Whether the window may go to `url`: only within its own origin, and never into a second
    // window.
    [[nodiscard]] bool allows_navigation(std::string_view url, bool new_window = false) const;

  protected:
    // Hooks a backend implements.

    // Runs `job` on the main thread, soon; callable from any thread.
    virtual void dispatch(std::function<void()> job) = 0;
    // Runs a script in the page's top frame; main thread only.
    virtual void evaluate(const std::string& script) = 0;
    // Ends the event loop; main thread only.
    virtual void quit() = 0;
    // Starts the installed program again; main thread only. A relaunch that replaces this
    // process does not return; one that is asked of the system calls `done`, from any thread,
    // with whether it started. Fails when it cannot even be asked for.
    virtual Status relaunch(std::function<void(bool started)> done) = 0;

  private:
    void in_page(std::string script);
    void end_loop(int status);

    const AppContext& context_;
    std::string key_;
    std::string bridge_script_;
    Dispatcher dispatcher_;
    std::function<void()> after_shown_;
    std::atomic<bool> running_{false};
    std::atomic<int> exit_status_{0};
};

}  // namespace nb::shell
