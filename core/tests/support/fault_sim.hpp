#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "file_access/faulty_file_ops.hpp"
#include "file_access/file_ops.hpp"

// Fault simulation shared by every test that must show "all old or all new, and the next run
// heals": prepare a fresh state, run the act with a fault armed at point n, check the state;
// then again with n + 1, until a run completes without ever reaching point n.
//
// A fault point is one call into a seam that the act goes through: a file operation (through
// `FaultPointFileOps`), an SQLite I/O call, a tool started by a scripted runner, ... Each seam
// asks `fault_here()` before doing the real work. Two flavours:
//
//   fail_at_each_point   the n-th call fails (the seam returns its error), in this process;
//   kill_at_each_point   the process is SIGKILLed just before the n-th call: the act runs in a
//                        forked child, the parent checks what the kill left on disk.
//
// Points are counted process-wide (and across threads), so seams that are plain C callbacks
// can take part too.
namespace nb::test {

namespace fault_detail {

enum class Mode { off, fail, kill };

inline std::atomic<Mode> mode{Mode::off};
inline std::atomic<long> armed{0};
inline std::atomic<long> seen{0};
inline std::atomic<bool> fired{false};
inline std::atomic<bool> in_child{false};

inline void arm(Mode how, long point) {
    seen = 0;
    fired = false;
    armed = point;
    mode = how;
}

// Disarms and tells whether the armed point was reached.
inline bool disarm() {
    mode = Mode::off;
    return fired.load();
}

}  // namespace fault_detail

// Called by a seam before each call that counts as a fault point. True when this call must
// fail; in the kill flavour the process dies here instead of returning.
inline bool fault_here() {
    using fault_detail::Mode;
    const Mode how = fault_detail::mode.load();
    if (how == Mode::off) return false;
    if (fault_detail::seen.fetch_add(1) + 1 != fault_detail::armed.load()) return false;
    fault_detail::fired = true;
    if (how == Mode::kill) ::kill(::getpid(), SIGKILL);
    return true;
}

// True in a child of the kill flavour (killed or not), so that seams can skip work whose loss a
// kill cannot show and that would only slow the many runs down: flushing to stable storage (a
// killed process keeps what it wrote to the page cache).
inline bool killing() {
    return fault_detail::in_child.load();
}

// The real file operations, each counted as a fault point when its kind is selected (all kinds
// when none is named). A call that `fault_here()` picks fails with EIO. Install it with
// file_access::ScopedFileOps, or use `FileFaults`.
class FaultPointFileOps : public file_access::SystemFileOps {
  public:
    FaultPointFileOps() = default;
    explicit FaultPointFileOps(std::initializer_list<FileCall> kinds) : kinds_(kinds) {}

    int lstat(const char* p, struct stat* out) override {
        return hit(FileCall::lstat) ? -1 : SystemFileOps::lstat(p, out);
    }
    int stat(const char* p, struct stat* out) override {
        return hit(FileCall::stat) ? -1 : SystemFileOps::stat(p, out);
    }
    int fstat(int fd, struct stat* out) override {
        return hit(FileCall::fstat) ? -1 : SystemFileOps::fstat(fd, out);
    }
    int open(const char* p, int flags, mode_t mode) override {
        return hit(FileCall::open) ? -1 : SystemFileOps::open(p, flags, mode);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        return hit(FileCall::read) ? -1 : SystemFileOps::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        return hit(FileCall::write) ? -1 : SystemFileOps::write(fd, data, size);
    }
    int fsync(int fd) override {
        if (hit(FileCall::fsync)) return -1;
        return killing() ? 0 : SystemFileOps::fsync(fd);
    }
    int close(int fd) override {
        // A failed close still releases the descriptor, as the real call does.
        const bool failed = hit(FileCall::close);
        const int result = SystemFileOps::close(fd);
        if (failed) errno = EIO;
        return failed ? -1 : result;
    }
    int fchmod(int fd, mode_t mode) override {
        return hit(FileCall::fchmod) ? -1 : SystemFileOps::fchmod(fd, mode);
    }
    int chmod(const char* p, mode_t mode) override {
        return hit(FileCall::chmod) ? -1 : SystemFileOps::chmod(p, mode);
    }
    int mkdir(const char* p, mode_t mode) override {
        return hit(FileCall::mkdir) ? -1 : SystemFileOps::mkdir(p, mode);
    }
    int rename(const char* from, const char* to) override {
        return hit(FileCall::rename) ? -1 : SystemFileOps::rename(from, to);
    }
    int unlink(const char* p) override {
        return hit(FileCall::unlink) ? -1 : SystemFileOps::unlink(p);
    }
    int rmdir(const char* p) override {
        return hit(FileCall::rmdir) ? -1 : SystemFileOps::rmdir(p);
    }
    int symlink(const char* target, const char* p) override {
        return hit(FileCall::symlink) ? -1 : SystemFileOps::symlink(target, p);
    }
    int link(const char* existing, const char* p) override {
        return hit(FileCall::link) ? -1 : SystemFileOps::link(existing, p);
    }
    int statvfs(const char* p, struct statvfs* out) override {
        return hit(FileCall::statvfs) ? -1 : SystemFileOps::statvfs(p, out);
    }
    int exchange(const char* a, const char* b) override {
        return hit(FileCall::exchange) ? -1 : SystemFileOps::exchange(a, b);
    }

  private:
    bool hit(FileCall call) {
        if (!kinds_.empty() && !kinds_.contains(call)) return false;
        if (!fault_here()) return false;
        errno = EIO;
        return true;
    }

    std::set<FileCall> kinds_;
};

// Routes the file operations through fault points for the owner's lifetime.
class FileFaults {
  public:
    FileFaults() : scoped_(ops_) {}
    explicit FileFaults(std::initializer_list<FileCall> kinds) : ops_(kinds), scoped_(ops_) {}

  private:
    FaultPointFileOps ops_;
    file_access::ScopedFileOps scoped_;
};

// Runs prepare(), then act() with the n-th fault point failing, then check(n, result) with what
// act() returned, for n = 1, 2, ... until a run of act() no longer reaches point n; that last
// run is not checked (it is the plain run). act() must route its seams through fault points.
// Returns how many points were exercised.
template <typename Prepare, typename Act, typename Check>
long fail_at_each_point(Prepare&& prepare, Act&& act, Check&& check, long limit = 100000) {
    for (long n = 1; n <= limit; ++n) {
        SCOPED_TRACE("fault at point " + std::to_string(n));
        prepare();
        fault_detail::arm(fault_detail::Mode::fail, n);
        auto result = act();
        if (!fault_detail::disarm()) return n - 1;
        check(n, result);
        if (::testing::Test::HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the act still reached a fault point after " << limit << " runs";
    return limit;
}

// How a child run of the kill flavour ended.
enum class ChildEnd { succeeded, failed, killed, other };

// Runs act() in a forked child with fault points armed at `point` in the kill flavour (0: none
// armed) and returns how the child ended. act() returns whether it succeeded.
template <typename Act>
ChildEnd run_in_child(Act&& act, long point) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        fault_detail::in_child = true;
        if (point > 0) fault_detail::arm(fault_detail::Mode::kill, point);
        const bool ok = act();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return ChildEnd::other;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? ChildEnd::succeeded : ChildEnd::failed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::killed;
    return ChildEnd::other;
}

// Runs prepare(), then act() in a child killed just before its n-th fault point, then check(n)
// in this process, for n = 1, 2, ... until the child completes without reaching point n; that
// child must have succeeded. Returns how many kill points were exercised.
template <typename Prepare, typename Act, typename Check>
long kill_at_each_point(Prepare&& prepare, Act&& act, Check&& check, long limit = 100000) {
    for (long n = 1; n <= limit; ++n) {
        SCOPED_TRACE("killed at point " + std::to_string(n));
        prepare();
        const ChildEnd end = run_in_child(act, n);
        if (end == ChildEnd::succeeded) return n - 1;
        if (end != ChildEnd::killed) {
            ADD_FAILURE() << "the child " << (end == ChildEnd::failed ? "failed" : "crashed")
                          << " without being killed";
            return n;
        }
        check(n);
        if (::testing::Test::HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the act still reached a kill point after " << limit << " runs";
    return limit;
}

}  // namespace nb::test
