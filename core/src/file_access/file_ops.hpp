#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "common/descriptor.hpp"

namespace nb::file_access {

// The system calls through which every configuration file is read and replaced, and the
// self-update unpacks and swaps the installed program. Production
// code always goes through `file_ops()`, which is the plain system implementation unless a test
// has installed another one with `ScopedFileOps`; that lets tests make any single step (a write,
// a sync, a rename, ...) fail and check that nothing is left half done.
//
// Every member behaves like the POSIX call of the same name: it returns -1 (or a null result)
// and sets errno on failure.
class FileOps {
  public:
    virtual ~FileOps() = default;

    virtual int lstat(const char* path, struct stat* out) = 0;
    virtual int stat(const char* path, struct stat* out) = 0;
    virtual int fstat(int fd, struct stat* out) = 0;
    virtual int open(const char* path, int flags, mode_t mode) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
    // Flushes the file's data and metadata to stable storage (on macOS through the drive's
    // cache as well, which plain fsync does not do there).
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int chmod(const char* path, mode_t mode) = 0;
    virtual int mkdir(const char* path, mode_t mode) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int unlink(const char* path) = 0;
    virtual int rmdir(const char* path) = 0;
    virtual int symlink(const char* target, const char* path) = 0;
    virtual int link(const char* existing, const char* path) = 0;
    virtual int statvfs(const char* path, struct statvfs* out) = 0;
    // Swaps the two entries in one step, so that each name always leads to one of them and
    // never to nothing (Linux renameat2 with RENAME_EXCHANGE, macOS renamex_np with
    // RENAME_SWAP). Fails without changing anything where the file system cannot do it.
    virtual int exchange(const char* a, const char* b) = 0;
    // Takes or drops an advisory lock on the open file. Some volumes refuse it (macOS's SMB
    // client refuses it on a folder), which is why it goes through here: tests can refuse it
    // as they do.
    virtual int flock(int fd, int operation) = 0;
};

// The real calls.
class SystemFileOps : public FileOps {
  public:
    int lstat(const char* path, struct stat* out) override;
    int stat(const char* path, struct stat* out) override;
    int fstat(int fd, struct stat* out) override;
    int open(const char* path, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* data, std::size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int fchmod(int fd, mode_t mode) override;
    int chmod(const char* path, mode_t mode) override;
    int mkdir(const char* path, mode_t mode) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int rmdir(const char* path) override;
    int symlink(const char* target, const char* path) override;
    int link(const char* existing, const char* path) override;
    int statvfs(const char* path, struct statvfs* out) override;
    int exchange(const char* a, const char* b) override;
    int flock(int fd, int operation) override;
};

// The implementation in use: the system one unless a test replaced it.
FileOps& file_ops();

// Writes all of `bytes` through file_ops(), so that a fault test can fail any one write.
inline bool write_all(int fd, std::string_view bytes) {
    return nb::write_all(fd, bytes, [](int to, const void* data, std::size_t size) {
        return file_ops().write(to, data, size);
    });
}

// An owner for a descriptor opened through file_ops(), which it is closed through as well.
inline Descriptor owned_descriptor(int fd) {
    return Descriptor(fd, [](int open_fd) { return file_ops().close(open_fd); });
}

// Installs a replacement for its lifetime and puts the previous one back afterwards. Meant for
// tests, which install it before starting the work under test and keep it alive until that work
// has finished.
class ScopedFileOps {
  public:
    explicit ScopedFileOps(FileOps& replacement);
    ~ScopedFileOps();
    ScopedFileOps(const ScopedFileOps&) = delete;
    ScopedFileOps& operator=(const ScopedFileOps&) = delete;

  private:
    FileOps* previous_;
};

}  // namespace nb::file_access
