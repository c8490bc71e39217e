#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"
#include "platform/bundle.hpp"
#include "platform/environment.hpp"

namespace nb::platform {

// The payload of "install-progress".
struct Progress {
    std::string product;
    std::string phase;
    std::optional<std::uint8_t> percent;
};

// {"product","phase","percent"}, the percent as a number or null.
nlohmann::ordered_json to_json(const Progress& progress);

// Where an install reports its phases; it never fails the install.
using ProgressSink = std::function<void(const Progress&)>;

// The disk image the kind is installed from on the environment's architecture. CC Switch has
// one universal image; Codex has one per architecture, so an Apple Silicon Mac gets the native
// build rather than one that needs Rosetta.
const DownloadSettings& image_settings(AppKind kind, const Environment& env);

// Makes sure a verified copy of the kind is installed: verifies an existing one, or downloads,
// verifies and installs the vendor's image into the user Applications directory.
Status install_image(AppKind kind, const Environment& env, const ProgressSink& emit);

// Brackets an install with "检查中" and "已就绪" or "失败" and answers its result unchanged.
Status install_with_progress(const ProgressSink& emit, std::string_view product,
                             const std::function<Status()>& install);

// The user Applications directory must be a real directory; a missing one is created.
Status safe_applications(const std::filesystem::path& dir);

// The one bundle of the kind at the top level of the mounted image.
Result<std::filesystem::path> find_in_image(const Commands& runner,
                                            const std::filesystem::path& mount_point, AppKind kind);

// An attached disk image; detached once when dropped unless detach succeeded before.
class Mounted {
  public:
    Mounted(std::filesystem::path mount_point, const Commands& runner)
        : mount_point_(std::move(mount_point)), runner_(runner) {}
    ~Mounted() {
        if (!detached_) (void)detach();
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    Status detach();

  private:
    std::filesystem::path mount_point_;
    const Commands& runner_;
    bool detached_ = false;
};

// Moves the staged bundle to the target in one step that never replaces anything.
Status activate(const std::filesystem::path& staged, const std::filesystem::path& target);

// "0083;{seconds in lower-case hex};NB Agent;"
std::string quarantine_value(std::uint64_t seconds_since_epoch);

}  // namespace nb::platform
