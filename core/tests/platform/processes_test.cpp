// Process listing, bundle membership of processes, the window probe and the readiness wait.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "platform/fake_macos_tools.hpp"
#include "platform/processes.hpp"
#include "support/temp_dir.hpp"

namespace nb::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ParseProcesses, KeepsThisUsersReadableLines) {
    struct Case {
        const char* name;
        std::string listing;
        std::vector<ProcessEntry> expected;
    };
    const Case cases[] = {
        {"runs of spaces around the fields",
         "   123   501    /Applications/Codex.app/Contents/MacOS/Codex   \n",
         {{123, "/Applications/Codex.app/Contents/MacOS/Codex"}}},
        {"tabs between the fields", "7\t501\t/bin/zsh", {{7, "/bin/zsh"}}},
        {"only two fields", "123 501\n", {}},
        {"one field", "123\n", {}},
        {"another user", "123 502 /Applications/Codex.app/Contents/MacOS/Codex\n", {}},
        {"pid not a number", "12a 501 /bin/zsh\nabc 501 /bin/zsh\n", {}},
        {"uid not a number", "12 5x1 /bin/zsh\n12 -501 /bin/zsh\n", {}},
        {"signed pid and uid",
         "+12 +501 /bin/a\n-3 501 /bin/b\n",
         {{12, "/bin/a"}, {-3, "/bin/b"}}},
        {"pid out of range",
         "2147483648 501 /bin/a\n2147483647 501 /bin/b\n",
         {{2147483647, "/bin/b"}}},
        {"spaces inside the path",
         "44 501 /Applications/CC Switch.app/Contents/MacOS/CC Switch\n",
         {{44, "/Applications/CC Switch.app/Contents/MacOS/CC Switch"}}},
        {"CRLF line ends and blank lines",
         "1 501 /bin/a\r\n\r\n\n2 501 /bin/b\r\n3 0 /sbin/launchd\r\n",
         {{1, "/bin/a"}, {2, "/bin/b"}}},
        {"empty listing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_processes(c.listing, 501), c.expected) << c.name;
}

class Processes : public ::testing::Test {
  protected:
    test::TempDir tmp;
    test::FakeMacTools tools;
    Environment env;
    fs::path apps = tmp / "Applications";

    void SetUp() override {
        env.runner = &tools;
        // An Intel Mac unless a test chooses, whatever processor runs the tests.
        env.architecture = Architecture::X86_64;
        env.system_applications = apps;
        env.home = [this] { return Result<fs::path>(tmp / "home"); };
        env.windows = [] { return Result<std::vector<WindowInfo>>(std::vector<WindowInfo>{}); };
        fs::create_directories(tmp / "home/Applications");
        test::make_bundle(apps / "Codex.app", test::genuine_codex());
        test::make_bundle(apps / "Codex.app/Contents/Frameworks/Helper.app",
                          {.identifier = "com.openai.codex.helper"});
        test::make_bundle(apps / "Other.app", {.identifier = "com.example.other"});
        test::make_bundle(apps / "Codex.APP", test::genuine_codex());
        fs::create_directory_symlink(apps / "Codex.app", apps / "Linked.app");
        test::make_bundle(apps / "CC Switch.app", test::genuine_switch());
    }
    std::string line(int pid, int uid, const fs::path& executable) {
        return std::to_string(pid) + " " + std::to_string(uid) + " " + executable.string() + "\n";
    }
};

TEST_F(Processes, OnlyThisUsersProcessesInsideAMatchingBundleCount) {
    tools.set_process_listing(
        line(1, 0, "/sbin/launchd") + line(10, 501, apps / "Codex.app/Contents/MacOS/Codex") +
        line(11, 502, apps / "Codex.app/Contents/MacOS/Codex") +
        line(12, 501,
             apps / "Codex.app/Contents/Frameworks/Helper.app/Contents/MacOS/Codex Helper") +
        line(13, 501, apps / "Linked.app/Contents/MacOS/Codex") +
        line(14, 501, apps / "Codex.APP/Contents/MacOS/Codex") +
        line(15, 501, apps / "Other.app/Contents/MacOS/main") + line(16, 501, "Codex") +
        line(17, 501, apps / "CC Switch.app/Contents/MacOS/CC Switch"));
    EXPECT_EQ(running_pids(AppKind::Desktop, env), (std::vector<std::int32_t>{10, 12}));
    EXPECT_EQ(running_pids(AppKind::Switch, env), (std::vector<std::int32_t>{17}));
    EXPECT_EQ(desktop_running(env), true);
    EXPECT_EQ(check_switch_closed(env),
              fail("请先退出 CC Switch（包括菜单栏），再应用或同步 NB 配置。"));

    const auto id = tools.calls_of("/usr/bin/id").front();
    EXPECT_EQ(id.args, args({"-u"}));
    EXPECT_EQ(id.limit, 10u);
    const auto ps = tools.calls_of("/bin/ps").front();
    EXPECT_EQ(ps.args, args({"-wwaxo", "pid=,uid=,comm="}));
    EXPECT_EQ(ps.limit, 10u);
}

TEST_F(Processes, OtherUsersCopiesDoNotCount) {
    tools.set_process_listing(line(10, 502, apps / "Codex.app/Contents/MacOS/Codex") +
                              line(17, 0, apps / "CC Switch.app/Contents/MacOS/CC Switch"));
    EXPECT_EQ(desktop_running(env), false);
    EXPECT_TRUE(check_switch_closed(env));
}

TEST_F(Processes, UserIdAndListingFailures) {
    tools.set_user_id(" +501 \n");
    tools.set_process_listing(line(10, 501, apps / "Codex.app/Contents/MacOS/Codex"));
    EXPECT_EQ(running_pids(AppKind::Desktop, env), (std::vector<std::int32_t>{10}));
    for (const char* bad : {"", "abc", "-1", "4294967296", "501 502"}) {
        tools.set_user_id(bad);
        EXPECT_EQ(running_pids(AppKind::Desktop, env), fail("无法检测当前用户。")) << bad;
    }
    tools.set_user_id("501");
    tools.fail_program("/bin/ps", "macOS 安装或检测超时，请检查应用状态后重试。");
    EXPECT_EQ(check_switch_closed(env), fail("macOS 安装或检测超时，请检查应用状态后重试。"));
    tools.fail_program("/usr/bin/id", "无法运行 macOS 安装或检测组件。");
    EXPECT_EQ(desktop_running(env), fail("无法运行 macOS 安装或检测组件。"));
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

    void SetUp() override {
        Processes::SetUp();
        tools.set_process_listing(line(10, 501, apps / "Codex.app/Contents/MacOS/Codex"));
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
    tools.fail_program("/bin/ps", "macOS 组件执行失败（退出码 1）。");
    EXPECT_EQ(wait_for_desktop_ready(60s, env), fail("macOS 组件执行失败（退出码 1）。"));
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ReadinessWait, OpenDesktopOpensTheSystemCopyThenWaits) {
    test::make_bundle(tmp / "home/Applications/Codex.app", test::genuine_codex());
    script = {true, true};
    EXPECT_TRUE(open_desktop(env));
    const auto open = tools.calls_of("/usr/bin/open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].args, args({"-a", apps / "Codex.app", "codex://"}));
    EXPECT_EQ(open[0].limit, 20u);
    // The bundle was verified before it was opened.
    EXPECT_FALSE(tools.calls_of("/usr/bin/codesign").empty());

    tools.fail_program("/usr/bin/open", "macOS 安装或检测超时，请检查应用状态后重试。");
    EXPECT_EQ(open_desktop(env), fail("无法打开 Codex，请检查系统安全与登录提示后重试。"));
}

TEST_F(ReadinessWait, OpenDesktopBudgetIsSixtySeconds) {
    EXPECT_EQ(open_desktop(env),
              fail("尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。"));
    EXPECT_EQ(polls, 121);  // at 0, 0.5, ..., 60 s
}

TEST_F(ReadinessWait, OpenDesktopNeedsAGenuineInstalledCodex) {
    fs::remove_all(apps / "Codex.app");
    EXPECT_EQ(open_desktop(env), fail("尚未找到兼容的 Codex 桌面版。"));
    test::make_bundle(apps / "ChatGPT.app",
                      {"com.openai.codex", "Codex", "arm64", "com.openai.codex 2DC432GLL2"});
    EXPECT_EQ(open_desktop(env),
              fail("应用不支持当前版本所需的 x86_64 架构，请使用匹配的 Mac 版本。"));
    env.home = [] { return Result<fs::path>(fail("无法读取当前用户目录。")); };
    EXPECT_EQ(open_desktop(env), fail("无法读取当前用户目录。"));
    EXPECT_TRUE(tools.calls_of("/usr/bin/open").empty());
}

TEST_F(ReadinessWait, OpenDesktopOnAppleSiliconNeedsAnArm64Codex) {
    fs::remove_all(apps / "Codex.app");
    test::make_bundle(apps / "Codex.app",
                      {"com.openai.codex", "Codex", "x86_64", "com.openai.codex 2DC432GLL2"});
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
