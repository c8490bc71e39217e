// How a working folder is made and locked, and what a sweep then makes of it, on a volume that
// keeps locks and on one that keeps none (a network home's ~/Applications on SMB).
#include "file_access/working_folders.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "common/unique_name.hpp"
#include "file_access/faulty_file_ops.hpp"
#include "file_access/file_ops.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace fa = nb::file_access;

constexpr std::string_view work_prefix = "nb-work-";

std::set<std::string> names_of(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The real calls, except that at the first lock the working-folder code takes, another
// launcher's start-up sweep runs: the worst moment, just after the folder was made and just
// before it is locked. What the sweep takes it removes, as remove_leftover_installs does.
class SweepBeforeTheLock : public fa::SystemFileOps {
  public:
    explicit SweepBeforeTheLock(fs::path parent) : parent_(std::move(parent)) {}
    int flock(int fd, int operation) override {
        if (!swept_) {
            swept_ = true;
            for (const auto& leftover : fa::leftover_folders(parent_, work_prefix)) {
                ++taken_;
                fa::remove_tree(leftover.path);
            }
        }
        return SystemFileOps::flock(fd, operation);
    }
    int taken() const { return taken_; }

  private:
    fs::path parent_;
    bool swept_ = false;
    int taken_ = 0;
};

// A sweep that runs between the folder's creation and its lock never takes it away from under
// its maker: the folder appears under its name only once it is locked. (A folder made under its
// own name and then locked is the sweep's in that moment, and its maker is left with a path to
// nothing.)
TEST(MakeWorkingFolder, ASweepBeforeTheLockNeverTakesTheFolderFromItsMaker) {
    nb::test::TempDir dir;
    SweepBeforeTheLock ops(dir.path());
    fa::ScopedFileOps scoped(ops);
    auto folder = fa::make_working_folder(dir.path(), work_prefix, 0700);
    ASSERT_TRUE(folder) << std::strerror(errno);

    EXPECT_TRUE(fs::is_directory(folder->path));
    EXPECT_EQ(folder->path.parent_path(), dir.path());
    EXPECT_TRUE(nb::is_unique_entry_name(folder->path.filename().string(), work_prefix));
    EXPECT_GE(folder->lock.get(), 0);
    EXPECT_FALSE(fa::lock_folder(folder->path)) << "made without its lock";
    // The folder the sweep took, under the name it is made with, is gone; nothing else is left.
    EXPECT_EQ(ops.taken(), 1);
    EXPECT_EQ(names_of(dir.path()), std::set<std::string>{folder->path.filename().string()});
    // Its lock ends with the descriptor, and a sweep then takes it.
    folder->lock = nb::Descriptor();
    EXPECT_EQ(fa::leftover_folders(dir.path(), work_prefix).size(), 1u);
}

// Only a lock that someone holds means the folder is taken. Any other refusal is a volume that
// keeps no locks (macOS's SMB client on a folder: ENOTSUP; NFS without its lock service:
// ENOLCK; EINVAL for an object that takes none): the folder is used unlocked, where no sweep can
// lock it either.
TEST(MakeWorkingFolder, OnlyAHeldLockMeansTaken) {
    for (const int refusal : {ENOTSUP, ENOLCK, EINVAL}) {
        SCOPED_TRACE(std::strerror(refusal));
        nb::test::TempDir dir;
        nb::test::FaultyFileOps ops;
        ops.fail(nb::test::FileCall::flock, 0, {}, refusal);
        fa::ScopedFileOps scoped(ops);
        auto folder = fa::make_working_folder(dir.path(), work_prefix, 0700);
        ASSERT_TRUE(folder) << std::strerror(errno);
        EXPECT_TRUE(fs::is_directory(folder->path));
        EXPECT_TRUE(nb::is_unique_entry_name(folder->path.filename().string(), work_prefix));
        EXPECT_LT(folder->lock.get(), 0);
        EXPECT_EQ(names_of(dir.path()), std::set<std::string>{folder->path.filename().string()});
        EXPECT_TRUE(fa::leftover_folders(dir.path(), work_prefix).empty());
    }

    // A lock someone holds on a folder just made: a sweep took it before the lock and will
    // remove it. It is left to that sweep, and another folder is made and locked.
    nb::test::TempDir dir;
    nb::test::FaultyFileOps ops;
    ops.fail(nb::test::FileCall::flock, 1, {}, EWOULDBLOCK);
    fa::ScopedFileOps scoped(ops);
    auto folder = fa::make_working_folder(dir.path(), work_prefix, 0700);
    ASSERT_TRUE(folder) << std::strerror(errno);
    EXPECT_GE(folder->lock.get(), 0);
    EXPECT_EQ(ops.count(nb::test::FileCall::flock), 2);
    const auto names = names_of(dir.path());
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains(folder->path.filename().string()));
}

// A sweep on a volume that keeps no locks leaves every folder alone, finished or not: it cannot
// tell a leftover from a folder at work there.
TEST(LeftoverFolders, OnAVolumeWithoutLocksNothingIsTaken) {
    nb::test::TempDir dir;
    for (const auto* name : {"nb-work-abcdefghij", "nb-work-new-abcdefghij"})
        fs::create_directories(dir / name / "content");
    EXPECT_EQ(fa::leftover_folders(dir.path(), work_prefix).size(), 2u);

    nb::test::LocklessVolume ops(dir.path());
    fa::ScopedFileOps scoped(ops);
    EXPECT_TRUE(fa::leftover_folders(dir.path(), work_prefix).empty());
    EXPECT_FALSE(fa::lock_folder(dir / "nb-work-abcdefghij"));
}

}  // namespace
