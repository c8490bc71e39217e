#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <set>

#include "config_sync/apply.hpp"
#include "config_sync_apply/apply_fixture.hpp"
#include "file_access/faulty_file_ops.hpp"
#include "support/fault_sim.hpp"

// The apply made to fail at every step that changes a file: afterwards the targets and
// CC Switch's row are either all new (the failed step did not matter) or all exactly as before.
namespace nb::config_sync {
namespace {

using nb::test::FaultyFileOps;
using nb::test::FileCall;
using nb::test::Home;
using nb::test::key_b;
using nb::test::read_file;
using nb::test::Sql;
using nb::test::valid_policy;
namespace fs = std::filesystem;

using Contents = std::vector<std::optional<std::string>>;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::string_view cannot_replace = "无法替换配置文件，请关闭正在使用配置的软件。";
constexpr std::string_view cannot_save_temporary = "无法保存配置暂存文件。";
constexpr std::string_view restore_incomplete =
    "配置未完成，部分旧文件未能自动恢复；原文件已保存在 .cc-switch/nimbara-backups。";

std::vector<std::string> temporaries(const Home& home) {
    std::vector<std::string> found;
    for (const auto& directory : {home.codex(), home.cc_switch()})
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.path().filename().string().starts_with(".tmp"))
                found.push_back(entry.path().string());
    return found;
}

class ApplyFaults : public ::testing::Test {
  protected:
    // The machine used before with key A; the apply switches to key B with a policy, so all
    // four targets change and the catalog file is new.
    void SetUp() override {
        arrange();
        old_contents_ = home_.contents();
        old_rows_ = home_.providers();
        ASSERT_FALSE(old_contents_[3]);
        {
            file_access::ScopedFileOps scoped(calls_);
            ASSERT_TRUE(apply());
        }
        new_contents_ = home_.contents();
        new_rows_ = home_.providers();
    }

    void arrange() {
        home_.reset();
        home_.set_up_earlier_use();
    }

    Status apply() { return home_.apply(key_b, valid_policy()); }

    void expect_all_old() {
        EXPECT_EQ(home_.contents(), old_contents_);
        EXPECT_EQ(home_.providers(), old_rows_);
    }

    // Every previous file in the newest backup directory, and a copy of the database.
    void expect_complete_backup() {
        const auto dirs = home_.backup_dirs();
        ASSERT_FALSE(dirs.empty());
        for (std::size_t i = 0; i < old_contents_.size(); ++i) {
            const fs::path copy = dirs.back() / (std::to_string(i) + ".bak");
            EXPECT_EQ(Home::content(copy), old_contents_[i]) << copy;
        }
        EXPECT_EQ(Sql(dirs.back() / "cc-switch.db")
                      .rows("SELECT * FROM providers "
                            "ORDER BY app_type, id"),
                  old_rows_);
    }

    Home home_;
    FaultyFileOps calls_;  // counts the calls of a run that succeeds
    Contents old_contents_;
    Contents new_contents_;
    Rows old_rows_;
    Rows new_rows_;
};

TEST_F(ApplyFaults, EveryFailingFileStepLeavesAllOldOrAllNew) {
    struct Kind {
        FileCall call;
        const char* name;
        std::optional<std::string_view> message;  // when every failure of this kind gives one
    };
    const Kind kinds[] = {
        {FileCall::mkdir, "mkdir", std::nullopt},
        {FileCall::open, "open", std::nullopt},
        {FileCall::fchmod, "fchmod", std::nullopt},
        {FileCall::write, "write", cannot_save_temporary},
        {FileCall::fsync, "fsync", std::nullopt},
        {FileCall::close, "close", std::nullopt},
        {FileCall::rename, "rename", cannot_replace},
        {FileCall::chmod, "chmod", std::nullopt},
    };
    int failed_runs = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const long points = nb::test::fail_at_each_point(
            [&] { arrange(); },
            [&] {
                nb::test::FileFaults faults({kind.call});
                return apply();
            },
            [&](long, const Status& applied) {
                EXPECT_EQ(temporaries(home_), std::vector<std::string>{});
                if (applied) {
                    // Only the steps whose failure cannot matter may go unreported: the sync of
                    // a directory after a rename has already happened.
                    EXPECT_EQ(home_.contents(), new_contents_);
                    EXPECT_EQ(home_.providers(), new_rows_);
                    return;
                }
                ++failed_runs;
                if (kind.message) {
                    EXPECT_EQ(applied.error(), *kind.message);
                }
                expect_all_old();
            });
        EXPECT_GT(points, 0);
        EXPECT_EQ(points, calls_.count(kind.call));
        // Renames alone: three backups and four targets.
        if (kind.call == FileCall::rename) {
            EXPECT_EQ(points, 7);
        }
    }
    EXPECT_GT(failed_runs, 20);
}

TEST_F(ApplyFaults, ASettingsFileThatCannotBeReplacedPutsConfigTomlBack) {
    arrange();
    FaultyFileOps faults;
    faults.fail(FileCall::rename, 1, "settings.json");
    Status applied;
    {
        file_access::ScopedFileOps scoped(faults);
        applied = apply();
    }
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), cannot_replace);
    expect_all_old();
    expect_complete_backup();
}

#ifdef __linux__
// Marks a file immutable (as chattr +i does) for the owner's lifetime.
class Immutable {
  public:
    explicit Immutable(const fs::path& path) : path_(path) { applied_ = set(true); }
    ~Immutable() {
        if (applied_) set(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool applied() const { return applied_; }

  private:
    bool set(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    fs::path path_;
    bool applied_ = false;
};

// The same with a settings file that really cannot be replaced: the file never changed, so
// the apply reports the failed replacement, not an incomplete restore.
TEST_F(ApplyFaults, AnImmutableSettingsFile) {
    arrange();
    Immutable immutable(home_.settings());
    if (!immutable.applied())
        GTEST_SKIP() << "this file system or user cannot mark files immutable";
    auto applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), cannot_replace);
    expect_all_old();
    expect_complete_backup();
}
#endif

// On a first launch most targets are new; when a later write fails, the ones already written
// are deleted again and the new database holds no tables.
TEST(ApplyFault, TargetsThatDidNotExistAreDeletedAgain) {
    Home home;
    nb::test::write_file(home.config(), "model = \"o3\"\n");
    FaultyFileOps faults;
    faults.fail(FileCall::rename, 1, "nimbara-models.json");
    Status applied;
    {
        file_access::ScopedFileOps scoped(faults);
        applied = home.apply(key_b, valid_policy());
    }
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), cannot_replace);
    EXPECT_EQ(home.contents(),
              (Contents{"model = \"o3\"\n", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(Sql(home.database()).value("SELECT count(*) FROM sqlite_master"), "0");
    EXPECT_EQ(temporaries(home), std::vector<std::string>{});
}

// CC Switch keeping a read transaction open lets the row be written but blocks the commit; the
// apply then puts every file back, deleting the catalog file it had created.
TEST_F(ApplyFaults, AFailedCommitPutsEveryFileBack) {
    arrange();
    Sql reader(home_.database());
    reader.exec("BEGIN; SELECT count(*) FROM providers;");
    auto applied = apply();
    reader.exec("COMMIT");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "无法提交 CC Switch 设置。");
    expect_all_old();
    expect_complete_backup();
}

TEST_F(ApplyFaults, AFailedRestorePointsToTheBackup) {
    arrange();
    FaultyFileOps faults;
    faults.fail(FileCall::rename, 1, "nimbara-state.json");  // the third write fails
    faults.fail(FileCall::rename, 2, "config.toml");         // so does putting back the first
    Status applied;
    {
        file_access::ScopedFileOps scoped(faults);
        applied = apply();
    }
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), restore_incomplete);

    // The other targets were still restored; the database was rolled back.
    const auto contents = home_.contents();
    EXPECT_EQ(contents[0], new_contents_[0]);
    EXPECT_EQ(contents[1], old_contents_[1]);
    EXPECT_EQ(contents[2], old_contents_[2]);
    EXPECT_EQ(contents[3], std::nullopt);
    EXPECT_EQ(home_.providers(), old_rows_);
    expect_complete_backup();
}

}  // namespace
}  // namespace nb::config_sync
