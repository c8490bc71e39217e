#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/plist.hpp"

// What installs cut off by a crash, a forced quit or a power loss left behind: the downloaded
// image (hundreds of megabytes) in its download folder, the image still attached (hidden from
// Finder, so only a restart would detach it) on its mount folder, and a partial or whole copy of
// the application in its staging folder. Only the launcher's own working folders are touched:
// names the installer could have made, directories of this user that no running install holds
// locked, never anything reached through a link.
namespace nb::platform {

// The whole disks ("/dev/disk4") of the attached images in an `hdiutil info -plist` answer that
// are mounted at one of `mount_points` or attached from one of `image_files`, each once: the
// image's own disk, never the container disk macOS synthesizes beside it for an APFS partition,
// which is told by its content hint (see image_disk).
std::vector<std::string> attached_images(const PlistValue& info,
                                         const std::set<std::string>& mount_points,
                                         const std::set<std::string>& image_files);

// Detaches the images attached at the leftover mount folders or from the leftover downloads,
// then removes the leftover download, mount and staging folders. Best effort and silent; what
// cannot be removed stays for the next time. With no leftover folder this is three folder
// listings and starts no tool.
void remove_leftover_installs(const Environment& env);

}  // namespace nb::platform
