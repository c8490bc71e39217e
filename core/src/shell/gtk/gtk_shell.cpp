#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef NB_BENCH_STARTUP
#include "startup_mark.hpp"
#endif

namespace nb::shell {

struct GtkShell::State {
    const AppContext& context;
    Options options;
    Dispatcher dispatcher;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> exit_status{0};
    std::vector<std::string> argv;
};

namespace {

// Runs a script in the page from the main thread; `state` may already be shutting down.
void run_in_page(GtkShell::State* state, std::string script) {
    struct Job {
        GtkShell::State* state;
        std::string script;
    };
    auto* job = new Job{state, std::move(script)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            if (j->state->running.load() && j->state->view != nullptr)
                webkit_web_view_evaluate_javascript(j->state->view, j->script.c_str(), -1, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* state = static_cast<GtkShell::State*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    const auto found = state->context.assets.find(path);
    if (found == state->context.assets.end()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page asset");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string& bytes = found->second.bytes;
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, found->second.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                state->context.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The header list replaces the response's own, so it carries the type as well.
    soup_message_headers_append(headers, "Content-Type", found->second.mime_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* state = static_cast<GtkShell::State*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    auto invocation = parse_invocation(text);
    g_free(text);
    if (!invocation || !state->dispatcher) return;
    const auto id = invocation->id;
#ifdef NB_BENCH_STARTUP
    // The start-up benchmark build times the first settings answer the page receives.
    if (invocation->command == "load_settings") {
        state->dispatcher(*invocation, [state, id](Result<nlohmann::ordered_json> answer) {
            nb::bench::deliver_settings_answer(state->view, answer_script(id, answer));
        });
        return;
    }
#endif
    state->dispatcher(*invocation, [state, id](Result<nlohmann::ordered_json> answer) {
        run_in_page(state, answer_script(id, answer));
    });
}

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                             gpointer) {
    return TRUE;
}

WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkShell::State*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* state = static_cast<GtkShell::State*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, state->context.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), state);
}

// The menu bar a desktop application has when it configures none of its own: the application
// menu, then File, Edit, View, Window and Help. Edit commands act on the page's key field.
GtkWidget* default_menu_bar(GtkShell::State* state) {
    GtkWidget* bar = gtk_menu_bar_new();
    auto add_menu = [bar](const char* title) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
        return menu;
    };
    auto add_item = [state](GtkWidget* menu, const char* label, void (*action)(GtkShell::State*)) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
        g_object_set_data(G_OBJECT(item), "nb-action", reinterpret_cast<gpointer>(action));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                             auto run = reinterpret_cast<void (*)(GtkShell::State*)>(
                                 g_object_get_data(G_OBJECT(self), "nb-action"));
                             run(static_cast<GtkShell::State*>(data));
                         }),
                         state);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    };
    GtkWidget* app = add_menu(state->context.product_name.c_str());
    add_item(app, "_Quit", [](GtkShell::State* s) { gtk_widget_destroy(s->window); });
    GtkWidget* file = add_menu("_File");
    add_item(file, "_Close Window", [](GtkShell::State* s) { gtk_widget_destroy(s->window); });
    GtkWidget* editing = add_menu("_Edit");
    add_item(editing, "_Undo", [](GtkShell::State* s) {
        webkit_web_view_execute_editing_command(s->view, WEBKIT_EDITING_COMMAND_UNDO);
    });
    add_item(editing, "_Redo", [](GtkShell::State* s) {
        webkit_web_view_execute_editing_command(s->view, WEBKIT_EDITING_COMMAND_REDO);
    });
    add_item(editing, "Cu_t", [](GtkShell::State* s) {
        webkit_web_view_execute_editing_command(s->view, WEBKIT_EDITING_COMMAND_CUT);
    });
    add_item(editing, "_Copy", [](GtkShell::State* s) {
        webkit_web_view_execute_editing_command(s->view, WEBKIT_EDITING_COMMAND_COPY);
    });
    add_item(editing, "_Paste", [](GtkShell::State* s) {
        webkit_web_view_execute_editing_command(s->view, WEBKIT_EDITING_COMMAND_PASTE);
    });
    add_item(editing, "Select _All", [](GtkShell::State* s) {
        webkit_web_view_execute_editing_command(s->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    });
    GtkWidget* view = add_menu("_View");
    add_item(view, "Toggle _Full Screen", [](GtkShell::State* s) {
        GdkWindow* w = gtk_widget_get_window(s->window);
        if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(GTK_WINDOW(s->window));
        else
            gtk_window_fullscreen(GTK_WINDOW(s->window));
    });
    GtkWidget* windows = add_menu("_Window");
    add_item(windows, "_Minimize",
             [](GtkShell::State* s) { gtk_window_iconify(GTK_WINDOW(s->window)); });
    add_item(windows, "_Zoom", [](GtkShell::State* s) {
        if (gtk_window_is_maximized(GTK_WINDOW(s->window)))
            gtk_window_unmaximize(GTK_WINDOW(s->window));
        else
            gtk_window_maximize(GTK_WINDOW(s->window));
    });
    add_menu("_Help");
    return bar;
}

}  // namespace

GtkShell::GtkShell(const AppContext& context, Options options)
    : state_(new State{context, std::move(options), {}, nullptr, nullptr, {}, {}, {}}) {}

GtkShell::~GtkShell() {
    state_->running.store(false);
    // Idle jobs may still point at the state; it lives as long as the process.
}

Status GtkShell::start(int& argc, char**& argv) {
    for (int i = 0; i < argc; ++i) state_->argv.emplace_back(argv[i]);
    GError* error = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
        std::string message = error ? error->message : "cannot open the display";
        if (error) g_error_free(error);
        return fail(message);
    }
    return {};
}

int GtkShell::run(Dispatcher dispatcher) {
    State* state = state_;
    state->dispatcher = std::move(dispatcher);
    const AppContext& context = state->context;

    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context, std::string(page_scheme).c_str(),
                                           serve_asset, state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(page_scheme).c_str());
    // The page's module script and style sheet are fetched in CORS mode from its own origin.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(page_scheme).c_str());
    if (state->options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                         state);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string handler(message_handler_name);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(on_message), state);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
    const std::string script(bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, context.developer_tools);
    // Development builds show the page's console (policy violations included) on stdout.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, context.developer_tools);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

    state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                               "user-content-manager", content, "settings",
                                               settings, "is-controlled-by-automation",
                                               state->options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (!context.context_menu)
        g_signal_connect(state->view, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);

    const WindowConfig& window = context.window;
    state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(state->window, window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(state->window), window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(state->window), window.width, window.height);
    gtk_window_set_resizable(GTK_WINDOW(state->window), window.resizable);
    if (window.centered) gtk_window_set_position(GTK_WINDOW(state->window), GTK_WIN_POS_CENTER);
    // The toolkit never allocates less than the view asks for, and the hint tells the window
    // manager the same, so the window cannot be made smaller than the page's minimum.
    // The window's content is the default menu bar above the page; the sizes are the content's.
    GtkWidget* content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content_box), default_menu_bar(state), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content_box), GTK_WIDGET(state->view), TRUE, TRUE, 0);
    gtk_widget_set_size_request(content_box, window.min_width, window.min_height);
    GdkGeometry hints{};
    hints.min_width = window.min_width;
    hints.min_height = window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(state->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(state->window), content_box);
    g_signal_connect(state->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<State*>(data)->running.store(false);
                         gtk_main_quit();
                     }),
                     state);

    state->running.store(true);
    webkit_web_view_load_uri(state->view, context.entry_url.c_str());
    gtk_widget_show_all(state->window);
    gtk_main();
    state->running.store(false);
    return state->exit_status.load();
}

Status GtkShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    if (!state_->running.load()) return fail("the window is closed");
    run_in_page(state_, event_script(event, payload));
    return {};
}

Status GtkShell::request_exit(int status) {
    if (!state_->running.load()) return fail("the event loop is not running");
    state_->exit_status.store(status);
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* state = static_cast<State*>(data);
            state->running.store(false);
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        state_);
    return {};
}

void GtkShell::exit_now(int status) {
    std::exit(status);
}

Status GtkShell::restart() {
    if (state_->options.executable.empty()) return fail("the launcher's own path is unknown");
    std::vector<char*> args;
    std::string program = state_->options.executable;
    args.push_back(program.data());
    for (std::size_t i = 1; i < state_->argv.size(); ++i) args.push_back(state_->argv[i].data());
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    return fail("the new version could not be started");
}

}  // namespace nb::shell
