#pragma once

// Stand-in disk images for the development sandbox: a tar archive (ustar) of what the image's
// volume holds. They are written with fixed owners, times, permissions and order, so the same
// content always gives the same bytes, and a development build can pin the CC Switch image's
// digest as a release pins the vendor's.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace nb::dev {

struct ImageFile {
    std::string path;  // relative, "/"-separated; its folders are implied
    std::string content;
    bool executable = false;
};

// The filler in each sandbox image: about three seconds of download at the development
// service's image rate. The development preset pins the CC Switch image's digest with it.
inline constexpr std::size_t image_padding = 6u << 20;

// The volume of each vendor image: the application bundle as the stand-in tools read it, with
// `padding` bytes of fixed filler inside it so that a download takes a visible moment. Codex's
// is the current ChatGPT.app (see genuine_codex).
std::vector<ImageFile> codex_volume(std::size_t padding);
std::vector<ImageFile> switch_volume(std::size_t padding);

// Writes the archive to `out`; a message when it cannot.
Status write_image(const std::filesystem::path& out, std::vector<ImageFile> files);

// Unpacks an image written by write_image into the empty folder `into`. Only folders and
// ordinary files below it are accepted; anything else fails.
Status unpack_image(const std::filesystem::path& image, const std::filesystem::path& into);

}  // namespace nb::dev
