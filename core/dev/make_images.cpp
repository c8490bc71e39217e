// nb_dev_images: writes the sandbox's stand-in disk images.
//
//   nb_dev_images <codex image> <cc switch image>
//
// Both are the same bytes on every machine, so the development build pins the CC Switch
// image's digest as a release pins the vendor's.
#include <cstdio>
#include <filesystem>

#include "dev/stand_in_image.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nb_dev_images <codex image> <cc switch image>\n");
        return 2;
    }
    constexpr std::size_t padding = nb::dev::image_padding;
    const std::filesystem::path outputs[] = {argv[1], argv[2]};
    for (const auto& out : outputs) std::filesystem::create_directories(out.parent_path());
    for (auto written : {nb::dev::write_image(outputs[0], nb::dev::codex_volume(padding)),
                         nb::dev::write_image(outputs[1], nb::dev::switch_volume(padding))}) {
        if (!written) {
            std::fprintf(stderr, "nb_dev_images: %s\n", written.error().c_str());
            return 1;
        }
    }
    return 0;
}
