#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "config_sync/apply.hpp"
#include "config_sync_apply/apply_fixture.hpp"
#include "file_access/file_ops.hpp"

// The apply cut off at many points by SIGKILL, as by a crash or a forced quit: every file must
// be old or new as a whole, the database intact, and the next launch must finish the job.
namespace nb::config_sync {
namespace {

using nb::test::Home;
using nb::test::key_b;
using nb::test::Sql;
using nb::test::valid_policy;
namespace fs = std::filesystem;

// Counts down the file operations of the child process and kills it when it reaches zero,
// before that operation happens. Zero means never.
long countdown = 0;

void tick() {
    if (countdown > 0 && --countdown == 0) ::kill(::getpid(), SIGKILL);
}

// Every file operation of the launcher, counted. A killed process loses nothing that it has
// already written to the page cache, so the flushes to stable storage are skipped to keep the
// many runs fast.
class CountingFileOps : public file_access::SystemFileOps {
  public:
    int lstat(const char* path, struct stat* out) override {
        tick();
        return SystemFileOps::lstat(path, out);
    }
    int stat(const char* path, struct stat* out) override {
        tick();
        return SystemFileOps::stat(path, out);
    }
    int open(const char* path, int flags, mode_t mode) override {
        tick();
        return SystemFileOps::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        tick();
        return SystemFileOps::write(fd, data, size);
    }
    int fsync(int) override {
        tick();
        return 0;
    }
    int close(int fd) override {
        tick();
        return SystemFileOps::close(fd);
    }
    int fchmod(int fd, mode_t mode) override {
        tick();
        return SystemFileOps::fchmod(fd, mode);
    }
    int chmod(const char* path, mode_t mode) override {
        tick();
        return SystemFileOps::chmod(path, mode);
    }
    int mkdir(const char* path, mode_t mode) override {
        tick();
        return SystemFileOps::mkdir(path, mode);
    }
    int rename(const char* from, const char* to) override {
        tick();
        return SystemFileOps::rename(from, to);
    }
    int unlink(const char* path) override {
        tick();
        return SystemFileOps::unlink(path);
    }
};

// SQLite's own file operations, counted the same way through a VFS that wraps the default one
// (the way SQLite's own crash tests reach its I/O). Opening, writing, truncating, syncing and
// deleting, unlocking and closing are counted, so that there are kill points after the commit
// too; syncs are skipped like above.
namespace counting_vfs {

sqlite3_vfs* real = nullptr;
sqlite3_vfs shim;

struct File {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* inner(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real();
}

int close(sqlite3_file* f) {
    tick();
    return inner(f)->pMethods->xClose(inner(f));
}
int read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xRead(inner(f), out, amount, offset);
}
int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    tick();
    return inner(f)->pMethods->xWrite(inner(f), data, amount, offset);
}
int truncate(sqlite3_file* f, sqlite3_int64 size) {
    tick();
    return inner(f)->pMethods->xTruncate(inner(f), size);
}
int sync(sqlite3_file*, int) {
    tick();
    return SQLITE_OK;
}
int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return inner(f)->pMethods->xFileSize(inner(f), size);
}
int lock(sqlite3_file* f, int level) {
    return inner(f)->pMethods->xLock(inner(f), level);
}
int unlock(sqlite3_file* f, int level) {
    tick();
    return inner(f)->pMethods->xUnlock(inner(f), level);
}
int check_reserved(sqlite3_file* f, int* out) {
    return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
}
int file_control(sqlite3_file* f, int op, void* arg) {
    return inner(f)->pMethods->xFileControl(inner(f), op, arg);
}
int sector_size(sqlite3_file* f) {
    return inner(f)->pMethods->xSectorSize(inner(f));
}
int device_characteristics(sqlite3_file* f) {
    return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
}

// Version 1 methods: no shared memory, so no WAL, which the databases here do not use.
const sqlite3_io_methods methods = [] {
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

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    tick();
    auto* wrapper = reinterpret_cast<File*>(file);
    const int result = real->xOpen(real, name, wrapper->real(), flags, out_flags);
    wrapper->base.pMethods = wrapper->real()->pMethods != nullptr ? &methods : nullptr;
    return result;
}
int remove(sqlite3_vfs*, const char* name, int) {
    tick();
    return real->xDelete(real, name, 0);
}
int access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real->xAccess(real, name, flags, out);
}
int full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return real->xFullPathname(real, name, size, out);
}
int randomness(sqlite3_vfs*, int size, char* out) {
    return real->xRandomness(real, size, out);
}
int sleep(sqlite3_vfs*, int microseconds) {
    return real->xSleep(real, microseconds);
}
int current_time(sqlite3_vfs*, double* out) {
    return real->xCurrentTime(real, out);
}
int last_error(sqlite3_vfs*, int size, char* out) {
    return real->xGetLastError(real, size, out);
}
int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return real->xCurrentTimeInt64(real, out);
}

// Makes the counting VFS the default for connections opened from now on.
void install() {
    real = sqlite3_vfs_find(nullptr);
    shim = sqlite3_vfs{};
    shim.iVersion = 2;
    shim.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    shim.mxPathname = real->mxPathname;
    shim.zName = "counting";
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

}  // namespace counting_vfs

enum class Ending { finished, killed, other };

// Runs the apply in a child process that is killed at its n-th file operation (0: never).
Ending apply_in_child(Home& home, long kill_at) {
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        countdown = kill_at;
        CountingFileOps ops;
        file_access::ScopedFileOps scoped(ops);
        counting_vfs::install();
        const bool applied = home.apply(key_b, valid_policy()).has_value();
        ::_exit(applied ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return Ending::other;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ending::finished;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Ending::killed;
    return Ending::other;
}

// Files under home that are none of the targets, the database or the backup directories.
std::vector<std::string> leftovers(const Home& home) {
    std::vector<std::string> found;
    const auto targets = home.targets();
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.is_directory()) continue;
        const fs::path& path = entry.path();
        if (path.string().starts_with(home.backup_root().string())) continue;
        if (path == home.database()) continue;
        if (std::find(targets.begin(), targets.end(), path) != targets.end()) continue;
        found.push_back(fs::relative(path, home.path()).string());
    }
    return found;
}

TEST(ApplyCrash, AKilledApplyLeavesWholeFilesAndHealsOnTheNextLaunch) {
    Home home;
    home.set_up_earlier_use();
    const auto old_contents = home.contents();
    const auto old_rows = home.providers();
    // Each run starts from a copy of this machine, made without syncing.
    nb::test::TempDir pristine;
    fs::copy(home.path(), pristine.path(), fs::copy_options::recursive);
    auto arrange = [&] {
        home.reset();
        fs::copy(pristine.path(), home.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    ASSERT_EQ(apply_in_child(home, 0), Ending::finished);
    const auto new_contents = home.contents();
    const auto new_rows = home.providers();
    ASSERT_NE(new_rows, old_rows);

    int kill_points = 0;
    int committed = 0;
    int mixed = 0;  // some targets new, others still old
    int with_temporary = 0;
    int cold_journal = 0;
    constexpr long limit = 5000;
    long n = 1;
    for (; n < limit; ++n) {
        SCOPED_TRACE("killed at file operation " + std::to_string(n));
        arrange();
        const Ending ending = apply_in_child(home, n);
        if (ending == Ending::finished) break;
        ASSERT_EQ(ending, Ending::killed);
        ++kill_points;

        // Opening the database also rolls back what a cut-off commit left in its journal.
        EXPECT_EQ(Sql(home.database()).value("PRAGMA integrity_check"), "ok");
        const auto contents = home.contents();
        int new_files = 0;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_TRUE(contents[i] == old_contents[i] || contents[i] == new_contents[i])
                << home.targets()[i];
            if (contents[i] == new_contents[i] && contents[i] != old_contents[i]) ++new_files;
        }
        const auto rows = home.providers();
        EXPECT_TRUE(rows == old_rows || rows == new_rows);
        if (rows == new_rows) {
            ++committed;
            EXPECT_EQ(contents, new_contents);  // the commit comes after every file
        }
        if (new_files > 0 && new_files < static_cast<int>(contents.size())) ++mixed;

        // Besides the backup directory, a write cut off leaves its temporary file. A commit
        // cut off before its journal was complete leaves that journal, which SQLite does not
        // play back (its header was never finished, and the database file not yet touched)
        // and which the next write transaction replaces.
        int temporary = 0;
        for (const auto& name : leftovers(home)) {
            if (fs::path(name).filename().string().starts_with(".tmp")) {
                ++temporary;
            } else if (name == ".cc-switch/cc-switch.db-journal") {
                ++cold_journal;
            } else {
                ADD_FAILURE() << "left over: " << name;
            }
        }
        EXPECT_LE(temporary, 1);
        if (temporary > 0) ++with_temporary;

        // The next launch completes the configuration.
        ASSERT_EQ(apply_in_child(home, 0), Ending::finished);
        EXPECT_EQ(home.contents(), new_contents);
        EXPECT_EQ(home.providers(), new_rows);
        EXPECT_EQ(Sql(home.database()).value("PRAGMA integrity_check"), "ok");
        for (const auto& name : leftovers(home))
            EXPECT_TRUE(fs::path(name).filename().string().starts_with(".tmp")) << name;
        if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_LT(n, limit) << "the apply never finished";

    std::cout << "kill points exercised: " << kill_points << " (" << committed
              << " after the commit, " << mixed << " with the targets part old, part new, "
              << with_temporary << " leaving a temporary file, " << cold_journal
              << " leaving an unfinished journal)\n";
    ::testing::Test::RecordProperty("kill_points", kill_points);
    EXPECT_GT(kill_points, 100);
    EXPECT_GT(committed, 0);
    EXPECT_GT(mixed, 0);
    EXPECT_GT(with_temporary, 0);
}

}  // namespace
}  // namespace nb::config_sync
