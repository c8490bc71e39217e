// The development sandbox's own pieces: the stand-in images that its service serves, and the
// stand-in process and window registry that its ps and window list read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dev/sandbox.hpp"
#include "dev/stand_in_image.hpp"
#include "nb_build_settings.hpp"
#include "platform/bundle.hpp"
#include "platform/processes.hpp"
#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"

namespace nb::dev {
namespace {

namespace fs = std::filesystem;

TEST(StandInImages, TheCcSwitchImageHasTheDigestTheDevelopmentBuildPins) {
    test::TempDir tmp;
    ASSERT_TRUE(write_image(tmp / "switch.dmg", switch_volume(image_padding)));
    const std::string bytes = test::read_file(tmp / "switch.dmg");
    platform::Sha256 digest;
    digest.update(bytes);
    EXPECT_EQ(digest.finish_hex(), build::switch_image_sha256)
        << "the stand-in image changed: pin its new digest in the dev preset";
}

TEST(StandInImages, EachMountsAsOneGenuineBundleThatPassesVerification) {
    struct Case {
        std::vector<ImageFile> volume;
        const char* bundle;
        platform::AppKind kind;
    };
    const Case cases[] = {{codex_volume(4096), "ChatGPT.app", platform::AppKind::Desktop},
                          {switch_volume(0), "CC Switch.app", platform::AppKind::Switch}};
    for (const auto& c : cases) {
        test::TempDir tmp;
        StandInTools tools;
        ASSERT_TRUE(write_image(tmp / "image.dmg", c.volume));
        fs::create_directory(tmp / "volume");
        auto attached = tools.run("/usr/bin/hdiutil",
                                  {"attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                                   (tmp / "volume").string(), (tmp / "image.dmg").string()},
                                  120);
        ASSERT_TRUE(attached) << attached.error();
        EXPECT_TRUE(platform::verify_bundle(tools, tmp / "volume" / c.bundle, c.kind)) << c.bundle;
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "volume"), fs::directory_iterator()),
                  1);
    }
}

TEST(StandInImages, UnpackRefusesEntriesThatClimbOut) {
    test::TempDir tmp;
    ASSERT_TRUE(write_image(tmp / "bad.dmg", {{"../outside.txt", "x"}}));
    fs::create_directory(tmp / "volume");
    EXPECT_FALSE(unpack_image(tmp / "bad.dmg", tmp / "volume"));
    EXPECT_FALSE(fs::exists(tmp / "outside.txt"));
}

// The sandbox's Codex is laid out as OpenAI ships it today: ChatGPT.app, which runs "ChatGPT"
// and carries the command-line codex in Contents/Resources.
TEST(StandInImages, CodexIsTheCurrentChatGptApp) {
    test::TempDir tmp;
    ASSERT_TRUE(write_image(tmp / "codex.dmg", codex_volume(0)));
    fs::create_directory(tmp / "volume");
    ASSERT_TRUE(unpack_image(tmp / "codex.dmg", tmp / "volume"));
    const auto app = tmp / "volume/ChatGPT.app";
    EXPECT_EQ(platform::plist(app, "CFBundleExecutable"), "ChatGPT");
    EXPECT_EQ(bundle_executable(app), app / "Contents/MacOS/ChatGPT");
    const auto cli = fs::status(app / "Contents/Resources/codex");
    EXPECT_EQ(cli.type(), fs::file_type::regular);
    EXPECT_NE(cli.permissions() & fs::perms::owner_exec, fs::perms::none);
}

// `open -a` starts the program the bundle's Info.plist names, whatever the bundle is called,
// and is refused, as Launch Services refuses it, when there is none; the sandbox's `open` then
// starts no stand-in window either.
TEST(StandInOpen, OpensABundleByTheExecutableItsInfoPlistNames) {
    test::TempDir tmp;
    struct Case {
        const char* bundle;
        std::optional<BundleSpec> spec;
        bool executable_removed;
        bool opens;
    };
    const Case cases[] = {
        {"ChatGPT.app", genuine_codex(), false, true},
        {"Codex.app", legacy_codex(), false, true},
        {"Renamed.app", BundleSpec{"com.openai.codex", "Codex Desktop"}, false, true},
        {"Gone.app", genuine_codex(), true, false},
        {"Unsafe.app", BundleSpec{"com.openai.codex", ".."}, false, false},
        {"Missing.app", std::nullopt, false, false},
    };
    StandInTools tools;
    Sandbox sandbox(tmp / "sandbox");  // without its stand-in program
    const auto env = sandbox.environment();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        const auto bundle = tmp / c.bundle;
        if (c.spec) make_bundle(bundle, *c.spec);
        if (c.executable_removed) fs::remove(bundle / "Contents/MacOS/ChatGPT");
        const std::vector<std::string> open{"-a", bundle.string(), "codex://"};
        EXPECT_EQ(tools.run("/usr/bin/open", open, 20).has_value(), c.opens);
        const auto started = env.runner->run("/usr/bin/open", open, 20);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().starts_with("the stand-in program "), c.opens) << started.error();
    }
}

// A sandbox with Codex installed and a program that stands in for the stand-in Codex: the
// registry counts an entry only while its pid runs that program.
class SandboxRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "run/processes");
        fs::create_directories(root / "run/windows");
        fs::copy_file("/bin/sleep", root / "bin/nb-dev-codex");
        make_bundle(root / "home/Applications/ChatGPT.app", genuine_codex());
        // The child is ours until it has become the program: the end of a pipe it holds
        // closes on exec, and the wait for that end needs no view of other processes.
        int became[2];
        ASSERT_EQ(::pipe(became), 0);
        ::fcntl(became[1], F_SETFD, FD_CLOEXEC);
        child = ::fork();
        if (child == 0) {
            const std::string program = (root / "bin/nb-dev-codex").string();
            ::execl(program.c_str(), program.c_str(), "30", nullptr);
            ::_exit(127);
        }
        ::close(became[1]);
        char byte = 0;
        while (::read(became[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(became[0]);
        ASSERT_GT(child, 0);
    }
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    void enter(pid_t pid, bool window) {
        test::write_file(root / "run/processes" / std::to_string(pid),
                         (root / "home/Applications/ChatGPT.app/Contents/MacOS/ChatGPT").string());
        if (window) test::write_file(root / "run/windows" / std::to_string(pid), "");
    }

    test::TempDir tmp;
    fs::path root = tmp.path();
    pid_t child = -1;
};

TEST_F(SandboxRegistry, OnlyLiveStandInsAreListedAndShowWindows) {
    enter(child, true);
    enter(::getpid(), true);   // a live process that is not the stand-in program
    enter(999'999'999, true);  // no such process
    Sandbox sandbox(root);
    const auto env = sandbox.environment();

    auto pids = platform::running_pids(platform::AppKind::Desktop, env);
    ASSERT_TRUE(pids) << pids.error();
    EXPECT_EQ(*pids, std::vector<std::int32_t>{child});
    auto visible = platform::window_visible(*pids, env.windows);
    ASSERT_TRUE(visible) << visible.error();
    EXPECT_TRUE(*visible);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
    pids = platform::running_pids(platform::AppKind::Desktop, env);
    ASSERT_TRUE(pids);
    EXPECT_TRUE(pids->empty());
}

TEST(SandboxEnvironment, RefusesAHomeOrCodexFolderOutsideTheSandbox) {
    test::TempDir tmp;
    const std::string sandbox = (tmp / "sandbox").string();
    const std::string inside = sandbox + "/home";
    struct Case {
        std::string home;
        std::optional<std::string> codex_home;
        bool accepted;
    };
    const Case cases[] = {{inside, std::nullopt, true},
                          {inside, inside + "/.codex", true},
                          {"/root", std::nullopt, false},
                          {inside, "/root/.codex", false},
                          {sandbox + "/../elsewhere", std::nullopt, false}};
    const char* saved_home = std::getenv("HOME");
    const std::string home_before = saved_home != nullptr ? saved_home : "";
    ::setenv(sandbox_variable, sandbox.c_str(), 1);
    for (const auto& c : cases) {
        ::setenv("HOME", c.home.c_str(), 1);
        if (c.codex_home)
            ::setenv("CODEX_HOME", c.codex_home->c_str(), 1);
        else
            ::unsetenv("CODEX_HOME");
        EXPECT_EQ(sandbox_from_environment().has_value(), c.accepted)
            << c.home << " " << c.codex_home.value_or("");
    }
    ::unsetenv(sandbox_variable);
    ::unsetenv("CODEX_HOME");
    ::setenv("HOME", home_before.c_str(), 1);
    auto none = sandbox_from_environment();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->get(), nullptr);
}

}  // namespace
}  // namespace nb::dev
