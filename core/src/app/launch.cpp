#include "app/launch.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "app/command_support.hpp"
#include "app/policy_start.hpp"
#include "common/operation.hpp"
#include "config_sync/apply.hpp"
#include "config_sync/codex_config.hpp"
#include "optional_models/cache.hpp"
#include "platform/install.hpp"
#include "platform/processes.hpp"

namespace nb::app {

namespace {

// A thread joined on every way out of its scope. std::jthread would do, but Apple's libc++
// ships it only behind its experimental-library switch.
class JoiningThread {
  public:
    template <class... Args>
    explicit JoiningThread(Args&&... args) : thread_(std::forward<Args>(args)...) {}
    ~JoiningThread() {
        if (thread_.joinable()) thread_.join();
    }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

  private:
    std::thread thread_;
};

}  // namespace

LaunchEnvironment::LaunchEnvironment(keys::KeyStore& store)
    : keys(store),
      start_policy([](const std::string& key) { start_policy_fetch(key); }),
      ready_policy([](const std::string& key) { return optional_models::ready(key); }),
      codex_directory(
          [](const std::filesystem::path& home) { return config_sync::codex_directory(home); }),
      apply([](const std::filesystem::path& home, const std::filesystem::path& codex,
               const std::string& key, const std::optional<optional_models::Policy>& policy) {
          return config_sync::apply_configuration_with_policy(home, codex, key, policy);
      }) {}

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
        JoiningThread codex(run, std::cref(codex_job), std::ref(outcomes[0]));
        JoiningThread cc_switch(run, std::cref(switch_job), std::ref(outcomes[1]));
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

Result<ActionResult> launch_blocking(AppHandle& app, const LaunchEnvironment& env) {
    auto operation = OPERATION.try_lock();
    if (!operation) return fail(operation_busy_message);

    auto stored = keys::read_key(env.keys);
    if (!stored) return fail(stored.error());
    if (!stored->has_value()) return fail("请先输入并保存 API Key。");
    const std::string key = **stored;

    auto home = env.platform.home();
    if (!home) return fail(home.error());
    if (!keys::key_format_ok(key)) return fail("API Key 格式不正确，请检查后重试。");

    env.start_policy(key);
    progress(app, "正在检查启动环境…");

    auto codex_pids = platform::running_pids(platform::AppKind::Desktop, env.platform);
    if (!codex_pids) return fail(codex_pids.error());
    if (!codex_pids->empty())
        return fail("Codex 已在运行。请退出后再点击启动，以应用 API Key 和 CC Switch 配置。");
    if (auto closed = platform::check_switch_closed(env.platform); !closed)
        return fail(closed.error());

    auto installed = install_parallel(
        [&] {
            return platform::install_with_progress(app, "Codex", [&env](AppHandle& a) {
                return platform::install_desktop(a, env.platform);
            });
        },
        [&] {
            return platform::install_with_progress(app, "CC Switch", [&env](AppHandle& a) {
                return platform::install_switch(a, env.platform);
            });
        });
    if (!installed) return fail(installed.error());

    auto running = platform::desktop_running(env.platform);
    if (!running) return fail(running.error());
    if (*running) return fail("Codex 已在运行，请退出后重试，以应用最新配置。");
    if (auto closed = platform::check_switch_closed(env.platform); !closed)
        return fail(closed.error());

    auto codex_directory = env.codex_directory(*home);
    if (!codex_directory) return fail(codex_directory.error());

    progress(app, "正在配置 Codex 与 CC Switch…");
    const auto policy = env.ready_policy(key);
    if (auto applied = env.apply(*home, *codex_directory, key, policy); !applied)
        return fail(applied.error());

    progress(app, "正在打开 Codex 桌面版…");
    if (auto opened = platform::open_desktop(env.platform); !opened) return fail(opened.error());

    return ActionResult{"Codex 已启动。", keys::mask_key(key)};
}

}  // namespace nb::app
