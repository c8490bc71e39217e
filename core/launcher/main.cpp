// The launcher's entry point: builds the application context, opens the window and runs the
// event loop. It reads no arguments and no environment of its own; only a test build accepts
// "--automation" so that WebDriver can drive the window, and only a development build reads
// NB_DEV_SANDBOX, the sandbox that scripts/run.sh starts it in.
#include <cstdlib>

#include "app/dispatcher.hpp"
#include "app/key_store.hpp"
#include "common/child_processes.hpp"
#include "config_sync/leftovers.hpp"
#include "net/http.hpp"
#include "platform/leftover_installs.hpp"
#include "startup.hpp"
#include "updater/install.hpp"
#if defined(NB_DEV_SANDBOX)
#include "dev/sandbox.hpp"
#endif
#if defined(__APPLE__)
#include "shell/cocoa/cocoa_shell.hpp"
using PlatformShell = nb::shell::CocoaShell;
#else
#include "shell/gtk/gtk_shell.hpp"
using PlatformShell = nb::shell::GtkShell;
#endif

extern const nb::shell::EmbeddedAsset nb_embedded_assets[];
extern const unsigned long nb_embedded_asset_count;

int main(int argc, char** argv) {
    // A launcher ended by a signal ends the tools it started first (it leaves them running
    // otherwise: a copy or an attach would go on without it).
    nb::end_child_processes_on_signals();
    // The HTTP library must be initialised before any worker thread exists.
    nb::net::global_init();
    // An update interrupted by a crash or power loss leaves its staging folder beside the
    // install; with nothing to heal this is one look at that folder.
    nb::updater::recover_interrupted_installs();

    PlatformShell::Options options;
    options.executable = nb::launcher::own_executable();
#if !defined(__APPLE__)
    options.automation = nb::launcher::take_automation_flag(argc, argv);
#endif

#if defined(NB_DEV_SANDBOX)
    // Started by scripts/run.sh, a development build works in its sandbox: the stand-in tools,
    // the sandbox's home and the stand-in Codex window, never the user's own files.
    auto sandbox = nb::dev::sandbox_from_environment();
    if (!sandbox) nb::launcher::fatal("Unable to start NB Agent: " + sandbox.error());
#endif
    // A launch cut off while it wrote Codex's and CC Switch's files leaves temporary files
    // there, one of them with the API key; with nothing left over this is a few folder looks.
    nb::config_sync::remove_leftovers();
    nb::platform::Environment platform_env;
#if defined(NB_DEV_SANDBOX)
    if (*sandbox) platform_env = (*sandbox)->environment();
#endif

    auto context =
        nb::launcher::build_context_on_big_stack(nb_embedded_assets, nb_embedded_asset_count);

    PlatformShell shell(context, options);
    if (auto started = shell.start(argc, argv); !started)
        nb::launcher::fatal("Unable to start NB Agent: " + started.error());
    // An install cut off the same way leaves its downloaded image, the image attached and a copy
    // of the application in a hidden folder of ~/Applications. Clearing it runs hdiutil, which
    // a stuck image can hold for as long as its limits allow, so it runs beside the window once
    // that is shown. A launch started meanwhile clears what it can lock itself and leaves the
    // folders this holds locked alone; the process's end ends the tools this started and
    // ends the thread where it is (nothing it leaves half done is lost: the next start goes on).
    shell.after_window_shown([&platform_env] {
        nb::launcher::start_in_background(
            [&platform_env] { nb::platform::remove_leftover_installs(platform_env); });
    });

    nb::app::CommandContext commands{shell, nb::keys::system_key_store()};
    commands.platform = platform_env;
    // A worker may still answer or emit while the process ends, so the shell and everything it
    // refers to stay in place: ending the process does not unwind this frame.
    shell.exit_now(shell.run([&commands](const nb::shell::Invocation& invocation, auto respond) {
        nb::app::dispatch(commands, invocation.command, invocation.args, std::move(respond));
    }));
}
