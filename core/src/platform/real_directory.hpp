#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace nb::platform {

// True for a directory itself, not for a symbolic link to one: a folder that the launcher
// installs into or reads an app from must not lead somewhere else.
inline bool real_directory(const std::filesystem::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace nb::platform
