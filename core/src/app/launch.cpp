#include "app/launch.hpp"

#include <utility>
#include <vector>

#include "app/command_support.hpp"
#include "common/operation.hpp"
#include "common/thread.hpp"
#include "config_sync/apply.hpp"
#include "config_sync/codex_config.hpp"
#include "platform/leftover_installs.hpp"
#include "platform/processes.hpp"

namespace nb::app {

platform::ProgressSink install_progress_events(AppHandle& app) {
    return [&app](const platform::Progress& report) {
        (void)app.emit(install_progress_event, platform::to_json(report));  // lost is harmless
    };
}

Status install_parallel(const std::function<Status()>& codex_job,
                        const std::function<Status()>& switch_job) {
    // An empty outcome marks a job that ended by an exception.
    std::optional<Status> outcomes[2];
    auto run = [](const std::function<Status()>& job, std::optional<Status>& outcome) {
        try {
            outcome = job();
        } catch (...) {
            outcome.reset();
        }
    };
    {
        // Both threads live in this scope: a thread that cannot be created throws out of the
        // launch (which then ends as a worker without result), after the other one has joined.
        Thread codex([&] { run(codex_job, outcomes[0]); });
        Thread cc_switch([&] { run(switch_job, outcomes[1]); });
    }
    const char* products[] = {"Codex", "CC Switch"};
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
        if (!outcomes[i])
            lines.push_back(std::string(products[i]) + " 安装过程意外结束，请重试。");
        else if (!*outcomes[i])
            lines.push_back(std::string(products[i]) + "：" + outcomes[i]->error());
    }
    if (lines.empty()) return {};
    std::string message = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) message += "\n" + lines[i];
    return fail(message);
}

Result<ActionResult> launch_blocking(AppHandle& app, keys::KeyStore& store,
                                     const platform::Environment& env,
                                     optional_models::Cache& policies) {
    auto operation = OPERATION.try_lock();
    if (!operation) return fail(operation_busy_message);

    auto stored = keys::read_key(store);
    if (!stored) return fail(stored.error());
    if (!stored->has_value()) return fail("请先输入并保存 API Key。");
    const std::string key = **stored;

    auto home = env.home();
    if (!home) return fail(home.error());
    if (!keys::key_format_ok(key)) return fail("API Key 格式不正确，请检查后重试。");

    policies.start(key);
    progress(app, "正在检查启动环境…");

    auto codex_pids = platform::running_pids(platform::AppKind::Desktop, env);
    if (!codex_pids) return fail(codex_pids.error());
    if (!codex_pids->empty())
        return fail("Codex 已在运行。请退出后再点击启动，以应用 API Key 和 CC Switch 配置。");
    if (auto closed = platform::check_switch_closed(env); !closed) return fail(closed.error());

    // What an install cut off since the start left behind goes before new installs begin (and
    // before their threads, whose own folders are not leftovers).
    platform::remove_leftover_installs(env);
    const auto events = install_progress_events(app);
    auto install = [&](platform::AppKind kind) {
        return platform::install_with_progress(
            events, platform::properties(kind).display_name,
            [&] { return platform::install_image(kind, env, events); });
    };
    auto installed = install_parallel([&] { return install(platform::AppKind::Desktop); },
                                      [&] { return install(platform::AppKind::Switch); });
    if (!installed) return fail(installed.error());

    auto running = platform::desktop_running(env);
    if (!running) return fail(running.error());
    if (*running) return fail("Codex 已在运行，请退出后重试，以应用最新配置。");
    if (auto closed = platform::check_switch_closed(env); !closed) return fail(closed.error());

    auto codex_directory = config_sync::codex_directory(*home);
    if (!codex_directory) return fail(codex_directory.error());

    progress(app, "正在配置 Codex 与 CC Switch…");
    const auto policy = policies.ready(key);
    if (auto applied =
            config_sync::apply_configuration_with_policy(*home, *codex_directory, key, policy);
        !applied)
        return fail(applied.error());

    progress(app, "正在打开 Codex 桌面版…");
    if (auto opened = platform::open_desktop(env); !opened) return fail(opened.error());

    return ActionResult{"Codex 已启动。", keys::mask_key(key)};
}

}  // namespace nb::app
