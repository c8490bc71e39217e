#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.hpp"

namespace nb::updater {

// Layout of an installed program on Linux (the macOS release is an ordinary .app bundle):
//
//   <folder>/                      the install; its name is whatever the user gave it
//   <folder>/nimbara-ai-assistant  the launcher executable
//   <folder>/identity.json         {"identifier": "com.nimbara.ai-assistant", "version": "..."}
//
// An update archive (.tar.gz) holds exactly one top-level folder in this layout (on macOS one
// "<name>.app" bundle), which replaces the running install under the install's own name.
inline constexpr std::string_view launcher_executable = "nimbara-ai-assistant";
inline constexpr std::string_view identity_file = "identity.json";

// The steps of an install, in order. Tests make any of them fail to check the rollback.
enum class InstallStep {
    check_location,      // the install may be replaced by this user without any privilege
    unpack,              // the archive is unpacked into a staging folder beside the install
    check_candidate,     // the unpacked program is the launcher (and, on macOS, same signer)
    move_current_aside,  // the running install is renamed into the staging folder
    move_new_in,         // the new program is renamed into the install's place
    remove_backup,       // the old version is deleted; a failure here is not an install failure
};

struct InstallOptions {
    std::filesystem::path location;  // the running install (absolute)
    // Called before each step; a failure is handled exactly like a failure of the step itself.
    std::function<Status(InstallStep)> before_step;
};

// Replaces the install at options.location by the program in the archive. On failure the
// install is what it was before, so the running version stays usable.
Status install_archive(std::string_view archive, const InstallOptions& options);

// The install is one that this user may replace: not translocated, not on a read-only volume,
// and its folder writable.
Status check_location(const std::filesystem::path& location);

// Unpacks a .tar.gz into `into` and answers the one top-level folder it holds. Entries with
// absolute paths or "..", links that lead outside that folder, special files and archives with
// more than one top-level entry are refused as unsafe.
Result<std::filesystem::path> unpack_archive(std::string_view archive,
                                             const std::filesystem::path& into);

// The running install, found from this process's executable and remembered on the first call
// (after a swap the executable's own path no longer leads to the install).
Result<std::filesystem::path> running_install_location();

// Starts the program installed at `location` in place of this one. On Linux the process image
// is replaced, so it returns only on failure. On macOS the bundle is opened as a new instance
// and the caller then ends this process.
Status relaunch(const std::filesystem::path& location);

}  // namespace nb::updater
