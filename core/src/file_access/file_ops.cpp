#include "file_access/file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace nb::file_access {

int SystemFileOps::lstat(const char* path, struct stat* out) {
    return ::lstat(path, out);
}
int SystemFileOps::stat(const char* path, struct stat* out) {
    return ::stat(path, out);
}
int SystemFileOps::fstat(int fd, struct stat* out) {
    return ::fstat(fd, out);
}
int SystemFileOps::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t SystemFileOps::read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
ssize_t SystemFileOps::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int SystemFileOps::fsync(int fd) {
#ifdef F_FULLFSYNC
    // fsync on macOS stops at the drive's write cache; F_FULLFSYNC goes all the way. Some file
    // systems (network shares) do not support it, and then fsync is the best there is.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return ::fsync(fd);
}
int SystemFileOps::close(int fd) {
    return ::close(fd);
}
int SystemFileOps::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int SystemFileOps::chmod(const char* path, mode_t mode) {
    return ::chmod(path, mode);
}
int SystemFileOps::mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
int SystemFileOps::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int SystemFileOps::unlink(const char* path) {
    return ::unlink(path);
}
int SystemFileOps::rmdir(const char* path) {
    return ::rmdir(path);
}
int SystemFileOps::symlink(const char* target, const char* path) {
    return ::symlink(target, path);
}
int SystemFileOps::link(const char* existing, const char* path) {
    return ::link(existing, path);
}
int SystemFileOps::statvfs(const char* path, struct statvfs* out) {
    return ::statvfs(path, out);
}
int SystemFileOps::exchange(const char* a, const char* b) {
#if defined(__APPLE__)
    return ::renamex_np(a, b, RENAME_SWAP);
#else
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#endif
}
int SystemFileOps::flock(int fd, int operation) {
    return ::flock(fd, operation);
}

namespace {

SystemFileOps system_ops;
std::atomic<FileOps*> current{&system_ops};

}  // namespace

FileOps& file_ops() {
    return *current.load(std::memory_order_acquire);
}

ScopedFileOps::ScopedFileOps(FileOps& replacement)
    : previous_(current.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedFileOps::~ScopedFileOps() {
    current.store(previous_, std::memory_order_release);
}

}  // namespace nb::file_access
