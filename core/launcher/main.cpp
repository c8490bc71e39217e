// The launcher's entry point: builds the application context, opens the window and runs the
// event loop. It reads no arguments and no environment of its own; only a test build accepts
// "--automation" so that WebDriver can drive the window.
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/key_store.hpp"
#include "nb_build_settings.hpp"
#include "net/http.hpp"
#include "shell/context.hpp"
#if defined(__APPLE__)
#include "shell/cocoa/cocoa_shell.hpp"
using PlatformShell = nb::shell::CocoaShell;
#else
#include "shell/gtk/gtk_shell.hpp"
using PlatformShell = nb::shell::GtkShell;
#endif

extern const nb::shell::EmbeddedAsset nb_embedded_assets[];
extern const unsigned long nb_embedded_asset_count;

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(101);
}

// Builds the context on its own thread with a large stack, as the start-up has always done, and
// waits for it.
nb::Result<nb::shell::AppContext> build_context_on_big_stack() {
    struct Job {
        std::optional<nb::Result<nb::shell::AppContext>> result;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u * 1024 * 1024);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result =
                nb::shell::build_context(nb_embedded_assets, nb_embedded_asset_count);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        fatal("failed to spawn the thread that builds the application context (8 MiB stack)");
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

std::string own_executable() {
#if defined(__APPLE__)
    return {};  // a bundle is relaunched through the workspace, not by path
#endif
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // The HTTP library must be initialised before any worker thread exists.
    nb::net::global_init();

    PlatformShell::Options options;
    options.executable = own_executable();
#if !defined(__APPLE__)
    if constexpr (nb::build::automation) {
        // Taken out before the toolkit sees the arguments, since it refuses unknown options.
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--automation") == 0)
                options.automation = true;
            else
                argv[kept++] = argv[i];
        }
        argc = kept;
        argv[argc] = nullptr;
    }
#endif

    auto context = build_context_on_big_stack();
    if (!context) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                     context.error().c_str());
        return 101;
    }

    PlatformShell shell(*context, options);
    if (auto started = shell.start(argc, argv); !started)
        fatal("Unable to start NB Agent: " + started.error());

    nb::app::CommandContext commands{shell, nb::keys::system_key_store()};
    return shell.run([&commands](const nb::shell::Invocation& invocation, auto respond) {
        nb::app::dispatch(commands, invocation.command, invocation.args, std::move(respond));
    });
}
