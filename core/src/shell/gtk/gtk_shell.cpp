#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace nb::shell {

// The toolkit's callbacks; each hands what it got to the shell core and carries out the answer.
struct GtkGlue {
    static void serve(WebKitURISchemeRequest* request, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        const Response response = shell->serve(webkit_uri_scheme_request_get_path(request));
        GInputStream* stream = g_memory_input_stream_new_from_data(
            response.body.data(), static_cast<gssize>(response.body.size()), nullptr);
        WebKitURISchemeResponse* answer =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                              response.reason.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            if (name == "Content-Type")
                webkit_uri_scheme_response_set_content_type(answer, value.c_str());
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
        g_object_unref(stream);
    }

    static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        // WebKitGTK does not say which frame posted; the view's URI is the top frame's, and the
        // bridge key, which only the script in the top frame holds, stands for the frame.
        const gchar* uri = webkit_web_view_get_uri(shell->view_);
        gchar* text = jsc_value_to_string(value);
        shell->receive(text, Sender{uri ? uri : "", true});
        g_free(text);
    }

    static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (shell->allows_navigation(uri ? uri : "", new_window))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                        WebKitHitTestResult*, gpointer) {
        return TRUE;
    }

    static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<GtkShell*>(data)->view_;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, shell->context().product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), shell);
    }

    static void closed(GtkWidget*, gpointer data) { static_cast<GtkShell*>(data)->window_closed(); }

    // The menu bar a desktop application has when it configures none of its own: the
    // application menu, then File, Edit, View, Window and Help. Edit acts on the page.
    static GtkWidget* default_menu_bar(GtkShell* shell) {
        using Action = void (*)(GtkShell*);
        GtkWidget* bar = gtk_menu_bar_new();
        auto add_menu = [bar](const char* title) {
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
            GtkWidget* menu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
            return menu;
        };
        auto add_item = [shell](GtkWidget* menu, const char* label, Action action) {
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
            g_object_set_data(G_OBJECT(item), "nb-action", reinterpret_cast<gpointer>(action));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                                 auto run = reinterpret_cast<Action>(
                                     g_object_get_data(G_OBJECT(self), "nb-action"));
                                 run(static_cast<GtkShell*>(data));
                             }),
                             shell);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        };
        GtkWidget* app = add_menu(shell->context().product_name.c_str());
        add_item(app, "_Quit", [](GtkShell* s) { gtk_widget_destroy(s->window_); });
        GtkWidget* file = add_menu("_File");
        add_item(file, "_Close Window", [](GtkShell* s) { gtk_widget_destroy(s->window_); });
        GtkWidget* editing = add_menu("_Edit");
        add_item(editing, "_Undo", [](GtkShell* s) {
            webkit_web_view_execute_editing_command(s->view_, WEBKIT_EDITING_COMMAND_UNDO);
        });
        add_item(editing, "_Redo", [](GtkShell* s) {
            webkit_web_view_execute_editing_command(s->view_, WEBKIT_EDITING_COMMAND_REDO);
        });
        add_item(editing, "Cu_t", [](GtkShell* s) {
            webkit_web_view_execute_editing_command(s->view_, WEBKIT_EDITING_COMMAND_CUT);
        });
        add_item(editing, "_Copy", [](GtkShell* s) {
            webkit_web_view_execute_editing_command(s->view_, WEBKIT_EDITING_COMMAND_COPY);
        });
        add_item(editing, "_Paste", [](GtkShell* s) {
            webkit_web_view_execute_editing_command(s->view_, WEBKIT_EDITING_COMMAND_PASTE);
        });
        add_item(editing, "Select _All", [](GtkShell* s) {
            webkit_web_view_execute_editing_command(s->view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        });
        GtkWidget* view = add_menu("_View");
        add_item(view, "Toggle _Full Screen", [](GtkShell* s) {
            GdkWindow* w = gtk_widget_get_window(s->window_);
            if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN))
                gtk_window_unfullscreen(GTK_WINDOW(s->window_));
            else
                gtk_window_fullscreen(GTK_WINDOW(s->window_));
        });
        GtkWidget* windows = add_menu("_Window");
        add_item(windows, "_Minimize",
                 [](GtkShell* s) { gtk_window_iconify(GTK_WINDOW(s->window_)); });
        add_item(windows, "_Zoom", [](GtkShell* s) {
            if (gtk_window_is_maximized(GTK_WINDOW(s->window_)))
                gtk_window_unmaximize(GTK_WINDOW(s->window_));
            else
                gtk_window_maximize(GTK_WINDOW(s->window_));
        });
        add_menu("_Help");
        return bar;
    }
};

GtkShell::GtkShell(const AppContext& context, Options options)
    : ShellCore(context), options_(std::move(options)) {}

Status GtkShell::start(int& argc, char**& argv) {
    for (int i = 0; i < argc; ++i) argv_.emplace_back(argv[i]);
    GError* error = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
        std::string message = error ? error->message : "cannot open the display";
        if (error) g_error_free(error);
        return fail(message);
    }
    return {};
}

int GtkShell::run(Dispatcher dispatcher) {
    set_dispatcher(std::move(dispatcher));
    const std::string scheme(page_scheme);

    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), GtkGlue::serve, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // The page's module script and style sheet are fetched in CORS mode from its own origin.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(GtkGlue::automation_started),
                         this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string handler(message_handler_name);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(GtkGlue::message), this);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
    WebKitUserScript* user_script =
        webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, context().developer_tools);
    // Development builds show the page's console (policy violations included) on stdout.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                context().developer_tools);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content, "settings", settings,
                                         "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(GtkGlue::decide), this);
    if (!context().context_menu)
        g_signal_connect(view_, "context-menu", G_CALLBACK(GtkGlue::refuse_context_menu), nullptr);

    const WindowConfig& window = context().window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), window.width, window.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), window.resizable);
    if (window.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // The toolkit never allocates less than the view asks for, and the hint tells the window
    // manager the same, so the window cannot be made smaller than the page's minimum.
    // The window's content is the default menu bar above the page; the sizes are the content's.
    GtkWidget* content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content_box), GtkGlue::default_menu_bar(this), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content_box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_widget_set_size_request(content_box, window.min_width, window.min_height);
    GdkGeometry hints{};
    hints.min_width = window.min_width;
    hints.min_height = window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), content_box);
    g_signal_connect(window_, "destroy", G_CALLBACK(GtkGlue::closed), this);

    loop_started();
    webkit_web_view_load_uri(view_, context().entry_url.c_str());
    gtk_widget_show_all(window_);
    window_shown();
    gtk_main();
    loop_ended();
    return exit_status();
}

void GtkShell::dispatch(std::function<void()> job) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void GtkShell::quit() {
    gtk_main_quit();
}

Status GtkShell::relaunch(std::function<void(bool)>) {
    // The installed program replaces this process, so there is nothing to report back.
    if (options_.executable.empty()) return fail("the launcher's own path is unknown");
    std::vector<char*> args;
    std::string program = options_.executable;
    args.push_back(program.data());
    for (std::size_t i = 1; i < argv_.size(); ++i) args.push_back(argv_[i].data());
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    return fail("the new version could not be started");
}

}  // namespace nb::shell
