// Downloads one image from the local HTTPS service through the installer's download step
// (128 KiB writes, SHA-256 on the fly, data sync at the end) and, in the same run, the same
// image with two peers: curl writing the file alone, and curl writing it while the same bytes
// are hashed with SHA-256 (`curl ... | tee file | sha256sum`), the peer that does the same work.
// Each figure is the throughput and the CPU seconds spent per GiB by the downloading side (the
// installer's thread; curl, tee and sha256sum together), since on a machine with few cores the
// loopback throughput alone mostly measures who gets the cores.
//
//   install-download-bench [size in MiB, default 1024] [rounds, default 2] [directory]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <time.h>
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

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// User and system time of the waited-for child processes and all they waited for.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figure {
    const char* name;
    double best_mb_s = 0;
    double cpu_s_per_gib = 0;  // of the round with the best throughput
};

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
    Figure figures[] = {{"installer download (write + SHA-256 + sync)"},
                        {"curl to a file"},
                        {"curl | tee file | sha256sum"}};
    const double gib = static_cast<double>(size) / (1024.0 * 1024.0 * 1024.0);
    const double mb = static_cast<double>(size) / 1e6;
    const std::string url = service.url("/image.dmg");
    const std::string file = (dir / "curl.dmg").string();
    int events = 0;
    auto record = [&](Figure& figure, double seconds, double cpu) {
        if (mb / seconds > figure.best_mb_s) {
            figure.best_mb_s = mb / seconds;
            figure.cpu_s_per_gib = cpu / gib;
        }
        std::printf("  %-45s %8.1f MB/s  %6.2f s  %6.2f CPU s/GiB\n", figure.name, mb / seconds,
                    seconds, cpu / gib);
    };
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d:\n", round + 1);
        auto start = Clock::now();
        double cpu = thread_cpu_seconds();
        auto image = nb::platform::download_image(settings, dir, "Codex",
                                                  [&](std::optional<std::uint8_t>) { ++events; });
        cpu = thread_cpu_seconds() - cpu;
        const double ours = seconds_since(start);
        if (!image || image->size != size) {
            std::fprintf(stderr, "installer download failed: %s\n",
                         image ? "wrong size" : image.error().c_str());
            return 1;
        }
        fs::remove(image->file);
        record(figures[0], ours, cpu);

        const std::string peers[] = {
            "curl -sS --fail --cacert '" + ca + "' -o '" + file + "' '" + url + "'",
            "set -o pipefail; curl -sS --fail --cacert '" + ca + "' '" + url + "' | tee '" + file +
                "' | sha256sum >/dev/null",
        };
        for (int peer = 0; peer < 2; ++peer) {
            start = Clock::now();
            cpu = children_cpu_seconds();
            auto ran = nb::platform::System().run("/bin/bash", {"-c", peers[peer]}, 3600);
            cpu = children_cpu_seconds() - cpu;
            const double theirs = seconds_since(start);
            std::error_code ec;
            if (!ran || fs::file_size(file, ec) != size) {
                std::fprintf(stderr, "%s failed: %s\n", figures[peer + 1].name,
                             ran ? "wrong size" : ran.error().c_str());
                return 1;
            }
            fs::remove(file);
            record(figures[peer + 1], theirs, cpu);
        }
    }
    fs::remove_all(dir);
    std::printf("size: %llu MiB, rounds: %d, progress events per download: %d\n",
                static_cast<unsigned long long>(mib), rounds, events / rounds);
    for (const auto& figure : figures)
        std::printf("best %-45s %8.1f MB/s, %.2f CPU s/GiB\n", figure.name, figure.best_mb_s,
                    figure.cpu_s_per_gib);
    std::printf("ratio to curl | tee | sha256sum (target >= 0.95): %.3f throughput, %.2f CPU\n",
                figures[0].best_mb_s / figures[2].best_mb_s,
                figures[0].cpu_s_per_gib / figures[2].cpu_s_per_gib);
    std::printf("ratio to curl alone: %.3f throughput\n",
                figures[0].best_mb_s / figures[1].best_mb_s);
    return 0;
}
