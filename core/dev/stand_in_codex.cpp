// nb-dev-codex: stands in for the Codex desktop app in the development sandbox.
//
//   nb-dev-codex <bundle> <run folder> <url>
//
// The stand-in `open` starts it for the installed Codex bundle. It registers itself as a
// process running the executable that bundle's Info.plist names (run/processes/<pid>), as
// Launch Services would start it whatever the bundle and its executable are called (ChatGPT.app
// and ChatGPT today, Codex.app and Codex before), shows a window that says what it stands for
// and what the launcher wrote into Codex's config.toml, and registers that window once it is
// mapped (run/windows/<pid>). Both entries go when the window closes.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "dev/stand_in_tools.hpp"

namespace {

namespace fs = std::filesystem;

fs::path process_entry;
fs::path window_entry;

std::string read_text(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > limit) text.resize(limit);
    return text;
}

void forget() {
    std::error_code ec;
    fs::remove(window_entry, ec);
    fs::remove(process_entry, ec);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    std::ofstream(window_entry) << "";
    return FALSE;
}

gboolean on_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        g_printerr("usage: nb-dev-codex <bundle> <run folder> <url>\n");
        return 2;
    }
    const fs::path bundle = argv[1];
    const fs::path run = argv[2];
    const std::string url = argv[3];
    const auto executable = nb::dev::bundle_executable(bundle);
    if (!executable) {
        g_printerr("nb-dev-codex: %s\n", executable.error().c_str());
        return 1;
    }
    gtk_init(&argc, &argv);

    const std::string pid = std::to_string(::getpid());
    std::error_code ec;
    fs::create_directories(run / "processes", ec);
    fs::create_directories(run / "windows", ec);
    process_entry = run / "processes" / pid;
    window_entry = run / "windows" / pid;
    std::ofstream(process_entry) << executable->string();

    const char* codex_home = std::getenv("CODEX_HOME");
    const char* home = std::getenv("HOME");
    const fs::path config =
        (codex_home != nullptr ? fs::path(codex_home)
                               : fs::path(home != nullptr ? home : "") / ".codex") /
        "config.toml";
    std::string config_text = read_text(config, 16 * 1024);
    if (config_text.empty()) config_text = "(" + config.string() + " is empty or missing)";

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Titled with the name of the bundle it stands for.
    gtk_window_set_title(GTK_WINDOW(window), bundle.stem().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    const std::string heading =
        "Stand-in for the Codex desktop app (development sandbox)\nOpened " + url + " from " +
        bundle.string() + "\n" + config.string() + ":";
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(heading.c_str()), FALSE, FALSE, 0);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), config_text.c_str(),
                             -1);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, on_signal, nullptr);
    g_unix_signal_add(SIGINT, on_signal, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    forget();
    return 0;
}
