#include "dev/sandbox.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace nb::dev {
namespace {

namespace fs = std::filesystem;

fs::path program_of(const fs::path& root) {
    return root / "bin" / "nb-dev-codex";
}

// The pid of a registry entry still names the stand-in program: a process that died without
// removing its entry, and a later process that got its number, do not count.
bool alive(const fs::path& run, pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    const auto expected = fs::weakly_canonical(program_of(run.parent_path()), ec);
    return !exe.empty() && exe == expected;
}

std::vector<std::pair<pid_t, fs::path>> live_entries(const fs::path& run, const char* folder) {
    std::vector<std::pair<pid_t, fs::path>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(run / folder, ec)) {
        char* end = nullptr;
        const std::string name = entry.path().filename().string();
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0' || pid <= 0) continue;
        if (alive(run, static_cast<pid_t>(pid)))
            out.emplace_back(static_cast<pid_t>(pid), entry.path());
    }
    return out;
}

bool inside(const fs::path& path, const fs::path& root) {
    const auto relative = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(root));
    return !relative.empty() && *relative.begin() != "..";
}

// A stuck hdiutil, for the tests: while <run>/hold-hdiutil exists the call does not come back,
// and <run>/hdiutil-held says that one is waiting. Only the test that made the file ends the
// hold, by removing it; the launcher's end ends it too.
void hold_while_asked(const fs::path& run) {
    const fs::path hold = run / "hold-hdiutil";
    std::error_code ec;
    if (!fs::exists(hold, ec)) return;
    const fs::path held = run / "hdiutil-held";
    std::ofstream(held).close();
    while (fs::exists(hold, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::remove(held, ec);
}

}  // namespace

Sandbox::Sandbox(fs::path root) : root_(std::move(root)) {
    const fs::path run = root_ / "run";
    const fs::path program = program_of(root_);
    // A sandboxed launcher that is killed leaves its attached images to the next one, as on a
    // Mac.
    std::error_code ec;
    fs::create_directories(run, ec);
    tools_.keep_attachments_in(run / "attached-images");
    tools_.set_hook([run, program](const ToolCall& call) -> std::optional<Result<std::string>> {
        if (call.program == "/usr/bin/hdiutil" && !call.args.empty() && call.args[0] == "info")
            hold_while_asked(run);
        // An app that names no program to start is refused as the stand-in `open` refuses it.
        if (call.program == "/usr/bin/open" && call.args.size() == 3 && call.args[0] == "-a" &&
            bundle_executable(call.args[1])) {
            if (auto started = start_stand_in(program, call.args[1], run, call.args[2]); !started)
                return Result<std::string>(fail(started.error()));
            return Result<std::string>(std::string());
        }
        return std::nullopt;
    });
}

platform::Environment Sandbox::environment() const {
    platform::Environment env;
    env.runner = &tools_;
    const fs::path run = root_ / "run";
    env.windows = [run] { return stand_in_windows(run); };
    env.processes = [run] {
        return Result<std::vector<platform::ProcessRecord>>(stand_in_processes(run));
    };
    env.system_applications = root_ / "Applications";
    const fs::path home = root_ / "home";
    env.home = [home] { return Result<fs::path>(home); };
    env.temp_dir = root_ / "tmp";
    return env;
}

Result<std::unique_ptr<Sandbox>> sandbox_from_environment() {
    const char* root = std::getenv(sandbox_variable);
    if (root == nullptr || *root == '\0') return std::unique_ptr<Sandbox>();
    const fs::path sandbox = fs::absolute(root);
    for (const char* variable : {"HOME", "CODEX_HOME"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr && std::string(variable) == "CODEX_HOME") continue;
        if (value == nullptr || !inside(value, sandbox))
            return fail(std::string("the development sandbox ") + sandbox.string() + " needs " +
                        variable + " inside it");
    }
    return std::make_unique<Sandbox>(sandbox);
}

std::vector<platform::ProcessRecord> stand_in_processes(const fs::path& run) {
    std::vector<platform::ProcessRecord> processes;
    for (const auto& [pid, entry] : live_entries(run, "processes")) {
        std::ifstream in(entry, std::ios::binary);
        std::string executable((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        processes.push_back({static_cast<std::int32_t>(pid),
                             static_cast<std::uint32_t>(::geteuid()), std::move(executable)});
    }
    return processes;
}

Result<std::vector<platform::WindowInfo>> stand_in_windows(const fs::path& run) {
    std::vector<platform::WindowInfo> windows;
    for (const auto& [pid, entry] : live_entries(run, "windows"))
        windows.push_back({static_cast<std::int32_t>(pid), 0});
    return windows;
}

Status start_stand_in(const fs::path& program, const fs::path& bundle, const fs::path& run,
                      const std::string& url) {
    if (::access(program.c_str(), X_OK) != 0)
        return fail("the stand-in program " + program.string() + " is missing");
    std::string args[] = {program.string(), bundle.string(), run.string(), url};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    // Two forks and a new session: the stand-in is nobody's child here, so it is neither left
    // a zombie while the launcher runs nor ended when the launcher quits.
    const pid_t child = ::fork();
    if (child < 0) return fail("cannot start the stand-in program");
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {};
}

}  // namespace nb::dev
