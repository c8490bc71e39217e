#include "platform/install.hpp"

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

#include "common/json.hpp"
#include "file_access/working_folders.hpp"
#include "platform/download.hpp"
#include "platform/leftover_installs.hpp"
#include "platform/real_directory.hpp"
#include "platform/rename.hpp"

namespace nb::platform {

namespace {

// A working folder with a random name, locked while it exists (where its volume keeps locks) so
// that the leftover sweep of another launcher leaves it alone, and removed with everything in it
// (never what is mounted in it) when dropped; errors of the removal are ignored.
class ScopedDirectory {
  public:
    ScopedDirectory() = default;
    ~ScopedDirectory() {
        // Removed while still locked.
        if (!folder_.path.empty()) (void)file_access::remove_tree(folder_.path);
    }
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;

    // Creates parent/prefix followed by random letters and digits, owner-only, and locks it.
    bool create(const std::filesystem::path& parent, std::string_view prefix) {
        auto made = file_access::make_working_folder(parent, prefix, 0700);
        if (!made) return false;
        folder_ = std::move(*made);
        return true;
    }
    const std::filesystem::path& path() const { return folder_.path; }

  private:
    file_access::WorkingFolder folder_;
};

// The content hint of the container disk that macOS synthesizes for an APFS partition, as
// hdiutil lists it in "content-hint", or in "unmapped-content-hint" where it names the hint.
constexpr std::string_view synthesized_apfs_container = "EF57347C-0000-11AA-AA11-00306543ECAC";

// "/dev/disk" and a number, with no slice numbers ("s1") after it: the name hdiutil gives a whole
// disk, never a slice, an option or another path.
bool whole_disk_device(std::string_view name) {
    constexpr std::string_view head = "/dev/disk";
    return name.starts_with(head) && name.size() > head.size() &&
           name.find_first_not_of("0123456789", head.size()) == std::string_view::npos;
}

bool anything_at(const std::filesystem::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::filesystem::path temp_root(const Environment& env) {
    if (!env.temp_dir.empty()) return env.temp_dir;
    std::error_code error;
    auto dir = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path() : dir;
}

nlohmann::ordered_json to_json(const Progress& progress) {
    nlohmann::ordered_json out;
    out["product"] = progress.product;
    out["phase"] = progress.phase;
    out["percent"] = or_null(progress.percent);
    return out;
}

std::string quarantine_value(std::uint64_t seconds_since_epoch) {
    char hex[32];
    auto end = std::to_chars(hex, hex + sizeof hex, seconds_since_epoch, 16).ptr;
    return "0183;" + std::string(hex, end) + ";NB Agent;";
}

Status safe_applications(const std::filesystem::path& dir) {
    struct stat info {};
    if (lstat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return fail("用户 Applications 目录是链接或不是文件夹，请先检查目录。");
    }
    if (errno != ENOENT) return fail("无法检查用户 Applications 目录。");
    if (mkdir(dir.c_str(), 0777) == 0) return {};
    // The other install may have created it a moment ago; that is as good as creating it.
    if (errno == EEXIST && real_directory(dir)) return {};
    return fail("无法创建用户 Applications 目录。");
}

Result<std::filesystem::path> find_in_image(const std::filesystem::path& mount_point,
                                            AppKind kind) {
    std::error_code error;
    std::filesystem::directory_iterator it(mount_point, error);
    if (error) return fail("无法读取安装镜像。");
    std::vector<std::filesystem::path> found;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return fail("无法读取安装镜像内容。");
        const auto& path = it->path();
        if (path.extension() == ".app" && bundle_matches(path, kind)) found.push_back(path);
    }
    if (error) return fail("无法读取安装镜像内容。");
    if (found.size() != 1)
        return fail(std::string(properties(kind).display_name) +
                    " 镜像未包含唯一的正确应用，已停止安装。");
    return found.front();
}

namespace {

enum class DiskNow { ours, gone, elsewhere };

// Whether `device` is still the disk of the image `names` tells, by hdiutil's list of attached
// images; `elsewhere` when it now holds another image (its number was handed out again) or when
// the list could not be had, so that nothing more is tried on it.
DiskNow disk_now(const Commands& runner, const std::string& device, const ImageNames& names) {
    using Kind = PlistValue::Kind;
    auto answer = runner.run("/usr/bin/hdiutil", args({"info", "-plist"}), 30);
    auto info = answer ? parse_plist_value(*answer) : std::nullopt;
    if (!info) return DiskNow::elsewhere;
    const auto ours = attached_images(*info, names.mount_points, names.image_files);
    if (std::find(ours.begin(), ours.end(), device) != ours.end()) return DiskNow::ours;
    if (const PlistValue* images = info->member("images", Kind::array)) {
        for (const PlistValue& image : images->values) {
            const PlistValue* entities = image.member("system-entities", Kind::array);
            if (!entities) continue;
            for (const PlistValue& entity : entities->values) {
                const PlistValue* entry = entity.member("dev-entry", Kind::string);
                if (entry && entry->text == device) return DiskNow::elsewhere;
            }
        }
    }
    return DiskNow::gone;
}

}  // namespace

bool detach_image(const Commands& runner, const std::string& target, const ImageNames& names,
                  const std::function<void(std::chrono::milliseconds)>& sleep) {
    auto attempt = [&](bool force) {
        auto arguments = args({"detach", target});
        if (force) arguments.push_back("-force");
        return runner.run("/usr/bin/hdiutil", arguments, 30).has_value();
    };
    // Before an attempt after the first on a device: the answer when nothing more may be tried.
    auto settled = [&]() -> std::optional<bool> {
        if (!whole_disk_device(target)) return std::nullopt;
        switch (disk_now(runner, target, names)) {
            case DiskNow::ours:
                return std::nullopt;
            case DiskNow::gone:
                return true;
            case DiskNow::elsewhere:
                return false;
        }
        return false;
    };
    if (attempt(false)) return true;
    for (auto wait : detach_waits) {
        sleep(wait);
        if (auto answer = settled()) return *answer;
        if (attempt(false)) return true;
    }
    if (auto answer = settled()) return *answer;
    return attempt(true);
}

std::optional<std::string> image_disk(const PlistValue& image) {
    using Kind = PlistValue::Kind;
    const PlistValue* entities = image.member("system-entities", Kind::array);
    if (!entities) return std::nullopt;
    for (const PlistValue& entity : entities->values) {
        const PlistValue* device = entity.member("dev-entry", Kind::string);
        if (!device || !whole_disk_device(device->text)) continue;
        bool container = false;
        for (const char* key : {"content-hint", "unmapped-content-hint"}) {
            const PlistValue* hint = entity.member(key, Kind::string);
            container = container || (hint && hint->text == synthesized_apfs_container);
        }
        if (!container) return device->text;
    }
    return std::nullopt;
}

Status Mounted::detach() {
    tried_ = true;
    if (device_.empty()) {
        if (detach_image(runner_, mount_point_.native(), {}, sleep_)) return {};
    } else {
        ImageNames names{{mount_point_.native()}, {image_.native()}};
        std::error_code error;
        if (auto real = std::filesystem::canonical(mount_point_, error); !error)
            names.mount_points.insert(real.native());
        if (auto real = std::filesystem::canonical(image_, error); !error)
            names.image_files.insert(real.native());
        if (detach_image(runner_, device_, names, sleep_)) return {};
    }
    return fail("安装镜像无法卸载，请在 Finder 弹出 NB 安装镜像后重试。");
}

Status activate(const std::filesystem::path& staged, const std::filesystem::path& target) {
    const auto& from = staged.native();
    const auto& to = target.native();
    if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos)
        return fail("安装路径无效。");
    if (rename_exclusive(from.c_str(), to.c_str()) != 0)
        return fail("应用目录已存在或无法写入，NB 未覆盖已有应用，请检查后重试。");
    return {};
}

const DownloadSettings& image_settings(AppKind kind, const Environment& env) {
    if (kind == AppKind::Switch) return env.switch_image;
    return env.architecture == Architecture::Arm64 ? env.codex_image_arm64 : env.codex_image;
}

Status install_image(AppKind kind, const Environment& env, const ProgressSink& emit) {
    const Commands& runner = *env.runner;
    const std::string name(properties(kind).display_name);
    auto phase = [&](std::string_view phase_name, std::optional<std::uint8_t> percent) {
        emit(Progress{name, std::string(phase_name), percent});
    };

    // An installed copy is only verified; a failed verification is final, nothing is installed
    // beside it.
    auto dirs = application_dirs(env);
    if (!dirs) return fail(dirs.error());
    if (auto existing = find_existing(*dirs, kind))
        return verify_bundle(runner, *existing, kind, env.architecture);

    // Declared in this order so that they are released in the reverse one: the image is
    // detached first, then the mount, staging and download directories are removed.
    const auto temp = temp_root(env);
    ScopedDirectory download_dir;
    if (temp.empty() || !download_dir.create(temp, download_prefix))
        return fail("无法准备下载目录。");
    phase("准备下载", std::nullopt);
    auto image =
        download_image(image_settings(kind, env), download_dir.path(), name,
                       [&](std::optional<std::uint8_t> percent) { phase("下载中", percent); });
    if (!image) return fail(image.error());
    if (kind == AppKind::Switch) {
        if (auto digest = verify_hash(image->sha256, env.switch_image_sha256); !digest)
            return digest;
    }

    phase("安装中", std::nullopt);
    const auto& user_applications = (*dirs)[1];
    if (auto safe = safe_applications(user_applications); !safe) return safe;
    ScopedDirectory staging;
    if (!staging.create(user_applications, staging_prefix)) return fail("无法准备应用安装目录。");
    ScopedDirectory mount_dir;
    if (!mount_dir.create(temp, mount_prefix)) return fail("无法准备镜像挂载目录。");
    const auto mount_point = mount_dir.path() / mount_point_name;
    if (mkdir(mount_point.c_str(), 0777) != 0) return fail("无法准备镜像挂载点。");

    Mounted mounted(mount_point, runner, env.sleep);
    auto attached = runner.run("/usr/bin/hdiutil",
                               args({"attach", "-readonly", "-nobrowse", "-noautoopen",
                                     "-mountpoint", mount_point, image->file, "-plist"}),
                               120);
    if (!attached) return fail("无法挂载下载镜像，请检查文件或磁盘空间后重试。");
    // An answer that names no disk leaves the detach to the mount point, which takes any image.
    if (auto answer = parse_plist_value(*attached))
        if (auto device = image_disk(*answer)) mounted.attached_as(std::move(*device), image->file);
    auto app = find_in_image(mount_point, kind);
    if (!app) return fail(app.error());
    if (auto verified = verify_bundle(runner, *app, kind, env.architecture); !verified)
        return verified;

    const auto bundle_name = app->filename();
    if (bundle_name.empty()) return fail("无法读取应用名称。");
    const auto target = user_applications / bundle_name;
    if (anything_at(target)) return fail("目标应用已存在，NB 未覆盖它，请检查已有安装。");
    const auto staged = staging.path() / bundle_name;
    if (!runner.run("/usr/bin/ditto", args({*app, staged}), 600))
        return fail("应用复制失败，请检查磁盘空间和目录权限后重试。");
    if (auto verified = verify_bundle(runner, staged, kind, env.architecture); !verified)
        return verified;

    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return fail("无法读取系统时间。");
    const auto seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    // Marks the copy as downloaded, so macOS runs its first-launch check on it, and as one that
    // runs where it is installed (see quarantine_value).
    if (!runner.run("/usr/bin/xattr",
                    args({"-w", "com.apple.quarantine", quarantine_value(seconds), staged}), 20))
        return fail("无法保留 macOS 首次打开安全检查，已停止安装。");
    if (kind == AppKind::Desktop &&
        !runner.run("/usr/sbin/spctl", args({"--assess", "--type", "execute", staged}), 120))
        return fail(name +
                    " 未通过 macOS 安全检查。请从官方渠道安装并在系统设置中允许打开后重试。");

    // The copy is complete and verified: an image that stays attached after every detach
    // attempt costs a hidden mount until the next restart, not the installation.
    (void)mounted.detach();
    if (auto moved = activate(staged, target); !moved) return moved;
    phase("安装完成", std::uint8_t{100});
    return {};
}

Status install_with_progress(const ProgressSink& emit, std::string_view product,
                             const std::function<Status()>& install) {
    emit({std::string(product), "检查中", std::nullopt});
    auto result = install();
    if (result)
        emit({std::string(product), "已就绪", std::uint8_t{100}});
    else
        emit({std::string(product), "失败", std::nullopt});
    return result;
}

}  // namespace nb::platform
