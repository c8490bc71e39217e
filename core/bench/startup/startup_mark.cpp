#include "startup_mark.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nb::bench {

double milliseconds_since_start() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses; the fields after it start past the
    // last ')'. starttime is field 22, the 20th after the name.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return -1;
    const double started = static_cast<double>(ticks) * 1000.0 / sysconf(_SC_CLK_TCK);
    const double current = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
    return current - started;
}

void deliver_settings_answer(WebKitWebView* view, std::string script) {
    struct Job {
        WebKitWebView* view;
        std::string script;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            webkit_web_view_evaluate_javascript(
                job->view, job->script.c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer) {
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(source), result, &error);
                    if (value) g_object_unref(value);
                    if (error) {
                        std::fprintf(stderr, "the settings answer failed in the page: %s\n",
                                     error->message);
                        g_error_free(error);
                        return;
                    }
                    static bool printed = false;
                    if (printed) return;
                    printed = true;
                    std::printf("first-settings-answer %.1f\n", milliseconds_since_start());
                    std::fflush(stdout);
                },
                nullptr);
            return G_SOURCE_REMOVE;
        },
        new Job{view, std::move(script)}, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace nb::bench
