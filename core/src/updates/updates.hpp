#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "common/app_handle.hpp"
#include "common/operation.hpp"
#include "common/poisoned.hpp"
#include "common/result.hpp"
#include "updater/install.hpp"
#include "updater/updater.hpp"

// The two update commands: `check_update` asks the feed (remembering the answer for a while)
// and `install_update` downloads, verifies and installs what that check found, then restarts.
namespace nb::updates {

// The answer of `check_update`, in the field order the page receives.
struct UpdateInfo {
    std::string current;
    std::optional<std::string> available;
};
nlohmann::ordered_json to_json(const UpdateInfo& info);

// What a check found: a newer release, nothing newer, or the user-facing failure message.
struct NoUpdate {};
using CheckResult = std::variant<updater::Update, NoUpdate, std::string>;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// A stored check result is reused while it is at most this many whole seconds old.
inline constexpr std::chrono::seconds cache_lifetime{899};
inline constexpr std::chrono::seconds check_time_limit{10};
inline constexpr std::chrono::seconds download_time_limit{300};

// The last check and the releases refused in this process, guarded by their own lock. A
// holder that leaves by an exception makes the cell unusable for the rest of the process, as
// its content may be half written.
struct CheckCell {
    struct Entry {
        std::chrono::steady_clock::time_point checked_at;
        CheckResult result;
    };
    std::optional<Entry> entry;
    // Signatures of releases that were refused for what they are; never offered again.
    std::set<std::string> refused;
};
using UpdateCache = Poisoned<CheckCell>;

inline UpdateCache CACHE;

// What the commands depend on; tests replace parts of it.
struct Environment {
    updater::Config config;
    Clock now = [] { return std::chrono::steady_clock::now(); };
    // Called before each install step; tests make steps fail.
    std::function<Status(updater::InstallStep)> before_install_step;
};
// The build's feed, key and version, the running install and the steady clock.
Environment default_environment();

Result<UpdateInfo> check_update(const Environment& env, UpdateCache& cache = CACHE);
Result<UpdateInfo> check_update();

// Answers nothing once the new version is installed and a restart was asked of `app`. A
// release refused for what it is (not the product, platform or version the feed promised, not
// newer, or an archive that cannot be installed as it stands) is remembered: later checks in
// this process no longer offer it.
Status install_update(AppHandle& app, const Environment& env, UpdateCache& cache = CACHE,
                      OperationLock& operation = OPERATION);
Status install_update(AppHandle& app);

// The "update-progress" percent after `downloaded` of `total` bytes: truncated, within 0..100,
// nothing when the total is unknown or 0.
std::optional<int> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace nb::updates
