// One process scan (running_pids for Codex) as the launch sequence and the readiness wait make
// it, over 300 stand-in processes that run from application bundles the way a Mac's do: Codex
// and its nested helper bundle, CC Switch, forty other applications with a few processes each,
// and processes outside any bundle. The processes are real (copies of /bin/sleep inside the
// bundles), so the machine's own process list is read; the bundle identity check reads each
// bundle's Info.plist through the stand-in tools, and every tool run also starts one real
// short process, as the tool would on a Mac, so the figures include what tool runs cost.
//
// Prints the median, fastest and slowest of the scans, the tool runs per scan, how many bundle
// looks the same listing needs without the per-scan cache, the scan when no tool is run (each
// Info.plist read in-process), the process list alone, and the time the runner takes for a
// tool that ends at once.
//
//   bench_process_scan [scans, default 15]
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dev/stand_in_tools.hpp"
#include "platform/processes.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nb::platform::ProcessRecord;

constexpr int process_count = 300;
constexpr int other_apps = 40;
constexpr int processes_per_app = 4;
constexpr int codex_helpers = 6;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Counts the runs and charges each with one real process start, then lets the stand-ins
// answer.
class CountingTools final : public nb::platform::Commands {
  public:
    nb::Result<std::string> run(const std::string& program,
                                const std::vector<std::string>& arguments,
                                std::uint64_t limit_seconds) const override {
        ++runs;
        (void)nb::platform::system_commands().run("/bin/true", {}, 10);
        return tools.run(program, arguments, limit_seconds);
    }
    nb::dev::StandInTools tools;
    mutable std::atomic<long> runs{0};
};

// The stand-in processes, all in one process group so that one signal ends them.
class Herd {
  public:
    ~Herd() {
        if (group_ > 0) ::kill(-group_, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    bool start(const fs::path& executable) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, group_);
        std::string program = executable.string();
        std::string seconds = "600";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv,
                                      nb::platform::process_environment());
        posix_spawnattr_destroy(&attributes);
        if (error != 0) return false;
        if (group_ == 0) group_ = pid;
        pids_.push_back(pid);
        expected_.push_back({pid, static_cast<std::uint32_t>(::geteuid()), executable});
        return true;
    }
    const std::vector<ProcessRecord>& expected() const { return expected_; }

  private:
    pid_t group_ = 0;
    std::vector<pid_t> pids_;
    std::vector<ProcessRecord> expected_;
};

fs::path program_in(const fs::path& bundle, const std::string& name) {
    const fs::path executable = bundle / "Contents/MacOS" / name;
    fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
    return executable;
}

}  // namespace

int main(int argc, char** argv) {
    const int scans = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string pattern = (fs::temp_directory_path() / "nb-process-scan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = fs::canonical(pattern);
    struct Cleanup {
        fs::path root;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } cleanup{root};

    const fs::path apps = root / "Applications";
    std::vector<fs::path> executables;
    nb::dev::make_bundle(apps / "ChatGPT.app", nb::dev::genuine_codex());
    executables.push_back(program_in(apps / "ChatGPT.app", "ChatGPT"));
    const fs::path helper = apps / "ChatGPT.app/Contents/Frameworks/Codex Helper.app";
    nb::dev::make_bundle(helper, {.identifier = "com.openai.codex.helper", .executable = "Helper"});
    const fs::path helper_program = program_in(helper, "Helper");
    for (int i = 0; i < codex_helpers; ++i) executables.push_back(helper_program);
    nb::dev::make_bundle(apps / "CC Switch.app", nb::dev::genuine_switch());
    executables.push_back(program_in(apps / "CC Switch.app", "CC Switch"));
    for (int app = 0; app < other_apps; ++app) {
        const fs::path bundle = apps / ("App " + std::to_string(app) + ".app");
        nb::dev::make_bundle(bundle, {.identifier = "com.example.app" + std::to_string(app)});
        const fs::path program = program_in(bundle, "main");
        for (int i = 0; i < processes_per_app; ++i) executables.push_back(program);
    }
    fs::create_directories(root / "bin");
    const fs::path loose = root / "bin/daemon";
    fs::copy_file("/bin/sleep", loose);
    while (executables.size() < static_cast<std::size_t>(process_count))
        executables.push_back(loose);

    Herd herd;
    for (const auto& executable : executables) {
        if (!herd.start(executable)) {
            std::fprintf(stderr, "cannot start %s\n", executable.c_str());
            return 1;
        }
    }
    // Each stand-in shows its own executable once it has replaced the copy of this program.
    for (int attempt = 0;; ++attempt) {
        auto listed = nb::platform::list_processes();
        if (!listed) {
            std::fprintf(stderr, "%s\n", listed.error().c_str());
            return 1;
        }
        const std::set<std::pair<std::int32_t, std::string>> seen = [&] {
            std::set<std::pair<std::int32_t, std::string>> out;
            for (const auto& p : *listed) out.insert({p.pid, p.executable});
            return out;
        }();
        const bool all = std::all_of(herd.expected().begin(), herd.expected().end(),
                                     [&](const ProcessRecord& p) {
                                         return seen.count({p.pid, p.executable}) > 0;
                                     });
        if (all) break;
        if (attempt == 1000) {
            std::fprintf(stderr, "the stand-in processes did not all start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    CountingTools tools;
    nb::platform::Environment env;
    env.runner = &tools;

    std::vector<double> scan_ms;
    std::vector<double> list_ms;
    std::size_t found = 0;
    std::size_t listed = 0;
    for (int i = 0; i < scans; ++i) {
        auto start = Clock::now();
        auto all = nb::platform::list_processes();
        list_ms.push_back(ms_since(start));
        if (all) listed = all->size();
        start = Clock::now();
        auto pids = nb::platform::running_pids(nb::platform::AppKind::Desktop, env);
        scan_ms.push_back(ms_since(start));
        if (!pids) {
            std::fprintf(stderr, "%s\n", pids.error().c_str());
            return 1;
        }
        found = pids->size();
    }
    const double runs_per_scan = static_cast<double>(tools.runs) / scans;

    // The same scans with each Info.plist read in this process instead of by a tool.
    nb::dev::StandInTools in_process;
    env.runner = &in_process;
    std::vector<double> uncharged_ms;
    for (int i = 0; i < scans; ++i) {
        const auto start = Clock::now();
        (void)nb::platform::running_pids(nb::platform::AppKind::Desktop, env);
        uncharged_ms.push_back(ms_since(start));
    }

    // What the same listing costs when every process looks at its bundles afresh.
    long uncached = 0;
    const auto me = static_cast<std::uint32_t>(::geteuid());
    for (const auto& process : herd.expected()) {
        const ProcessRecord one[] = {process};
        (void)nb::platform::pids_in_bundles(
            one, me, nb::platform::properties(nb::platform::AppKind::Desktop).bundle_names, {},
            [&](const fs::path&) {
                ++uncached;
                return false;
            });
    }

    std::vector<double> tool_ms;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        (void)nb::platform::system_commands().run("/bin/true", {}, 10);
        tool_ms.push_back(ms_since(start));
    }

    std::printf(
        "scan: %d stand-in processes (%zu processes on the machine), %d scans: median %.1f ms, "
        "fastest %.1f ms, slowest %.1f ms (target: well under 1000 ms); %zu Codex pids found\n",
        process_count, listed, scans, median(scan_ms),
        *std::min_element(scan_ms.begin(), scan_ms.end()),
        *std::max_element(scan_ms.begin(), scan_ms.end()), found);
    std::printf(
        "scan: %.1f tool runs per scan (one per bundle at most; %d bundles hold the "
        "stand-ins); without the per-scan cache the same listing needs %ld bundle looks\n",
        runs_per_scan, other_apps + 3, uncached);
    std::printf("scan with the Info.plist reads in-process (no tool run): median %.1f ms\n",
                median(uncharged_ms));
    std::printf("process list alone: median %.2f ms\n", median(list_ms));
    std::printf("runner, a tool that ends at once (/bin/true): median %.1f ms, slowest %.1f ms\n",
                median(tool_ms), *std::max_element(tool_ms.begin(), tool_ms.end()));
    return 0;
}
