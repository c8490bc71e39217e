#include "platform/processes.hpp"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/folders.hpp"

namespace nb::platform {

namespace {

constexpr auto ready_poll_interval = std::chrono::milliseconds(500);
constexpr auto open_budget = std::chrono::seconds(60);
constexpr const char* desktop_open_failure = "无法打开 Codex，请检查系统安全与登录提示后重试。";
constexpr const char* desktop_window_timeout =
    "尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。";

// Whether `candidate`, a directory on the way up from an executable, could be one of the
// application's bundles (`below` is the path component directly under `candidate` on that
// way): the executable lies under its Contents folder, and it has one of the application's
// names or is an application bundle in a folder where reading asks no consent.
bool could_be_bundle(const std::filesystem::path& candidate, const std::filesystem::path& below,
                     std::span<const std::string_view> bundle_names,
                     std::span<const std::filesystem::path> quiet_folders) {
    if (below != "Contents") return false;
    const std::string name = candidate.filename().native();
    if (std::ranges::find(bundle_names, std::string_view(name)) != bundle_names.end()) return true;
    if (!name.ends_with(".app") || name == ".app") return false;
    return std::ranges::any_of(quiet_folders, [&](const std::filesystem::path& folder) {
        return lies_within_folder(candidate.parent_path(), folder);
    });
}

}  // namespace

std::vector<std::int32_t> pids_in_bundles(
    std::span<const ProcessRecord> processes, std::uint32_t user_id,
    std::span<const std::string_view> bundle_names,
    std::span<const std::filesystem::path> quiet_folders,
    const std::function<bool(const std::filesystem::path&)>& matches) {
    // Hundreds of processes run from a few dozen bundles, and each identity check reads a
    // bundle from disk: each bundle is checked once per scan.
    std::unordered_map<std::string, bool> verdicts;
    std::unordered_set<std::int32_t> seen;
    std::vector<std::int32_t> pids;
    for (const auto& process : processes) {
        if (process.uid != user_id || !seen.insert(process.pid).second) continue;
        // An auxiliary app nested inside a matching bundle belongs to that bundle, so the walk
        // goes on past enclosing bundles that do not match.
        std::filesystem::path candidate = process.executable;
        std::filesystem::path below;
        while (!candidate.empty()) {
            if (could_be_bundle(candidate, below, bundle_names, quiet_folders)) {
                auto [verdict, fresh] = verdicts.try_emplace(candidate.native(), false);
                if (fresh) verdict->second = matches(candidate);
                if (verdict->second) {
                    pids.push_back(process.pid);
                    break;
                }
            }
            auto parent = candidate.parent_path();
            if (parent == candidate) break;
            below = candidate.filename();
            candidate = std::move(parent);
        }
    }
    return pids;
}

Result<std::vector<std::int32_t>> running_pids(AppKind kind, const Environment& env) {
    auto processes = env.processes();
    if (!processes) return fail(processes.error());
    // Without a home only /Applications is known to be quiet.
    auto quiet_folders = application_dirs(env);
    const std::vector<std::filesystem::path> folders =
        quiet_folders ? *quiet_folders : std::vector{env.system_applications};
    return pids_in_bundles(
        *processes, static_cast<std::uint32_t>(geteuid()), properties(kind).bundle_names, folders,
        [&](const std::filesystem::path& bundle) { return bundle_matches(bundle, kind); });
}

Result<bool> desktop_running(const Environment& env) {
    auto pids = running_pids(AppKind::Desktop, env);
    if (!pids) return fail(pids.error());
    return !pids->empty();
}

Status check_switch_closed(const Environment& env) {
    auto pids = running_pids(AppKind::Switch, env);
    if (!pids) return fail(pids.error());
    if (!pids->empty()) return fail("请先退出 CC Switch（包括菜单栏），再应用或同步 NB 配置。");
    return {};
}

Result<bool> window_visible(std::span<const std::int32_t> pids, const WindowSource& windows) {
    auto list = windows();
    if (!list) return fail(list.error());
    for (const auto& window : *list) {
        if (!window.owner_pid || !window.layer) continue;
        if (*window.layer == 0 && std::ranges::find(pids, *window.owner_pid) != pids.end())
            return true;
    }
    return false;
}

Status open_desktop(const Environment& env) {
    auto dirs = application_dirs(env);
    if (!dirs) return fail(dirs.error());
    auto app = find_existing(*dirs, AppKind::Desktop);
    if (!app) return fail("尚未找到兼容的 Codex 桌面版。");
    if (auto verified = verify_bundle(*env.runner, *app, AppKind::Desktop, env.architecture);
        !verified)
        return verified;
    // The first open of a downloaded Codex goes through Gatekeeper: its verification, then the
    // "downloaded from the Internet" dialog. open(1) launches through Launch Services, whose
    // launch returns only when the app has started (unless asked to be asynchronous, which
    // open's manual does not offer), and the app starts only after the user's answer. So
    // `open` can outlive its limit while the user reads the dialog or an Intel Mac verifies a
    // large bundle, and Codex opens afterwards. A time-out therefore hands over to the window
    // wait; any other failure of `open`, a launch refused outright, is final.
    // An `open` that outlives its limit is left running through the wait: ending it while the
    // dialog is up could take the launch (and the user's approval) with it, and nothing says
    // it would not. It is let go of once the wait is over, to be reaped when it ends; the
    // launcher's own end still ends it.
    std::unique_ptr<LeftRunning> still_opening;
    auto opened = env.runner->run_leaving_running("/usr/bin/open", args({"-a", *app, "codex://"}),
                                                  20, still_opening);
    if (!opened && opened.error() != tool_timeout_message) return fail(desktop_open_failure);
    auto ready = wait_for_desktop_ready(open_budget, env);
    still_opening.reset();
    // No window after an `open` that never came back: the open itself did not come through.
    if (!ready && !opened && ready.error() == desktop_window_timeout)
        return fail(desktop_open_failure);
    return ready;
}

Status wait_for_desktop_ready(std::chrono::milliseconds budget, const Environment& env) {
    const auto deadline = env.now() + budget;
    int sightings = 0;
    for (;;) {
        auto pids = running_pids(AppKind::Desktop, env);
        if (!pids) return fail(pids.error());
        auto visible = window_visible(*pids, env.windows);
        if (!visible) return fail(visible.error());
        if (*visible) {
            if (sightings >= 1) return {};
            sightings = 1;
        } else {
            sightings = 0;
        }
        // Tested after the poll and before sleeping: a first sighting in the last poll before
        // the deadline still times out.
        if (env.now() >= deadline) return fail(desktop_window_timeout);
        env.sleep(ready_poll_interval);
    }
}

}  // namespace nb::platform
