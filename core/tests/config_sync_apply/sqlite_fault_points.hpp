#pragma once

#include <sqlite3.h>

#include "support/fault_sim.hpp"

// SQLite's own file operations as fault points, through a VFS that wraps the default one (the
// way SQLite's own crash tests reach its I/O). Opening, writing, truncating, syncing, deleting,
// unlocking and closing are points, so that a run can also be cut after the commit's last
// write; reads and lock requests are not. A point picked by the fail flavour returns an I/O
// error; syncs are skipped while killing, like the file operations' flushes.
namespace nb::test::sqlite_fault_points {

inline sqlite3_vfs* real = nullptr;
inline sqlite3_vfs shim;

struct File {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline sqlite3_file* inner(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real();
}

inline int close(sqlite3_file* f) {
    const bool failed = fault_here();
    const int result = inner(f)->pMethods->xClose(inner(f));
    return failed ? SQLITE_IOERR_CLOSE : result;
}
inline int read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xRead(inner(f), out, amount, offset);
}
inline int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (fault_here()) return SQLITE_IOERR_WRITE;
    return inner(f)->pMethods->xWrite(inner(f), data, amount, offset);
}
inline int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (fault_here()) return SQLITE_IOERR_TRUNCATE;
    return inner(f)->pMethods->xTruncate(inner(f), size);
}
inline int sync(sqlite3_file* f, int flags) {
    if (fault_here()) return SQLITE_IOERR_FSYNC;
    return killing() ? SQLITE_OK : inner(f)->pMethods->xSync(inner(f), flags);
}
inline int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return inner(f)->pMethods->xFileSize(inner(f), size);
}
inline int lock(sqlite3_file* f, int level) {
    return inner(f)->pMethods->xLock(inner(f), level);
}
inline int unlock(sqlite3_file* f, int level) {
    if (fault_here()) return SQLITE_IOERR_UNLOCK;
    return inner(f)->pMethods->xUnlock(inner(f), level);
}
inline int check_reserved(sqlite3_file* f, int* out) {
    return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
}
inline int file_control(sqlite3_file* f, int op, void* arg) {
    return inner(f)->pMethods->xFileControl(inner(f), op, arg);
}
inline int sector_size(sqlite3_file* f) {
    return inner(f)->pMethods->xSectorSize(inner(f));
}
inline int device_characteristics(sqlite3_file* f) {
    return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
}

// Version 1 methods: no shared memory, so no WAL, which the databases under these tests do not
// use.
inline const sqlite3_io_methods methods = [] {
    sqlite3_io_methods m{};
    m.iVersion = 1;
    m.xClose = close;
    m.xRead = read;
    m.xWrite = write;
    m.xTruncate = truncate;
    m.xSync = sync;
    m.xFileSize = file_size;
    m.xLock = lock;
    m.xUnlock = unlock;
    m.xCheckReservedLock = check_reserved;
    m.xFileControl = file_control;
    m.xSectorSize = sector_size;
    m.xDeviceCharacteristics = device_characteristics;
    return m;
}();

inline int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapper = reinterpret_cast<File*>(file);
    if (fault_here()) {
        wrapper->base.pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    const int result = real->xOpen(real, name, wrapper->real(), flags, out_flags);
    wrapper->base.pMethods = wrapper->real()->pMethods != nullptr ? &methods : nullptr;
    return result;
}
inline int remove(sqlite3_vfs*, const char* name, int sync_directory) {
    if (fault_here()) return SQLITE_IOERR_DELETE;
    return real->xDelete(real, name, killing() ? 0 : sync_directory);
}
inline int access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real->xAccess(real, name, flags, out);
}
inline int full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return real->xFullPathname(real, name, size, out);
}
inline int randomness(sqlite3_vfs*, int size, char* out) {
    return real->xRandomness(real, size, out);
}
inline int sleep(sqlite3_vfs*, int microseconds) {
    return real->xSleep(real, microseconds);
}
inline int current_time(sqlite3_vfs*, double* out) {
    return real->xCurrentTime(real, out);
}
inline int last_error(sqlite3_vfs*, int size, char* out) {
    return real->xGetLastError(real, size, out);
}
inline int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return real->xCurrentTimeInt64(real, out);
}

// Makes the wrapping VFS the default for connections opened from now on (in a forked child, so
// the test process keeps the plain one).
inline void install() {
    real = sqlite3_vfs_find(nullptr);
    shim = sqlite3_vfs{};
    shim.iVersion = 2;
    shim.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    shim.mxPathname = real->mxPathname;
    shim.zName = "fault-points";
    shim.xOpen = open;
    shim.xDelete = remove;
    shim.xAccess = access;
    shim.xFullPathname = full_pathname;
    shim.xRandomness = randomness;
    shim.xSleep = sleep;
    shim.xCurrentTime = current_time;
    shim.xGetLastError = last_error;
    shim.xCurrentTimeInt64 = current_time_int64;
    sqlite3_vfs_register(&shim, 1);
}

}  // namespace nb::test::sqlite_fault_points
