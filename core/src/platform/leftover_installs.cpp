#include "platform/leftover_installs.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "file_access/working_folders.hpp"
#include "platform/install.hpp"

namespace nb::platform {

namespace fs = std::filesystem;

std::vector<std::string> attached_images(const PlistValue& info,
                                         const std::set<std::string>& mount_points,
                                         const std::set<std::string>& image_files) {
    using Kind = PlistValue::Kind;
    std::vector<std::string> devices;
    const PlistValue* images = info.member("images", Kind::array);
    if (!images) return devices;
    for (const PlistValue& image : images->values) {
        const PlistValue* path = image.member("image-path", Kind::string);
        bool ours = path && image_files.contains(path->text);
        if (const PlistValue* entities = image.member("system-entities", Kind::array)) {
            for (const PlistValue& entity : entities->values) {
                const PlistValue* mount_point = entity.member("mount-point", Kind::string);
                if (mount_point && mount_points.contains(mount_point->text)) ours = true;
            }
        }
        const auto whole_disk = ours ? image_disk(image) : std::nullopt;
        if (whole_disk && std::find(devices.begin(), devices.end(), *whole_disk) == devices.end())
            devices.push_back(*whole_disk);
    }
    return devices;
}

void remove_leftover_installs(const Environment& env) {
    std::vector<file_access::LeftoverFolder> mounts;
    std::vector<file_access::LeftoverFolder> downloads;
    std::vector<file_access::LeftoverFolder> stagings;
    // The system's temporary directory is reached through a link of the system's own on macOS
    // (/var is /private/var), so its real path is looked in; the folders below it are judged
    // without following anything.
    const fs::path temp = temp_root(env);
    std::error_code error;
    const fs::path real_temp = temp.empty() ? fs::path() : fs::canonical(temp, error);
    if (!real_temp.empty() && !error) {
        mounts = file_access::leftover_folders(real_temp, mount_prefix);
        downloads = file_access::leftover_folders(real_temp, download_prefix);
    }
    if (auto dirs = application_dirs(env); dirs && dirs->size() > 1)
        stagings = file_access::leftover_folders((*dirs)[1], staging_prefix);

    if (!mounts.empty() || !downloads.empty()) {
        // hdiutil may name a folder either way: as it was given, or by its real path.
        ImageNames names;
        for (const auto& folder : mounts) {
            names.mount_points.insert((folder.path / mount_point_name).native());
            names.mount_points.insert((temp / folder.path.filename() / mount_point_name).native());
        }
        for (const auto& folder : downloads) {
            names.image_files.insert((folder.path / image_file_name).native());
            names.image_files.insert((temp / folder.path.filename() / image_file_name).native());
        }
        auto answer = env.runner->run("/usr/bin/hdiutil", args({"info", "-plist"}), 30);
        auto info = answer ? parse_plist_value(*answer) : std::nullopt;
        if (info) {
            for (const auto& device : attached_images(*info, names.mount_points, names.image_files))
                (void)detach_image(*env.runner, device, names, env.sleep);
        }
    }
    // An image that is still attached keeps its mount point: the removal does not enter it.
    for (auto* group : {&mounts, &downloads, &stagings})
        for (const auto& folder : *group) (void)file_access::remove_tree(folder.path);
}

}  // namespace nb::platform
