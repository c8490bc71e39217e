#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cstdlib>
#include <set>

#include "support/temp_dir.hpp"
#include "updater/install.hpp"
#include "updater/release_fixture.hpp"

namespace nb::updater {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

using test::names_in;

class Install : public ::testing::Test {
  protected:
    test::TempDir dir;
    fs::path apps = dir / "apps";
    fs::path location = apps / test::install_name;
    fs::path record = dir / "ran.txt";

    void SetUp() override { test::make_install(location, "0.6.2", record); }

    // The version the installed launcher reports when run, and that it ran at all.
    std::string run_and_read() {
        fs::remove(record);
        if (test::run_installed(location) != 0) return "not runnable";
        return test::read_file(record);
    }
};

TEST_F(Install, ReplacesTheProgramFolderAndLeavesNothingBehind) {
    auto archive = test::program_archive("0.6.3", record, test::install_named("release-folder"));
    auto ok = install_archive(archive, {.location = location, .version = "0.6.3"});
    ASSERT_TRUE(ok) << ok.error().detail;
    EXPECT_EQ(run_and_read(), "0.6.3\n");
    EXPECT_EQ(test::read_file(location / test::data_path / "current"), "data of 0.6.3");
    EXPECT_EQ(names_in(apps), std::set<std::string>{std::string(test::install_name)});
}

TEST_F(Install, AFailureAtAnyStepKeepsTheCurrentVersionRunnable) {
    const InstallStep steps[] = {InstallStep::check_location, InstallStep::unpack,
                                 InstallStep::check_candidate, InstallStep::swap};
    auto archive = test::program_archive("0.6.3", record);
    for (auto failing : steps) {
        SCOPED_TRACE(static_cast<int>(failing));
        std::vector<InstallStep> seen;
        InstallOptions options{.location = location,
                               .before_step = [&](InstallStep s) -> Status {
                                   seen.push_back(s);
                                   if (s == failing) return fail("injected");
                                   return {};
                               },
                               .version = "0.6.3"};
        EXPECT_FALSE(install_archive(archive, options));
        EXPECT_EQ(seen.back(), failing);
        EXPECT_EQ(run_and_read(), "0.6.2\n");
        EXPECT_EQ(names_in(apps), std::set<std::string>{std::string(test::install_name)});
    }
}

TEST_F(Install, AnExceptionJustBeforeTheSwapLeavesTheCurrentVersionAndNoStaging) {
    auto archive = test::program_archive("0.6.3", record);
    InstallOptions options{.location = location,
                           .before_step = [](InstallStep s) -> Status {
                               if (s == InstallStep::swap) throw std::runtime_error("boom");
                               return {};
                           },
                           .version = "0.6.3"};
    EXPECT_THROW((void)install_archive(archive, options), std::runtime_error);
    EXPECT_EQ(run_and_read(), "0.6.2\n");
    EXPECT_EQ(names_in(apps), std::set<std::string>{std::string(test::install_name)});
}

TEST_F(Install, AFailedBackupRemovalStillCountsAsInstalledAndIsClearedLater) {
    auto archive = test::program_archive("0.6.3", record);
    InstallOptions options{.location = location,
                           .before_step = [](InstallStep s) -> Status {
                               if (s == InstallStep::remove_backup) return fail("injected");
                               return {};
                           },
                           .version = "0.6.3"};
    ASSERT_TRUE(install_archive(archive, options));
    EXPECT_EQ(run_and_read(), "0.6.3\n");
    ASSERT_EQ(names_in(apps).size(), 2u) << "the old version is kept in its staging folder";

    // The next start clears it.
    ASSERT_TRUE(recover_interrupted_installs(location));
    EXPECT_EQ(names_in(apps), std::set<std::string>{std::string(test::install_name)});
    EXPECT_EQ(run_and_read(), "0.6.3\n");
}

TEST_F(Install, RefusesAProgramThatIsNotTheLauncherAtThePromisedVersion) {
    const std::pair<const char*, test::Program> cases[] = {
        {"no identity", {.version = "0.6.3", .identifier = std::nullopt}},
        {"another program", {.version = "0.6.3", .identifier = "com.example.other"}},
        // Version 0.6.1 inside a release that promised 0.6.3, and a program that gives none.
        {"older than promised", {.version = "0.6.1"}},
        {"no version", {.version = "0.6.3", .gives_version = false}},
#ifndef __APPLE__
        // A bundle's executable is vouched for by its signature instead.
        {"not executable", {.version = "0.6.3", .executable = false}},
#endif
    };
    for (const auto& [name, program] : cases) {
        SCOPED_TRACE(name);
        auto refused = install_archive(test::archive_of(program, record),
                                       {.location = location, .version = "0.6.3"});
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().release_refused) << refused.error().detail;
        EXPECT_EQ(run_and_read(), "0.6.2\n");
        EXPECT_EQ(names_in(apps), std::set<std::string>{std::string(test::install_name)});
    }
}

TEST_F(Install, RefusesToReplaceAFolderThatIsNotAnInstalledLauncher) {
    auto plain = dir / "build-tree";
    test::write_file(plain / "nimbara-ai-assistant", "#!/bin/sh\n");
    auto archive = test::program_archive("0.6.3", record);
    EXPECT_FALSE(install_archive(archive, {.location = plain, .version = "0.6.3"}));
    EXPECT_EQ(test::read_file(plain / "nimbara-ai-assistant"), "#!/bin/sh\n");
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(UnpackArchive, RefusesUnsafeArchives) {
    const std::vector<std::pair<const char*, std::vector<ArchiveEntry>>> cases = {
        {"absolute path", {{"app", ArchiveEntry::dir}, {"/tmp/nb-evil", ArchiveEntry::file, "x"}}},
        {"dot-dot", {{"app", ArchiveEntry::dir}, {"app/../evil", ArchiveEntry::file, "x"}}},
        {"absolute link", {{"app", ArchiveEntry::dir}, {"app/l", ArchiveEntry::symlink, "/etc"}}},
        {"link climbing out",
         {{"app", ArchiveEntry::dir},
          {"app/sub", ArchiveEntry::dir},
          {"app/sub/l", ArchiveEntry::symlink, "../../x"}}},
        {"link onto the top's parent",
         {{"app", ArchiveEntry::dir}, {"app/l", ArchiveEntry::symlink, ".."}}},
        // Each name stays inside, but following x/l (the top itself) and then ".." leaves it.
        {"link chain",
         {{"app", ArchiveEntry::dir},
          {"app/x", ArchiveEntry::dir},
          {"app/x/l", ArchiveEntry::symlink, ".."},
          {"app/y", ArchiveEntry::symlink, "x/l/.."}}},
        {"write through a link",
         {{"app", ArchiveEntry::dir},
          {"app/x", ArchiveEntry::dir},
          {"app/x/l", ArchiveEntry::symlink, ".."},
          {"app/x/l/evil", ArchiveEntry::file, "x"}}},
        {"write through a link inside",
         {{"app", ArchiveEntry::dir},
          {"app/sub", ArchiveEntry::dir},
          {"app/l", ArchiveEntry::symlink, "sub"},
          {"app/l/f", ArchiveEntry::file, "x"}}},
        {"a link over a folder",
         {{"app", ArchiveEntry::dir},
          {"app/sub", ArchiveEntry::dir},
          {"app/sub/f", ArchiveEntry::file, "x"},
          {"app/sub", ArchiveEntry::symlink, "."}}},
        {"the same file twice",
         {{"app", ArchiveEntry::dir},
          {"app/f", ArchiveEntry::file, "x"},
          {"app/f", ArchiveEntry::file, "y"}}},
        {"hard link outside",
         {{"app", ArchiveEntry::dir}, {"app/h", ArchiveEntry::hardlink, "../etc/passwd"}}},
        {"hard link to another tree",
         {{"app", ArchiveEntry::dir}, {"app/h", ArchiveEntry::hardlink, "etc/passwd"}}},
        {"special file", {{"app", ArchiveEntry::dir}, {"app/pipe", ArchiveEntry::fifo}}},
        {"a path longer than a Mac takes",
         {{"app", ArchiveEntry::dir}, {"app/" + repeated("d/", 520) + "f", ArchiveEntry::file}}},
        {"two top-level entries", {{"app", ArchiveEntry::dir}, {"other", ArchiveEntry::dir}}},
        {"top-level file", {{"app", ArchiveEntry::file, "x"}}},
        {"empty", {}},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        auto into = dir / "into";
        fs::create_directory(into);
        auto refused = unpack_archive(test::make_tar_gz(entries), into);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().release_refused) << refused.error().detail;
        // Nothing was written outside the unpack folder.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"into"});
    }
    test::TempDir dir;
    EXPECT_FALSE(unpack_archive("not an archive at all", dir.path()));
}

TEST(UnpackArchive, KeepsLinksThatStayInsideAndExecutableBits) {
    test::TempDir dir;
    auto top = unpack_archive(test::make_tar_gz({
                                  {"./", ArchiveEntry::dir, "", 0755},
                                  {"./X.app", ArchiveEntry::dir, "", 0755},
                                  {"./X.app/Versions/A/bin", ArchiveEntry::file, "exe", 04755},
                                  {"./X.app/Versions/Current", ArchiveEntry::symlink, "A"},
                                  {"./X.app/bin", ArchiveEntry::symlink, "Versions/Current/bin"},
                                  {"./X.app/copy", ArchiveEntry::hardlink, "X.app/Versions/A/bin"},
                              }),
                              dir.path());
    ASSERT_TRUE(top) << top.error().detail;
    EXPECT_EQ(*top, dir / "X.app");
    EXPECT_EQ(test::read_file(*top / "bin"), "exe");
    EXPECT_EQ(test::read_file(*top / "copy"), "exe");
    auto perms = fs::status(*top / "Versions/A/bin").permissions();
    EXPECT_EQ(perms, fs::perms(0755));  // executable, without the set-user-id bit
}

TEST(CheckLocation, RefusesTranslocatedAndUnwritableInstalls) {
    EXPECT_FALSE(check_location("/private/var/folders/ab/AppTranslocation/1234/d/NB.app"));
    EXPECT_FALSE(check_location("relative/NB.app"));

    // A folder owned by someone else, checked as an unprivileged user in a child process.
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    auto install = dir / "nimbara-ai-assistant";
    fs::create_directory(install);
    EXPECT_TRUE(check_location(install)) << "the owner may replace it";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to check as another user";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        auto result = check_location(install);
        _exit(result ? 1 : (result.error().find("not writable") != std::string::npos ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#ifdef __linux__
// A tmpfs mounted for the test's lifetime; needs the right to mount (root in a container).
class ScratchVolume {
  public:
    explicit ScratchVolume(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~ScratchVolume() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;
    bool mounted() const { return mounted_; }
    bool make_read_only() {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
    }

  private:
    fs::path at_;
    bool mounted_ = false;
};
#else
// A small disk image attached for the test's lifetime (any user may); read-only is the same
// image attached again with -readonly.
class ScratchVolume {
  public:
    explicit ScratchVolume(const fs::path& at) : at_(at), image_(at.string() + ".dmg") {
        fs::create_directories(at);
        mounted_ = hdiutil("create -size 4m -fs HFS+ -volname nb-test '" + image_.string() + "'") &&
                   attach("");
    }
    ~ScratchVolume() {
        if (mounted_) hdiutil("detach -force '" + at_.string() + "'");
    }
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;
    bool mounted() const { return mounted_; }
    bool make_read_only() {
        return hdiutil("detach '" + at_.string() + "'") && attach("-readonly ");
    }

  private:
    static bool hdiutil(const std::string& arguments) {
        return std::system(("/usr/bin/hdiutil " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool attach(const std::string& flags) {
        return hdiutil("attach -nobrowse " + flags + "-mountpoint '" + at_.string() + "' '" +
                       image_.string() + "'");
    }

    fs::path at_;
    fs::path image_;
    bool mounted_ = false;
};
#endif

TEST(CheckLocation, RefusesAnInstallOnAReadOnlyVolume) {
    test::TempDir dir;
    ScratchVolume volume(dir / "volume");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a scratch volume here";
    auto location = dir / "volume" / "apps" / test::install_name;
    test::make_install(location, "0.6.2", dir / "ran.txt");
    ASSERT_TRUE(check_location(location));
    ASSERT_TRUE(volume.make_read_only());
    auto refused = install_archive(test::program_archive("0.6.3", dir / "ran.txt"),
                                   {.location = location, .version = "0.6.3"});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find("read-only"), std::string::npos)
        << refused.error().detail;
    EXPECT_FALSE(refused.error().release_refused);
    EXPECT_EQ(test::run_installed(location), 0);
    EXPECT_EQ(test::read_file(dir / "ran.txt"), "0.6.2\n");
}

}  // namespace
}  // namespace nb::updater
