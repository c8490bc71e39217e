#include "updates/updates.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/json.hpp"

namespace nb::updates {
namespace {

constexpr const char* check_cache_unusable = "更新检查暂不可用。";
constexpr const char* checker_unavailable = "无法准备更新检查。";
constexpr const char* check_failed = "暂时无法检查更新。";
constexpr const char* check_ended_abnormally = "更新检查意外结束。";
constexpr const char* install_cache_unusable = "更新暂不可用。";
constexpr const char* nothing_to_install = "没有待安装的更新，请重新打开 NB 后重试。";
constexpr const char* download_failed = "更新下载或签名验证失败，请稍后重试；当前版本仍可使用。";
constexpr const char* install_failed = "更新安装失败，请从官网下载新版；当前配置保留。";
constexpr const char* install_ended_abnormally = "更新过程意外结束，请重试。";

constexpr const char* progress_event = "update-progress";
constexpr const char* phase_download = "下载更新";
constexpr const char* phase_install = "安装更新";

nlohmann::ordered_json progress(const char* phase, std::optional<int> percent) {
    nlohmann::ordered_json payload;
    payload["phase"] = phase;
    payload["percent"] = or_null(percent);
    return payload;
}

CheckResult run_check(const updater::Config& config, const std::set<std::string>& refused) {
    auto checker = updater::make_checker(config, check_time_limit);
    if (!checker) return std::string(checker_unavailable);
    auto found = checker->check();
    if (!found) return std::string(check_failed);
    if (!*found || refused.contains((*found)->release.signature)) return NoUpdate{};
    return std::move(**found);
}

// Remembers a release refused for what it is, and stops offering it now: the page's next check
// answers that there is nothing newer, and another install has nothing to install.
void remember_refused(UpdateCache& cache, const updater::Update& update) {
    auto guard = cache.lock();
    if (!guard) return;
    (*guard)->refused.insert(update.release.signature);
    auto& entry = (*guard)->entry;
    if (!entry) return;
    auto* found = std::get_if<updater::Update>(&entry->result);
    if (found && found->release.signature == update.release.signature) entry->result = NoUpdate{};
}

Result<UpdateInfo> check_body(const Environment& env, UpdateCache& cache) {
    auto guard = cache.lock();
    if (!guard) return fail(check_cache_unusable);
    auto& entry = (*guard)->entry;
    bool fresh = entry && std::chrono::duration_cast<std::chrono::seconds>(
                              env.now() - entry->checked_at) <= cache_lifetime;
    if (!fresh) {
        // The lock stays held through the network wait, so concurrent checks queue up and the
        // later ones reuse this answer.
        CheckResult result = run_check(env.config, (*guard)->refused);
        entry = CheckCell::Entry{env.now(), std::move(result)};
    }
    if (auto* message = std::get_if<std::string>(&entry->result)) return fail(*message);
    UpdateInfo info{env.config.current_version, std::nullopt};
    if (auto* update = std::get_if<updater::Update>(&entry->result))
        info.available = update->release.version;
    return info;
}

Status install_body(AppHandle& app, const Environment& env, UpdateCache& cache,
                    OperationLock& operation) {
    auto operation_guard = operation.try_lock();
    if (!operation_guard) return fail(operation_busy_message);

    std::optional<updater::Update> update;
    {
        auto guard = cache.lock();
        if (!guard) return fail(install_cache_unusable);
        auto& entry = (*guard)->entry;
        if (entry) {
            if (auto* found = std::get_if<updater::Update>(&entry->result)) update = *found;
        }
    }
    if (!update) return fail(nothing_to_install);

    update->download_timeout = download_time_limit;
    std::uint64_t downloaded = 0;
    auto on_chunk = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        downloaded = chunk > max - downloaded ? max : downloaded + chunk;
        // A lost progress event never fails the download.
        (void)app.emit(progress_event,
                       progress(phase_download, download_percent(downloaded, total)));
    };
    auto release = updater::download(*update, on_chunk, [] {});
    if (!release) return fail(download_failed);

    (void)app.emit(progress_event, progress(phase_install, std::nullopt));
    if (!updater::check_claim(*update, release->trusted_comment)) {
        remember_refused(cache, *update);
        return fail(install_failed);
    }
    updater::InstallOptions options;
    options.location = update->config.install_location;
    options.before_step = env.before_install_step;
    options.version = update->release.version;
    if (options.location.empty()) return fail(install_failed);
    if (auto ok = updater::install_archive(release->archive, options); !ok) {
        if (ok.error().release_refused) remember_refused(cache, *update);
        return fail(install_failed);
    }

    // The new version is in place whatever the restart does; the user can start it.
    (void)app.restart();
    return {};
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateInfo& info) {
    nlohmann::ordered_json json;
    json["current"] = info.current;
    json["available"] = or_null(info.available);
    return json;
}

Environment default_environment() {
    Environment env;
    env.config = updater::default_config();
    return env;
}

std::optional<int> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) return std::nullopt;
    double percent = static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0;
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

Result<UpdateInfo> check_update(const Environment& env, UpdateCache& cache) {
    try {
        return check_body(env, cache);
    } catch (...) {
        return fail(check_ended_abnormally);
    }
}

Result<UpdateInfo> check_update() {
    return check_update(default_environment());
}

Status install_update(AppHandle& app, const Environment& env, UpdateCache& cache,
                      OperationLock& operation) {
    try {
        return install_body(app, env, cache, operation);
    } catch (...) {
        return fail(install_ended_abnormally);
    }
}

Status install_update(AppHandle& app) {
    return install_update(app, default_environment());
}

}  // namespace nb::updates
