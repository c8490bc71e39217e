#include "shell/shell_core.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/child_processes.hpp"
#include "common/hex.hpp"
#include "shell/origin.hpp"

namespace nb::shell {

namespace {

// 128 random bits in hexadecimal: what a frame would have to guess to pass for the bridge.
std::string new_bridge_key() {
    // sodium_init only fails where no random source can be opened at all; without one there is
    // no key a frame could not guess, so the shell does not start.
    if (sodium_init() < 0) std::abort();
    unsigned char bits[16];
    randombytes_buf(bits, sizeof bits);
    return to_hex(bits);
}

Response not_found(const AppContext& context) {
    static constexpr std::string_view text = "not found";
    return Response{404,
                    "Not Found",
                    {{"Content-Type", "text/plain"},
                     {"Content-Security-Policy", context.content_security_policy},
                     {"X-Content-Type-Options", "nosniff"}},
                    text};
}

}  // namespace

ShellCore::ShellCore(const AppContext& context)
    : context_(context), key_(new_bridge_key()), bridge_script_(make_bridge_script(key_)) {}

void ShellCore::in_page(std::string script) {
    // The job may run after the window has closed; the page is gone by then.
    dispatch([this, script = std::move(script)] {
        if (running_.load()) evaluate(script);
    });
}

void ShellCore::end_loop(int status) {
    dispatch([this, status] {
        if (!running_.exchange(false)) return;
        exit_status_.store(status);
        quit();
    });
}

Status ShellCore::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    if (!running_.load()) return fail("the window is closed");
    in_page(event_script(event, payload));
    return {};
}

Status ShellCore::request_exit(int status) {
    if (!running_.load()) return fail("the event loop is not running");
    end_loop(status);
    return {};
}

void ShellCore::exit_now(int status) {
    // Workers (a policy fetch, an update check) may still be inside the HTTP and TLS libraries.
    // Exit handlers would tear those libraries down under them and crash the quitting app, so
    // the output is flushed and the process ends without running them. Nothing this program
    // writes depends on them: every file is written whole and flushed by its own step. The
    // tools a worker started (a copy, a disk image attach) end with the process instead of
    // going on without it.
    end_child_processes();
    std::fflush(nullptr);
    std::_Exit(status);
}

void ShellCore::window_shown() {
    // Queued rather than run here, so that the toolkit's call that showed the window has
    // returned before the job runs (on GTK the queued job may still run before the first
    // redraw; the job only starts a thread, so it never holds the window back).
    if (after_shown_) dispatch(std::exchange(after_shown_, {}));
}

void ShellCore::window_closed() {
    if (!running_.exchange(false)) return;
    quit();
}

void ShellCore::quit_requested() {
    running_.store(false);
    ShellCore::exit_now(exit_status_.load());
}

Status ShellCore::restart() {
    if (!running_.load()) return fail("the event loop is not running");
    // The update worker asks, but the window toolkits start programs from the main thread only.
    dispatch([this] {
        if (!running_.load()) return;
        // A relaunch that cannot be asked for or does not start leaves the user this copy
        // rather than no app at all; the new version is installed and starts next time.
        (void)relaunch([this](bool started) {
            if (started) end_loop(0);
        });
    });
    return {};
}

void ShellCore::receive(std::string_view message, const Sender& sender) {
    if (!sender.top_frame || !allows_navigation(sender.origin)) return;
    auto invocation = parse_invocation(message, key_);
    if (!invocation || !dispatcher_) return;
    dispatcher_(*invocation, [this, id = invocation->id](Result<nlohmann::ordered_json> answer) {
        in_page(answer_script(id, answer));
    });
}

Response ShellCore::serve(std::string_view path) const {
    const std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
    const auto found = context_.assets.find(key);
    if (found == context_.assets.end()) return not_found(context_);
    return Response{200,
                    "OK",
                    {{"Content-Type", found->second.mime_type},
                     {"Content-Security-Policy", context_.content_security_policy},
                     {"X-Content-Type-Options", "nosniff"}},
                    found->second.bytes};
}

bool ShellCore::allows_navigation(std::string_view url, bool new_window) const {
    return !new_window && shell::allows_navigation(context_.page_origin, url);
}

}  // namespace nb::shell
