#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"
#include "platform/bundle.hpp"
#include "platform/environment.hpp"
#include "platform/install_folders.hpp"
#include "platform/plist.hpp"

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
Result<std::filesystem::path> find_in_image(const std::filesystem::path& mount_point, AppKind kind);

// The temporary directory the install folders are made in; empty when there is none.
std::filesystem::path temp_root(const Environment& env);

// How long a failed detach waits before each further plain attempt. Right after a copy the
// system often still holds the volume (indexing, the file system's own bookkeeping), so a
// detach answers "Resource busy" for a moment; when the plain attempts are spent, one forced
// detach ignores whatever is still open on the read-only volume.
inline constexpr std::array<std::chrono::milliseconds, 2> detach_waits{
    std::chrono::milliseconds(1000), std::chrono::milliseconds(3000)};

// What tells one attached image apart in `hdiutil info -plist`: the mount points its volume may
// be listed at and the files it may have been attached from, each as given and by its real path
// (hdiutil may name a folder either way).
struct ImageNames {
    std::set<std::string> mount_points;
    std::set<std::string> image_files;
};

// Detaches the image at `target` (its mount point or its device): plain detaches with the waits
// between them, then one forced detach. macOS hands a detached disk's number to the next image
// attached (the other product's install, another program's, the user's), so before each attempt
// after the first on a device hdiutil's list is asked again, and the attempts go on only while
// that device is still the disk of the image `names` tells (by its file, or by a volume mounted
// at one of its mount points); a mount point of the installer's own is nobody else's. True when
// one of the attempts succeeded or the device is no longer listed; false when every attempt
// failed, or the device now holds an image `names` does not tell, or the list could not be had.
bool detach_image(const Commands& runner, const std::string& target, const ImageNames& names,
                  const std::function<void(std::chrono::milliseconds)>& sleep);

// The image's own whole disk ("/dev/disk4") among the device entries ("system-entities") of an
// `hdiutil attach -plist` answer or of one image in `hdiutil info -plist`. Never a slice, and
// never the container disk macOS synthesizes beside an APFS image's partition, a whole disk too
// ("/dev/disk5"), which its content hint tells; a release that names a hint it knows keeps the
// GUID in the unmapped content hint, which is looked at too. Detaching that container, or the
// volume's mount point, has been observed in public reports to leave the image's own disk
// attached. None when no entry names one.
std::optional<std::string> image_disk(const PlistValue& image);

// An attached disk image; detached when dropped unless detach ran before.
class Mounted {
  public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    Mounted(
        std::filesystem::path mount_point, const Commands& runner,
        Sleep sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })
        : mount_point_(std::move(mount_point)), runner_(runner), sleep_(std::move(sleep)) {}
    ~Mounted() {
        if (!tried_) (void)detach();
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    // Plain detaches with the waits between them, then one forced detach, as detach_image does.
    // Fails when the image may still be attached after them; the guard then leaves it alone,
    // since trying once more would only repeat the same waits.
    Status detach();
    // The image's own disk, once the attach has named it, and the file it was attached from:
    // detached by that disk from then on, since detaching an APFS image by its mount point has
    // been observed in public reports to leave the image's disk attached; the file and the mount
    // point tell whether the disk is still this image's before each further attempt.
    void attached_as(std::string device, std::filesystem::path image) {
        device_ = std::move(device);
        image_ = std::move(image);
    }

  private:
    std::filesystem::path mount_point_;
    std::string device_;
    std::filesystem::path image_;
    const Commands& runner_;
    Sleep sleep_;
    bool tried_ = false;
};

// Moves the staged bundle to the target in one step that never replaces anything.
Status activate(const std::filesystem::path& staged, const std::filesystem::path& target);

// "0183;{seconds in lower-case hex};NB Agent;": downloaded from the internet, so Gatekeeper
// checks the app when it is first opened, and marked to run where it is installed. Without the
// 0x0100 flag (the one Finder adds when the user moves an app, and copyfile's "run in place"
// option adds to a copy) macOS would open the app from a randomised read-only copy ("App
// Translocation"), where it cannot update itself.
std::string quarantine_value(std::uint64_t seconds_since_epoch);

}  // namespace nb::platform
