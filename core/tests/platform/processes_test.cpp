// Process listing, bundle membership of processes, the window probe and the readiness wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <span>
#include <string_view>
#include <thread>

#include "platform/fake_macos_tools.hpp"
#include "platform/processes.hpp"
#include "support/temp_dir.hpp"

namespace nb::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view codex_names[] = {"ChatGPT.app", "Codex.app"};

TEST(PidsInBundles, ThisUsersProcessesOnceEachAndEveryBundleAskedOnce) {
    const std::vector<ProcessRecord> processes{
        {1, 0, "/sbin/launchd"},
        {10, 501, "/A/Codex.app/Contents/MacOS/Codex"},
        {11, 501, "/A/Codex.app/Contents/Frameworks/Codex Helper.app/Contents/MacOS/Helper"},
        {12, 501, "/A/Codex.app/Contents/Frameworks/Codex Helper.app/Contents/MacOS/Helper"},
        {13, 502, "/A/Codex.app/Contents/MacOS/Codex"},
        {14, 501, "/B/Codex.app/Contents/MacOS/Codex"},
        {15, 501, "/B/Codex.app/Contents/MacOS/Codex"},
        {10, 501, "/A/Codex.app/Contents/MacOS/Codex"},  // listed twice
    };
    std::map<std::string, int> asked;
    auto matches = [&](const fs::path& bundle) {
        ++asked[bundle.native()];
        return bundle == "/A/Codex.app";
    };
    EXPECT_EQ(pids_in_bundles(processes, 501, codex_names, {}, matches),
              (std::vector<std::int32_t>{10, 11, 12}));
    // Neither bundle is asked again for the next process that runs from it.
    EXPECT_EQ(asked, (std::map<std::string, int>{{"/A/Codex.app", 1}, {"/B/Codex.app", 1}}));
    asked.clear();
    EXPECT_EQ(pids_in_bundles(processes, 502, codex_names, {}, matches),
              (std::vector<std::int32_t>{13}));
    EXPECT_EQ(asked, (std::map<std::string, int>{{"/A/Codex.app", 1}}));
}

// Reading a bundle may ask the user's consent where it lies (an app run from Downloads, the
// Desktop, a removable or network volume) and waits for the answer, so only a bundle that
// could be the application's is read, always holding the executable in Contents: one of its
// names anywhere, any application bundle in the Applications folders.
TEST(PidsInBundles, OnlyBundlesThatCouldBeTheApplicationsAreRead) {
    constexpr std::string_view switch_names[] = {"CC Switch.app", "CC-Switch.app"};
    struct Case {
        std::span<const std::string_view> names;
        const char* executable;
        std::vector<std::string> read;
    };
    const std::vector<Case> cases{
        {codex_names, "/Users/me/Downloads/Other.app/Contents/MacOS/Other", {}},
        {codex_names, "/Volumes/Stick/Tool.app/Contents/MacOS/Tool", {}},
        {codex_names, "/Users/me/Desktop/bin/daemon", {}},
        {codex_names, "/Applications/Codex.app/Contents/MacOS/Codex", {"/Applications/Codex.app"}},
        {codex_names,
         "/Applications/ChatGPT.app/Contents/MacOS/ChatGPT",
         {"/Applications/ChatGPT.app"}},
        // A helper nested in Codex, and Codex's own tools: the enclosing Codex.app only.
        {codex_names,
         "/Applications/Codex.app/Contents/Frameworks/Codex Helper (GPU).app/Contents/MacOS/"
         "Codex Helper (GPU)",
         {"/Applications/Codex.app/Contents/Frameworks/Codex Helper (GPU).app",
          "/Applications/Codex.app"}},
        {codex_names,
         "/Applications/Codex.app/Contents/Resources/codex",
         {"/Applications/Codex.app"}},
        // A Codex-named bundle nested in another app is read; the other app is not.
        {codex_names,
         "/Users/me/Downloads/Other.app/Contents/Codex.app/Contents/MacOS/Codex",
         {"/Users/me/Downloads/Other.app/Contents/Codex.app"}},
        {codex_names,
         "/Users/me/Downloads/Codex.app/Contents/MacOS/Codex",
         {"/Users/me/Downloads/Codex.app"}},
        {codex_names, "/Applications/Codex.APP/Contents/MacOS/Codex", {}},
        {codex_names, "/Applications/Codex.app/MacOS/Codex", {}},
        {codex_names, "/Applications/Codex.app", {}},
        // In the Applications folders, where reading asks nobody, every application bundle is
        // read, so that a copy under another name is still found; elsewhere only the names.
        {codex_names,
         "/Applications/CC Switch.app/Contents/MacOS/cc-switch",
         {"/Applications/CC Switch.app"}},
        {switch_names,
         "/Applications/CC Switch 2.app/Contents/MacOS/cc-switch",
         {"/Applications/CC Switch 2.app"}},
        {codex_names,
         "/Users/me/Applications/Codex copy.app/Contents/MacOS/Codex",
         {"/Users/me/Applications/Codex copy.app"}},
        {switch_names, "/Users/me/Downloads/CC Switch 2.app/Contents/MacOS/cc-switch", {}},
        {codex_names, "/Applications2/Other.app/Contents/MacOS/Other", {}},
        {codex_names, "/Users/me/Applications/.app/Contents/MacOS/x", {}},
        {switch_names,
         "/Applications/CC Switch.app/Contents/MacOS/cc-switch",
         {"/Applications/CC Switch.app"}},
        {switch_names,
         "/Users/me/Applications/CC-Switch.app/Contents/MacOS/CC Switch",
         {"/Users/me/Applications/CC-Switch.app"}},
        {switch_names, "/Users/me/Downloads/Codex.app/Contents/MacOS/Codex", {}},
        {codex_names, "Codex", {}},
        {codex_names, "", {}},
    };
    const fs::path quiet_folders[] = {"/Applications", "/Users/me/Applications"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        std::vector<std::string> read;
        const ProcessRecord process[] = {{7, 501, c.executable}};
        pids_in_bundles(process, 501, c.names, quiet_folders, [&](const fs::path& bundle) {
            read.push_back(bundle.native());
            return false;
        });
        EXPECT_EQ(read, c.read);
    }
}

class Processes : public ::testing::Test {
  protected:
    test::TempDir tmp;
    test::FakeMacTools tools;
    Environment env;
    fs::path apps = tmp / "Applications";
    const std::uint32_t me = static_cast<std::uint32_t>(::geteuid());
    const std::uint32_t other = me + 1;
    std::vector<ProcessRecord> processes;

    void SetUp() override {
        env.runner = &tools;
        // An Intel Mac unless a test chooses, whatever processor runs the tests.
        env.architecture = Architecture::X86_64;
        env.system_applications = apps;
        env.home = [this] { return Result<fs::path>(tmp / "home"); };
        env.windows = [] { return Result<std::vector<WindowInfo>>(std::vector<WindowInfo>{}); };
        env.processes = [this] { return Result<std::vector<ProcessRecord>>(processes); };
        fs::create_directories(tmp / "home/Applications");
        test::make_bundle(apps / "ChatGPT.app", test::genuine_codex());
        test::make_bundle(apps / "ChatGPT.app/Contents/Frameworks/Helper.app",
                          {.identifier = "com.openai.codex.helper"});
        test::make_bundle(apps / "Other.app", {.identifier = "com.example.other"});
        test::make_bundle(apps / "ChatGPT.APP", test::genuine_codex());
        // A link that goes by Codex's name is read, and refused for being a link.
        fs::create_directories(tmp / "links");
        fs::create_directory_symlink(apps / "ChatGPT.app", tmp / "links/ChatGPT.app");
        test::make_bundle(apps / "CC Switch.app", test::genuine_switch());
    }
};

TEST_F(Processes, OnlyThisUsersProcessesInsideAMatchingBundleCount) {
    processes = {
        {1, 0, "/sbin/launchd"},
        {10, me, apps / "ChatGPT.app/Contents/MacOS/ChatGPT"},
        {11, other, apps / "ChatGPT.app/Contents/MacOS/ChatGPT"},
        {12, me, apps / "ChatGPT.app/Contents/Frameworks/Helper.app/Contents/MacOS/Codex Helper"},
        {13, me, tmp / "links/ChatGPT.app/Contents/MacOS/ChatGPT"},
        {14, me, apps / "ChatGPT.APP/Contents/MacOS/ChatGPT"},
        {15, me, apps / "Other.app/Contents/MacOS/main"},
        {16, me, "Codex"},
        {17, me, apps / "CC Switch.app/Contents/MacOS/CC Switch"},
    };
    EXPECT_EQ(running_pids(AppKind::Desktop, env), (std::vector<std::int32_t>{10, 12}));
    EXPECT_EQ(running_pids(AppKind::Switch, env), (std::vector<std::int32_t>{17}));
    EXPECT_EQ(desktop_running(env), true);
    EXPECT_EQ(check_switch_closed(env),
              fail("请先退出 CC Switch（包括菜单栏），再应用或同步 NB 配置。"));
}

// A copy under another name (a second download unpacked beside the first, a copy renamed by
// the user) still counts where users keep their applications, so the launch never writes under
// a running CC Switch or Codex because of its bundle's name.
TEST_F(Processes, ARenamedCopyInAnApplicationsFolderCounts) {
    test::make_bundle(tmp / "home/Applications/CC Switch 2.app", test::genuine_switch());
    test::make_bundle(apps / "ChatGPT copy.app", test::genuine_codex());
    processes = {{20, me, tmp / "home/Applications/CC Switch 2.app/Contents/MacOS/cc-switch"},
                 {21, me, apps / "ChatGPT copy.app/Contents/MacOS/ChatGPT"}};
    EXPECT_EQ(running_pids(AppKind::Switch, env), (std::vector<std::int32_t>{20}));
    EXPECT_EQ(running_pids(AppKind::Desktop, env), (std::vector<std::int32_t>{21}));
}

TEST_F(Processes, OtherUsersCopiesDoNotCount) {
    processes = {{10, other, apps / "ChatGPT.app/Contents/MacOS/ChatGPT"},
                 {17, other, apps / "CC Switch.app/Contents/MacOS/CC Switch"}};
    EXPECT_EQ(desktop_running(env), false);
    EXPECT_TRUE(check_switch_closed(env));
}

TEST_F(Processes, AFailedProcessListEndsTheScan) {
    env.processes = [] { return Result<std::vector<ProcessRecord>>(fail(process_list_failure)); };
    EXPECT_EQ(running_pids(AppKind::Desktop, env), fail(process_list_failure));
    EXPECT_EQ(desktop_running(env), fail(process_list_failure));
    EXPECT_EQ(check_switch_closed(env), fail(process_list_failure));
}

// The real process list of the machine the tests run on: a child started from inside a
// bundle is listed as this user with its executable's path, and a scan counts it.
TEST_F(Processes, TheSystemListShowsARunningChildFromItsBundle) {
    const fs::path executable = apps / "ChatGPT.app/Contents/MacOS/ChatGPT";
    fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
    fs::permissions(executable, fs::perms::owner_all);
    std::string program = executable.string();
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, process_environment()),
              0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};

    // The child shows its own executable once it has been replaced by it.
    bool listed = false;
    for (int attempt = 0; attempt < 500 && !listed; ++attempt) {
        auto all = list_processes();
        ASSERT_TRUE(all) << all.error();
        listed = std::ranges::find(*all, ProcessRecord{child, me, fs::canonical(executable)}) !=
                 all->end();
        if (!listed) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(listed);
    env.processes = list_processes;
    auto pids = running_pids(AppKind::Desktop, env);
    ASSERT_TRUE(pids) << pids.error();
    EXPECT_NE(std::ranges::find(*pids, child), pids->end());
    EXPECT_EQ(std::ranges::find(*pids, ::getpid()), pids->end());
}

TEST(WindowVisible, NeedsANormalLayerWindowOfAListedPid) {
    const std::vector<WindowInfo> windows{
        {std::nullopt, 0}, {42, std::nullopt}, {42, 25}, {42, -1}, {7, 0}};
    WindowSource source = [&] { return Result<std::vector<WindowInfo>>(windows); };
    const std::vector<std::int32_t> none;
    const std::vector<std::int32_t> codex{42};
    const std::vector<std::int32_t> both{42, 7};
    EXPECT_EQ(window_visible(none, source), false);
    EXPECT_EQ(window_visible(codex, source), false);
    EXPECT_EQ(window_visible(both, source), true);
    WindowSource broken = [] { return Result<std::vector<WindowInfo>>(fail(window_list_failure)); };
    EXPECT_EQ(window_visible(codex, broken), fail(window_list_failure));
    // The host's stand-in sees no windows at all.
    EXPECT_EQ(window_visible(codex), false);
}

// A scripted clock and window list for the readiness wait: each poll shows or hides Codex's
// window as the script says, and sleeping advances the clock.
class ReadinessWait : public Processes {
  protected:
    std::chrono::steady_clock::time_point clock{};
    std::deque<bool> script;
    int polls = 0;
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<int> still_opening;  // how many tools were left running, at each poll

    void SetUp() override {
        Processes::SetUp();
        processes = {{10, me, apps / "ChatGPT.app/Contents/MacOS/ChatGPT"}};
        env.now = [this] { return clock; };
        env.sleep = [this](std::chrono::milliseconds d) {
            sleeps.push_back(d);
            clock += d;
        };
        env.windows = [this] {
            ++polls;
            const bool shown = !script.empty() && script.front();
            if (!script.empty()) script.pop_front();
            std::vector<WindowInfo> list;
            if (shown) list.push_back({10, 0});
            return Result<std::vector<WindowInfo>>(list);
        };
    }
};

TEST_F(ReadinessWait, TwoConsecutiveSightingsAreNeeded) {
    script = {true, false, true, true};
    EXPECT_TRUE(wait_for_desktop_ready(60s, env));
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, 500ms));
}

TEST_F(ReadinessWait, FirstSightingInTheLastPollTimesOut) {
    const std::string timeout =
        "尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。";
    // Polls at 0, 500, 1000 and 1500 ms; the deadline is 1500 ms.
    script = {false, false, false, true, true};
    EXPECT_EQ(wait_for_desktop_ready(1500ms, env), fail(timeout));
    EXPECT_EQ(polls, 4);
    // The same budget succeeds when the second sighting lands on the last poll.
    script = {false, false, true, true};
    polls = 0;
    EXPECT_TRUE(wait_for_desktop_ready(1500ms, env));
    EXPECT_EQ(polls, 4);
}

TEST_F(ReadinessWait, ProbeFailuresEndTheWait) {
    env.windows = [] { return Result<std::vector<WindowInfo>>(fail(window_list_failure)); };
    EXPECT_EQ(wait_for_desktop_ready(60s, env), fail(window_list_failure));
    env.processes = [] { return Result<std::vector<ProcessRecord>>(fail(process_list_failure)); };
    EXPECT_EQ(wait_for_desktop_ready(60s, env), fail(process_list_failure));
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ReadinessWait, OpenDesktopOpensTheSystemCopyThenWaits) {
    test::make_bundle(tmp / "home/Applications/ChatGPT.app", test::genuine_codex());
    script = {true, true};
    EXPECT_TRUE(open_desktop(env));
    const auto open = tools.calls_of("/usr/bin/open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].args, args({"-a", apps / "ChatGPT.app", "codex://"}));
    EXPECT_EQ(open[0].limit, 20u);
    // The bundle was verified before it was opened.
    EXPECT_FALSE(tools.calls_of("/usr/bin/codesign").empty());
}

// Codex is ChatGPT.app running "ChatGPT" today and was Codex.app running "Codex"; nothing on
// the way from the lookup to the window goes by either executable name. Verification and `open`
// take the executable from Info.plist, the scan counts any process inside the bundle (its
// command-line codex too), and the wait asks for windows by those processes' pids. The window
// server's owner name is never read: it is documented only as the name of the application that
// owns the window, which need be neither the executable's nor the bundle's.
TEST_F(ReadinessWait, EachLayoutIsOpenedAndAwaitedThroughTheExecutableItsInfoPlistNames) {
    struct Case {
        const char* bundle;
        test::BundleSpec spec;
    };
    const Case cases[] = {
        {"ChatGPT.app", test::genuine_codex()},
        {"Codex.app", test::legacy_codex()},
        {"ChatGPT.app",
         {"com.openai.codex", "Codex Desktop", "x86_64", "com.openai.codex 2DC432GLL2", {"codex"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " running " + c.spec.executable);
        fs::remove_all(apps / "ChatGPT.app");
        fs::remove_all(apps / "Codex.app");
        const auto bundle = apps / c.bundle;
        test::make_bundle(bundle, c.spec);
        // Only the app's own process shows the window; its command-line codex shows none.
        processes = {{11, me, bundle / "Contents/Resources/codex"},
                     {10, me, bundle / "Contents/MacOS" / c.spec.executable}};
        EXPECT_EQ(running_pids(AppKind::Desktop, env), (std::vector<std::int32_t>{11, 10}));
        tools.clear_calls();
        script = {true, true};
        polls = 0;
        const auto opened = open_desktop(env);
        EXPECT_TRUE(opened) << opened.error();
        EXPECT_EQ(polls, 2);
        const auto open = tools.calls_of("/usr/bin/open");
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].args, args({"-a", bundle, "codex://"}));
    }
}

// OpenAI's earlier chat app went by the same bundle name, ChatGPT.app, with an identifier of
// its own: one left in /Applications is passed over for the Codex in the user's folder, and
// while it runs, Codex is not running.
TEST_F(ReadinessWait, AnotherAppNamedChatGptIsNeitherOpenedNorCounted) {
    fs::remove_all(apps / "ChatGPT.app");
    test::make_bundle(apps / "ChatGPT.app", {"com.openai.chat", "ChatGPT"});
    const auto codex = tmp / "home/Applications/ChatGPT.app";
    test::make_bundle(codex, test::genuine_codex());
    processes = {{10, me, apps / "ChatGPT.app/Contents/MacOS/ChatGPT"}};
    EXPECT_EQ(desktop_running(env), false);
    processes.push_back({11, me, codex / "Contents/MacOS/ChatGPT"});
    script = {true, true};  // only pid 10 shows a window
    EXPECT_EQ(open_desktop(env),
              fail("尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。"));
    const auto open = tools.calls_of("/usr/bin/open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].args, args({"-a", codex, "codex://"}));
}

// `open` of a quarantined Codex returns only after Gatekeeper's first-open dialog, so it can
// run out of time while Codex then opens. Each case plays `open` (taking its time on the clock)
// and then the window list; the message of `open` stays for when no window comes. An `open`
// that runs out of time is still running at every poll of the wait, and let go of (to be
// reaped) once the wait is over, whatever its outcome.
TEST_F(ReadinessWait, OpenThatRunsOutOfTimeLeavesTheAnswerToTheWindow) {
    const std::string open_failure = "无法打开 Codex，请检查系统安全与登录提示后重试。";
    const std::string no_window =
        "尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。";
    struct Case {
        const char* what;
        Result<std::string> open;
        std::chrono::seconds takes;
        std::deque<bool> windows;
        bool window_list_fails;
        Status expected;
        int polls;
    };
    const std::vector<Case> cases{
        {"slow open, then the window",
         fail(tool_timeout_message),
         20s,
         {false, false, true, true},
         false,
         {},
         4},
        {"slow open, no window",
         fail(tool_timeout_message),
         20s,
         {},
         false,
         fail(open_failure),
         121},
        {"slow open, window list broken",
         fail(tool_timeout_message),
         20s,
         {},
         true,
         fail(window_list_failure),
         0},
        {"open refused at once",
         fail("macOS 组件执行失败（退出码 1）。"),
         0s,
         {true, true},
         false,
         fail(open_failure),
         0},
        {"open done, no window", std::string(), 1s, {}, false, fail(no_window), 121},
    };
    const WindowSource scripted = [&, windows = env.windows] {
        still_opening.push_back(tools.left_running());
        return windows();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env.windows = scripted;
        still_opening.clear();
        tools.set_hook([&](const test::ToolCall& call) -> std::optional<Result<std::string>> {
            if (call.program != "/usr/bin/open") return std::nullopt;
            clock += c.takes;
            return c.open;
        });
        script = c.windows;
        polls = 0;
        if (c.window_list_fails)
            env.windows = [] { return Result<std::vector<WindowInfo>>(fail(window_list_failure)); };
        EXPECT_EQ(open_desktop(env), c.expected);
        EXPECT_EQ(polls, c.polls);
        const bool outlived = !c.open && c.open.error() == tool_timeout_message;
        EXPECT_EQ(still_opening, std::vector<int>(c.polls, outlived ? 1 : 0));
        EXPECT_EQ(tools.left_running(), 0);
    }
}

TEST_F(ReadinessWait, OpenDesktopBudgetIsSixtySeconds) {
    EXPECT_EQ(open_desktop(env),
              fail("尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。"));
    EXPECT_EQ(polls, 121);  // at 0, 0.5, ..., 60 s
}

TEST_F(ReadinessWait, OpenDesktopNeedsAGenuineInstalledCodex) {
    fs::remove_all(apps / "ChatGPT.app");
    EXPECT_EQ(open_desktop(env), fail("尚未找到兼容的 Codex 桌面版。"));
    test::make_bundle(apps / "ChatGPT.app",
                      {"com.openai.codex", "ChatGPT", "arm64", "com.openai.codex 2DC432GLL2"});
    EXPECT_EQ(open_desktop(env),
              fail("应用不支持当前版本所需的 x86_64 架构，请使用匹配的 Mac 版本。"));
    env.home = [] { return Result<fs::path>(fail("无法读取当前用户目录。")); };
    EXPECT_EQ(open_desktop(env), fail("无法读取当前用户目录。"));
    EXPECT_TRUE(tools.calls_of("/usr/bin/open").empty());
}

TEST_F(ReadinessWait, OpenDesktopOnAppleSiliconNeedsAnArm64Codex) {
    fs::remove_all(apps / "ChatGPT.app");
    test::make_bundle(apps / "ChatGPT.app",
                      {"com.openai.codex", "ChatGPT", "x86_64", "com.openai.codex 2DC432GLL2"});
    env.architecture = Architecture::Arm64;
    EXPECT_EQ(open_desktop(env),
              fail("应用不支持当前版本所需的 arm64 架构，请使用匹配的 Mac 版本。"));
    EXPECT_TRUE(tools.calls_of("/usr/bin/open").empty());
    env.architecture = Architecture::X86_64;
    script = {true, true};
    EXPECT_TRUE(open_desktop(env));
}

}  // namespace
}  // namespace nb::platform
