#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "file_access/file_ops.hpp"

namespace nb::test {

enum class FileCall {
    lstat,
    stat,
    fstat,
    open,
    read,
    write,
    fsync,
    close,
    fchmod,
    chmod,
    mkdir,
    rename,
    unlink,
    rmdir,
    symlink,
    link,
    statvfs,
    exchange,
    flock
};

// File operations that do the real thing, except for the calls a test asks to fail. A rule
// names a kind of call, optionally a text that the path must contain (for calls on a
// descriptor: the path it was opened with; for rename and exchange: the second path), and which
// matching call fails (1 = the first, 0 = every one). Install it with file_access::ScopedFileOps.
class FaultyFileOps : public file_access::SystemFileOps {
  public:
    void fail(FileCall call, int nth = 1, std::string path_part = {}, int error = EIO) {
        std::lock_guard lock(mutex_);
        rules_.push_back({call, nth, std::move(path_part), error, 0});
    }
    // How many calls of this kind were made, failed ones included.
    int count(FileCall call) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(call);
        return it == counts_.end() ? 0 : it->second;
    }

    int lstat(const char* path, struct stat* out) override {
        return check(FileCall::lstat, path) ? SystemFileOps::lstat(path, out) : -1;
    }
    int stat(const char* path, struct stat* out) override {
        return check(FileCall::stat, path) ? SystemFileOps::stat(path, out) : -1;
    }
    int fstat(int fd, struct stat* out) override {
        return check(FileCall::fstat, path_of(fd)) ? SystemFileOps::fstat(fd, out) : -1;
    }
    int open(const char* path, int flags, mode_t mode) override {
        if (!check(FileCall::open, path)) return -1;
        int fd = SystemFileOps::open(path, flags, mode);
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            paths_[fd] = path;
        }
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        return check(FileCall::read, path_of(fd)) ? SystemFileOps::read(fd, buffer, size) : -1;
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        return check(FileCall::write, path_of(fd)) ? SystemFileOps::write(fd, data, size) : -1;
    }
    int fsync(int fd) override {
        return check(FileCall::fsync, path_of(fd)) ? SystemFileOps::fsync(fd) : -1;
    }
    int close(int fd) override {
        bool ok = check(FileCall::close, path_of(fd));
        {
            std::lock_guard lock(mutex_);
            paths_.erase(fd);
        }
        // A failed close still releases the descriptor, as the real call does.
        int result = SystemFileOps::close(fd);
        if (!ok) {
            errno = failed_errno_;
            return -1;
        }
        return result;
    }
    int fchmod(int fd, mode_t mode) override {
        return check(FileCall::fchmod, path_of(fd)) ? SystemFileOps::fchmod(fd, mode) : -1;
    }
    int chmod(const char* path, mode_t mode) override {
        return check(FileCall::chmod, path) ? SystemFileOps::chmod(path, mode) : -1;
    }
    int mkdir(const char* path, mode_t mode) override {
        return check(FileCall::mkdir, path) ? SystemFileOps::mkdir(path, mode) : -1;
    }
    int rename(const char* from, const char* to) override {
        return check(FileCall::rename, to) ? SystemFileOps::rename(from, to) : -1;
    }
    int unlink(const char* path) override {
        return check(FileCall::unlink, path) ? SystemFileOps::unlink(path) : -1;
    }
    int rmdir(const char* path) override {
        return check(FileCall::rmdir, path) ? SystemFileOps::rmdir(path) : -1;
    }
    int symlink(const char* target, const char* path) override {
        return check(FileCall::symlink, path) ? SystemFileOps::symlink(target, path) : -1;
    }
    int link(const char* existing, const char* path) override {
        return check(FileCall::link, path) ? SystemFileOps::link(existing, path) : -1;
    }
    int statvfs(const char* path, struct statvfs* out) override {
        return check(FileCall::statvfs, path) ? SystemFileOps::statvfs(path, out) : -1;
    }
    int exchange(const char* a, const char* b) override {
        return check(FileCall::exchange, b) ? SystemFileOps::exchange(a, b) : -1;
    }
    int flock(int fd, int operation) override {
        return check(FileCall::flock, path_of(fd)) ? SystemFileOps::flock(fd, operation) : -1;
    }

  private:
    struct Rule {
        FileCall call;
        int nth;
        std::string path_part;
        int error;
        int seen;
    };

    std::string path_of(int fd) {
        std::lock_guard lock(mutex_);
        auto it = paths_.find(fd);
        return it == paths_.end() ? std::string() : it->second;
    }

    // False (with errno set) when a rule makes this call fail.
    bool check(FileCall call, std::string_view path) {
        std::lock_guard lock(mutex_);
        ++counts_[call];
        for (auto& rule : rules_) {
            if (rule.call != call) continue;
            if (!rule.path_part.empty() && path.find(rule.path_part) == std::string_view::npos)
                continue;
            ++rule.seen;
            if (rule.nth == 0 || rule.seen == rule.nth) {
                failed_errno_ = rule.error;
                errno = rule.error;
                return false;
            }
        }
        return true;
    }

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::map<FileCall, int> counts_;
    std::map<int, std::string> paths_;
    int failed_errno_ = EIO;
};

// The real calls on a machine where one volume keeps no advisory locks, as macOS's SMB client
// keeps none on a folder: every lock on something at or below `root` is refused with ENOTSUP
// (errno 45 on a Mac, what a network home's ~/Applications answers), by whichever way its
// descriptor was opened: the path of the descriptor decides (/proc on Linux, F_GETPATH on a Mac).
class LocklessVolume : public file_access::SystemFileOps {
  public:
    explicit LocklessVolume(const std::filesystem::path& root)
        : root_(std::filesystem::weakly_canonical(root)) {}
    int flock(int fd, int operation) override {
        if (below_root(fd)) {
            errno = ENOTSUP;
            return -1;
        }
        return SystemFileOps::flock(fd, operation);
    }

  private:
    bool below_root(int fd) const {
        char target[4096] = {};
#if defined(__APPLE__)
        if (::fcntl(fd, F_GETPATH, target) != 0) return false;
        const std::filesystem::path path(target);
#else
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size <= 0) return false;
        const std::filesystem::path path(std::string(target, static_cast<std::size_t>(size)));
#endif
        auto [end, _] = std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
        return end == root_.end();
    }

    std::filesystem::path root_;
};

}  // namespace nb::test
