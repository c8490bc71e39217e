#pragma once

// Operating-system specific halves of the install, kept thin: one backend per system.

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace nb::updater::platform {

// The running install as the system reports it (not remembered).
Result<std::filesystem::path> locate_running_install();

// `install` is a launcher install: on Linux the program folder layout with our identifier, on
// macOS a bundle whose Info.plist carries our identifier.
Status check_identity(const std::filesystem::path& install);

// The unpacked candidate may replace `current`: it is a launcher install and, on macOS, it
// satisfies the running bundle's designated code requirement.
Status check_candidate(const std::filesystem::path& candidate,
                       const std::filesystem::path& current);

// The version the program at `install` gives for itself: on Linux the identity file's
// "version", on macOS the bundle's CFBundleShortVersionString.
Result<std::string> program_version(const std::filesystem::path& install);

}  // namespace nb::updater::platform
