// Downloads one image from the local HTTPS service through the installer's download step
// (128 KiB writes, SHA-256 on the fly, data sync at the end) and, in the same run, the same
// image with curl to disk, then prints both throughputs and their ratio.
//
//   install-download-bench [size in MiB, default 1024] [rounds, default 2] [directory]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/commands.hpp"
#include "platform/download.hpp"
#include "support/https_service.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const fs::path root = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
    const std::uint64_t size = mib * 1024 * 1024;

    nb::test::HttpsService service;
    service.sized_body("/image.dmg", size, 'x');
    const auto dir = root / ("nb-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    nb::platform::DownloadSettings settings{service.url("/image.dmg")};
    const auto ca = (nb::test::dev_keys_dir() / "ca.pem").string();
    double best_ours = 0, best_curl = 0;
    int events = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto image = nb::platform::download_image(settings, dir, "Codex",
                                                  [&](std::optional<std::uint8_t>) { ++events; });
        const double ours = seconds_since(start);
        if (!image || image->size != size) {
            std::fprintf(stderr, "installer download failed: %s\n",
                         image ? "wrong size" : image.error().c_str());
            return 1;
        }
        fs::remove(image->file);

        start = Clock::now();
        auto curl = nb::platform::System().run(
            "/usr/bin/curl",
            nb::platform::args({"-sS", "--fail", "--cacert", ca, "-o", dir / "curl.dmg",
                                service.url("/image.dmg")}),
            3600);
        const double theirs = seconds_since(start);
        if (!curl || fs::file_size(dir / "curl.dmg") != size) {
            std::fprintf(stderr, "curl failed: %s\n", curl ? "wrong size" : curl.error().c_str());
            return 1;
        }
        fs::remove(dir / "curl.dmg");

        const double mb = static_cast<double>(size) / 1e6;
        std::printf("round %d: installer %.1f MB/s (%.2f s), curl %.1f MB/s (%.2f s)\n", round + 1,
                    mb / ours, ours, mb / theirs, theirs);
        best_ours = std::max(best_ours, mb / ours);
        best_curl = std::max(best_curl, mb / theirs);
    }
    fs::remove_all(dir);
    std::printf("size: %llu MiB, rounds: %d, progress events per download: %d\n",
                static_cast<unsigned long long>(mib), rounds, events / rounds);
    std::printf("best installer download: %.1f MB/s\n", best_ours);
    std::printf("best curl to disk:       %.1f MB/s\n", best_curl);
    std::printf("ratio (target >= 0.95):  %.3f\n", best_ours / best_curl);
    return 0;
}
