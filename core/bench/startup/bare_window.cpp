// The baseline of the start-up benchmark: a bare GTK 3 + WebKitGTK 4.1 window that loads the
// launcher's compiled-in page the way the launcher does (the same custom scheme and policy
// header, the same bridge script and message handler) but has no core behind it. It answers
// `load_settings` with a fixed unconfigured record and every other command with a failure, and
// prints the same line as the benchmark build of the launcher at the first settings answer.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "shell/bridge.hpp"
#include "shell/context.hpp"
#include "startup_mark.hpp"

extern const nb::shell::EmbeddedAsset nb_embedded_assets[];
extern const unsigned long nb_embedded_asset_count;

namespace {

struct Window {
    nb::shell::AppContext context;
    WebKitWebView* view = nullptr;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* window = static_cast<const Window*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    const auto found = window->context.assets.find(path);
    if (found == window->context.assets.end()) {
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
                                window->context.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", found->second.mime_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    auto invocation = nb::shell::parse_invocation(text);
    g_free(text);
    if (!invocation) return;
    if (invocation->command == "load_settings") {
        const nlohmann::ordered_json unconfigured = {{"configured", false},
                                                     {"masked_key", nullptr}};
        nb::bench::deliver_settings_answer(window->view,
                                           nb::shell::answer_script(invocation->id, unconfigured));
        return;
    }
    const std::string script = nb::shell::answer_script(
        invocation->id, nb::fail("the bare window has no command " + invocation->command));
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    auto context = nb::shell::build_context(nb_embedded_assets, nb_embedded_asset_count);
    if (!context) {
        std::fprintf(stderr, "bare-window: %s\n", context.error().c_str());
        return 1;
    }
    static Window window{std::move(*context)};
    const std::string scheme(nb::shell::page_scheme);

    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_asset, &window,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string handler(nb::shell::message_handler_name);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(on_message), &window);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
    const std::string bridge(nb::shell::bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // The same view settings as the launcher's, so neither side pays for something the other
    // does not.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, window.context.developer_tools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                window.context.developer_tools);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

    window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                               "user-content-manager", content, "settings",
                                               settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(top), "bare window");
    gtk_window_set_position(GTK_WINDOW(top), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(top), window.context.window.width,
                                window.context.window.height);
    gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(window.view));
    g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(window.view, window.context.entry_url.c_str());
    gtk_widget_show_all(top);
    gtk_main();
    return 0;
}
