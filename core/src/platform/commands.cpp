#include "platform/commands.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <crt_externs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "common/child_processes.hpp"
#include "common/descriptor.hpp"
#include "common/thread.hpp"
#include "common/utf8.hpp"
#include "platform/text.hpp"

#if !defined(__APPLE__)
extern char** environ;
#endif

namespace nb::platform {

char** process_environment() {
#if defined(__APPLE__)
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

namespace {

// A file in the temporary directory that has no name: either never had one (O_TMPFILE) or
// lost it right after creation, so nothing is left behind whatever happens to this process.
int anonymous_file() {
    const char* dir = std::getenv("TMPDIR");
    std::string directory = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = directory + "/nb-output-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(pattern.c_str());
    return fd;
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actions_ready = false;
    bool attributes_ready = false;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }
};

void reap(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Kills a child that outlived its limit, with whatever it started, and reaps it; both steps
// are best effort. No reap when the ending process has taken the child over.
void kill_and_reap(pid_t pid, ChildSlot& slot) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    if (slot.release()) reap(pid, nullptr);
}

// Whether the child has ended, without reaping it: until it is reaped its pid (and so its
// process group's id) cannot go to another process, so the exit path may still kill the group.
// None when the state cannot be asked for. macOS's waitid also answers for a child that was
// stopped (a debugger, SIGSTOP, a background tool touching the terminal) although only
// WEXITED is asked for, so the answer's code is what tells an end: a stopped tool must run
// into its limit, not into a reap that waits for it without one.
std::optional<bool> has_ended(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid && (info.si_code == CLD_EXITED ||
                                          info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
        if (errno != EINTR) return std::nullopt;
    }
}

// A child that is no longer ours to wait for (something else reaped it) leaves its slot: its pid
// may already belong to another process, which the process's end must not signal.
bool gone_from_slot(ChildSlot& slot) {
    if (errno != ECHILD) return false;
    (void)slot.release();
    return true;
}

// Reaps the tool once it has ended by itself, polling as run does; never ends it. A tool whose
// state cannot be asked for, and one the ending process has taken, stay unreaped in their slot.
void reap_when_ended(pid_t pid, ChildSlot& slot) {
    for (std::size_t looks = 0;; ++looks) {
        const auto ended = has_ended(pid);
        if (!ended) {
            gone_from_slot(slot);
            return;
        }
        if (*ended) break;
        std::this_thread::sleep_for(poll_pause(looks));
    }
    if (slot.release()) reap(pid, nullptr);
}

// A tool that run_leaving_running left running, with its slot, so that the process's end still
// ends it.
class LeftTool final : public LeftRunning {
  public:
    LeftTool(pid_t pid, ChildSlot slot) : pid_(pid), slot_(std::move(slot)) {}

    ~LeftTool() override {
        if (has_ended(pid_) != false) {
            reap_when_ended(pid_, slot_);
            return;
        }
        // Still running: a thread of its own waits for the end, so that whoever let go is not
        // held up. Without a thread the tool stays in its slot, unreaped until the process ends
        // it.
        try {
            auto slot = std::make_shared<ChildSlot>(std::move(slot_));
            Thread([pid = pid_, slot] { reap_when_ended(pid, *slot); }).detach();
        } catch (...) {  // a destructor: nothing may leave it, not even a failed allocation
        }
    }

  private:
    pid_t pid_;
    ChildSlot slot_;
};

}  // namespace

Result<std::string> Commands::run_leaving_running(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::uint64_t limit_seconds,
                                                  std::unique_ptr<LeftRunning>&) const {
    return run(program, arguments, limit_seconds);
}

std::chrono::milliseconds poll_pause(std::size_t looks) {
    // Eight looks a millisecond apart catch the tools that end at once with at most a
    // millisecond lost; then 2, 4, ... 64 ms, and from the fifteenth look on 100 ms.
    constexpr std::size_t quick_looks = 8;
    constexpr std::size_t last_doubling = quick_looks + 6;
    if (looks < quick_looks) return std::chrono::milliseconds(1);
    if (looks > last_doubling) return max_poll_pause;
    return std::min(max_poll_pause,
                    std::chrono::milliseconds(std::int64_t{1} << (looks - quick_looks + 1)));
}

const System& system_commands() {
    static const System instance;
    return instance;
}

std::vector<std::string> args(std::initializer_list<Arg> pieces) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const auto& piece : pieces) out.push_back(piece.value);
    return out;
}

Result<std::string> System::run(const std::string& program,
                                const std::vector<std::string>& arguments,
                                std::uint64_t limit_seconds) const {
    return run_tool(program, arguments, limit_seconds, nullptr);
}

Result<std::string> System::run_leaving_running(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                std::uint64_t limit_seconds,
                                                std::unique_ptr<LeftRunning>& left) const {
    return run_tool(program, arguments, limit_seconds, &left);
}

Result<std::string> System::run_tool(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     std::uint64_t limit_seconds,
                                     std::unique_ptr<LeftRunning>* left) const {
    Descriptor output(anonymous_file());
    if (output.get() < 0) return fail("无法准备 macOS 组件输出。");

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Descriptor child_output(fcntl(output.get(), F_DUPFD_CLOEXEC, 3));
    if (child_output.get() < 0) return fail("无法读取组件输出。");

    SpawnSetup setup;
    if (posix_spawn_file_actions_init(&setup.actions) != 0)
        return fail("无法运行 macOS 安装或检测组件。");
    setup.actions_ready = true;
    if (posix_spawnattr_init(&setup.attributes) != 0)
        return fail("无法运行 macOS 安装或检测组件。");
    setup.attributes_ready = true;
    // The child starts with no blocked signals and the default SIGPIPE action, whatever the
    // launcher's threads have set for themselves.
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&setup.actions, child_output.get(), 1) != 0 ||
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawnattr_setsigmask(&setup.attributes, &empty) != 0 ||
        posix_spawnattr_setsigdefault(&setup.attributes, &defaults) != 0 ||
        // A process group of its own, so that a kill reaches whatever the tool starts too.
        posix_spawnattr_setpgroup(&setup.attributes, 0) != 0 ||
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                        POSIX_SPAWN_SETPGROUP) != 0)
        return fail("无法运行 macOS 安装或检测组件。");

    // Recorded from before its start, so that the launcher ending meanwhile ends it too.
    auto slot = ChildSlot::claim();
    if (!slot) return fail("无法运行 macOS 安装或检测组件。");
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    process_environment()) != 0)
        return fail("无法运行 macOS 安装或检测组件。");
    slot->started(pid);

    // A limit too large for the clock is as good as no limit.
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::time_point::max() - now);
    const auto deadline =
        limit_seconds >= static_cast<std::uint64_t>(room.count())
            ? std::chrono::steady_clock::time_point::max()
            : now + std::chrono::seconds(static_cast<std::int64_t>(limit_seconds));

    for (std::size_t looks = 0;; ++looks) {
        const auto ended = has_ended(pid);
        if (!ended) {
            if (!gone_from_slot(*slot)) kill_and_reap(pid, *slot);
            return fail("macOS 组件状态检测失败。");
        }
        if (*ended) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (left)
                *left = std::make_unique<LeftTool>(pid, std::move(*slot));
            else
                kill_and_reap(pid, *slot);
            return fail(tool_timeout_message);
        }
        std::this_thread::sleep_for(poll_pause(looks));
    }
    // The process is ending and has killed the tool's group; its result no longer matters.
    if (!slot->release()) return fail("macOS 组件状态检测失败。");
    int status = 0;
    reap(pid, &status);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return fail("macOS 组件执行失败（退出码 " + std::to_string(code) + "）。");
    }

    if (lseek(output.get(), 0, SEEK_SET) < 0) return fail("无法读取组件结果。");
    // Read one byte past the cap so that "exactly at the cap" and "over it" differ.
    std::string bytes;
    char chunk[65536];
    while (bytes.size() <= max_output_bytes) {
        const std::size_t want = std::min(sizeof chunk, max_output_bytes + 1 - bytes.size());
        const ssize_t got = read(output.get(), chunk, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("无法读取组件结果。");
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (bytes.size() > max_output_bytes) return fail("macOS 检测结果过大。");
    if (!utf8::valid(bytes)) return fail("macOS 组件返回了无效结果。");
    return bytes;
}

}  // namespace nb::platform
