#pragma once

#include <filesystem>
#include <string>

namespace nb::test {

// A fresh directory under the system temporary directory, removed with everything in it when
// the owner goes away. Its path is canonical, so it never runs through a symbolic link.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Reads a whole file; throws when it cannot (tests only).
std::string read_file(const std::filesystem::path& path);
// Writes a whole file, creating parents; throws when it cannot (tests only).
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace nb::test
