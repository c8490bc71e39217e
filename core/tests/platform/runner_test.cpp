// The production runner against real child processes (small /bin/sh scripts).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "common/child_processes.hpp"
#include "platform/commands.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace nb::platform {
namespace {

Result<std::string> sh(const std::string& script, std::uint64_t limit = 10) {
    return System().run("/bin/sh", args({"-c", script}), limit);
}

struct Case {
    const char* name;
    std::string script;
    Result<std::string> expected;
};

TEST(SystemRunner, OutputsExitCodesAndLimits) {
    const std::string cap = std::to_string(max_output_bytes);
    const std::string over = std::to_string(max_output_bytes + 1);
    const Case cases[] = {
        {"empty output", "exit 0", ""},
        {"output kept untrimmed", "printf '  a b\\n\\n'", "  a b\n\n"},
        {"multi-byte UTF-8", "printf '检查中'", "检查中"},
        {"stdin is the null device", "cat", ""},
        {"exit code 3", "printf partial; exit 3", fail("macOS 组件执行失败（退出码 3）。")},
        {"killed by a signal", "kill -9 $$", fail("macOS 组件执行失败（退出码 -1）。")},
        {"invalid UTF-8", "printf '\\377ok'", fail("macOS 组件返回了无效结果。")},
        {"overlong UTF-8", "printf '\\300\\257'", fail("macOS 组件返回了无效结果。")},
        {"one byte over the cap", "head -c " + over + " /dev/zero", fail("macOS 检测结果过大。")},
        {"stderr flood has no effect", "head -c 5000000 /dev/zero >&2; printf ok", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(sh(c.script), c.expected) << c.name;
}

// A tool that ends at once is looked at again within a millisecond instead of after a whole
// interval; a long one settles at one look per interval.
TEST(SystemRunner, PollPausesStartShortAndGrowToTheInterval) {
    using std::chrono::milliseconds;
    const std::pair<std::size_t, milliseconds> cases[] = {
        {0, milliseconds(1)},
        {7, milliseconds(1)},
        {8, milliseconds(2)},
        {13, milliseconds(64)},
        {14, milliseconds(100)},
        {64, milliseconds(100)},
        {std::numeric_limits<std::size_t>::max(), milliseconds(100)},
    };
    for (const auto& [looks, pause] : cases) EXPECT_EQ(poll_pause(looks), pause) << looks;
}

TEST(SystemRunner, ExactlyTheCapIsReturnedWhole) {
    auto out = sh("head -c " + std::to_string(max_output_bytes) + " /dev/zero | tr '\\000' a");
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), max_output_bytes);
    EXPECT_EQ(out->find_first_not_of('a'), std::string::npos);
}

TEST(SystemRunner, MissingProgramCannotStart) {
    EXPECT_EQ(System().run("/nonexistent/bin/tool", args({"-u"}), 5),
              fail("无法运行 macOS 安装或检测组件。"));
}

TEST(SystemRunner, ArgumentsArePassedAsSeparateRawStrings) {
    const std::filesystem::path path = "/tmp/dir with space/x";
    auto out = System().run("/usr/bin/printf", args({"[%s]", "a b", path, "", "$HOME"}), 5);
    EXPECT_EQ(out, "[a b][/tmp/dir with space/x][][$HOME]");
}

// A tool that outlives its limit is killed and reaped: one that sleeps after printing, and one
// that is stopped (a debugger, SIGSTOP), which has not ended either. (Linux's waitid never
// reports a stop there; macOS's does, which the second row guards on a Mac.)
TEST(SystemRunner, ToolsThatOutliveTheirLimitAreKilledAndReaped) {
    for (const char* rest : {"printf started; exec sleep 30", "kill -STOP $$; exit 0"}) {
        SCOPED_TRACE(rest);
        test::TempDir dir;
        const auto pid_file = dir / "pid";
        auto out = sh("echo $$ > '" + pid_file.string() + "'; " + rest, 1);
        EXPECT_EQ(out, fail("macOS 安装或检测超时，请检查应用状态后重试。"));
        const pid_t pid = std::stoi(test::read_file(pid_file));
        // A zombie would still answer; a reaped child is gone.
        EXPECT_EQ(kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

// Whether the pid is gone: reaped, not merely ended (a zombie still answers).
bool reaped(pid_t pid) {
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// Waits (up to a generous limit, never part of what is checked) until the condition holds.
bool soon(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// A tool left running past its limit (an `open` that waits for the user) is not ended: not when
// the answer comes and not when it is let go of. It is reaped once it ends by itself: at once
// when it already has, or later by the runner when it ends after being let go of.
TEST(SystemRunner, AToolLeftRunningPastItsLimitIsReapedOnceItEndsByItself) {
    for (const bool ends_first : {false, true}) {
        SCOPED_TRACE(ends_first ? "ends before it is let go of" : "ends after it is let go of");
        test::TempDir dir;
        const auto pid_file = dir / "pid";
        const auto go = dir / "go";
        std::unique_ptr<LeftRunning> left;
        const auto out = System().run_leaving_running(
            "/bin/sh",
            args({"-c", "echo $$ > '" + pid_file.string() + "'; while [ ! -e '" + go.string() +
                            "' ]; do sleep 0.05; done"}),
            1, left);
        EXPECT_EQ(out, fail(tool_timeout_message));
        ASSERT_TRUE(left);
        const pid_t pid = test::pid_in(pid_file);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(test::process_runs(pid));
        if (ends_first) {
            test::write_file(go, "");
            ASSERT_TRUE(soon([&] { return !test::process_runs(pid); }));
            left.reset();
            EXPECT_TRUE(reaped(pid));
        } else {
            left.reset();
            EXPECT_TRUE(test::process_runs(pid)) << "letting go ended the tool";
            test::write_file(go, "");
            EXPECT_TRUE(soon([&] { return reaped(pid); })) << "the tool was never reaped";
        }
        if (!reaped(pid)) kill(pid, SIGKILL);
    }
}

// The tool_with_a_child script whose pids are in the two files ended, its child with it.
void expect_ended_with_the_launcher(const std::filesystem::path& tool_pid,
                                    const std::filesystem::path& child_pid) {
    const pid_t tool = test::pid_in(tool_pid);
    const pid_t child = test::pid_in(child_pid);
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test::both_end(tool, child)) << "the tool or its child outlived the launcher";
}

// The launcher's end still ends a tool it left running and let go of.
TEST(SystemRunner, AToolLeftRunningEndsWithTheProcess) {
    test::TempDir dir;
    const auto tool_pid = dir / "tool";
    const auto child_pid = dir / "child";
    const pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        std::unique_ptr<LeftRunning> left;
        (void)System().run_leaving_running(
            "/bin/sh", args({"-c", test::tool_with_a_child(tool_pid, child_pid)}), 1, left);
        left.reset();
        end_child_processes();
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    expect_ended_with_the_launcher(tool_pid, child_pid);
}

// A signal that ends the launcher (a terminal's Ctrl-C or hang-up, a kill) ends the tools it
// started, with what they started, and then the launcher as the signal would have.
TEST(SystemRunner, ASignalThatEndsTheProcessEndsItsToolsFirst) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        test::TempDir dir;
        const auto tool_pid = dir / "tool";
        const auto child_pid = dir / "child";
        const pid_t launcher = fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0) {
            end_child_processes_on_signals();
            std::thread([&] {
                (void)sh(test::tool_with_a_child(tool_pid, child_pid), 120);
            }).detach();
            for (int i = 0; i < 5000 && !std::filesystem::exists(tool_pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            raise(signal_number);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        expect_ended_with_the_launcher(tool_pid, child_pid);
    }
}

TEST(SystemRunner, LeavesNoTemporaryFileBehind) {
    test::TempDir tmp;
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_EQ(sh("printf hello"), "hello");
    EXPECT_FALSE(sh("printf x; exit 2"));
    EXPECT_FALSE(sh("head -c " + std::to_string(max_output_bytes + 1) + " /dev/zero"));
    EXPECT_TRUE(sh("exit 0"));
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(SystemRunner, UnusableTemporaryDirectoryIsReported) {
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", "/nonexistent/nb-tmp", 1);
    auto out = sh("printf x");
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(out, fail("无法准备 macOS 组件输出。"));
}

}  // namespace
}  // namespace nb::platform
