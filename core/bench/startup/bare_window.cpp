// The baseline of the start-up benchmark: the launcher's own window shell, loading the same
// compiled-in page through the same library, with no core behind it. It answers
// `load_settings` with a fixed unconfigured record and every other command with a failure, and
// prints the same line as the benchmark build of the launcher at the first settings answer.
#include <cstdio>

#include "shell/gtk/gtk_shell.hpp"
#include "startup_mark.hpp"

extern const nb::shell::EmbeddedAsset nb_embedded_assets[];
extern const unsigned long nb_embedded_asset_count;

int main(int argc, char** argv) {
    auto context = nb::shell::build_context(nb_embedded_assets, nb_embedded_asset_count);
    if (!context) {
        std::fprintf(stderr, "bare-window: %s\n", context.error().c_str());
        return 1;
    }
    nb::shell::GtkShell shell(*context, {});
    if (auto started = shell.start(argc, argv); !started) {
        std::fprintf(stderr, "bare-window: %s\n", started.error().c_str());
        return 1;
    }
    return shell.run([&shell](const nb::shell::Invocation& invocation, auto respond) {
        if (invocation.command == "load_settings") {
            const nlohmann::ordered_json unconfigured = {{"configured", false},
                                                         {"masked_key", nullptr}};
            nb::bench::deliver_settings_answer(
                shell.web_view(), nb::shell::answer_script(invocation.id, unconfigured));
            return;
        }
        respond(nb::fail("the bare window has no command " + invocation.command));
    });
}
