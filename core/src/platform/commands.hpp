#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace nb::platform {

// A tool that outlived its limit and was left running by run_leaving_running. Letting go of it
// never ends the tool: it is reaped once it has ended by itself (at once when it already has,
// otherwise by a thread of its own that waits for it). The process's own end still ends it, as
// it ends every tool it started.
class LeftRunning {
  public:
    virtual ~LeftRunning() = default;
};

// Every outside tool is started through this one operation, so tests can stand in for the
// macOS tools with a scripted implementation. Arguments are raw operating-system strings
// (any bytes but NUL), since most of them are paths.
class Commands {
  public:
    virtual ~Commands() = default;

    // Runs the program (an absolute path) with the arguments, waits at most limit_seconds and
    // answers its complete standard output, untrimmed, or one user-facing message.
    virtual Result<std::string> run(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    std::uint64_t limit_seconds) const = 0;

    // As run, except that a tool which outlives its limit is not ended: the answer is then
    // tool_timeout_message and `left` holds the running tool until the caller lets go of it.
    // For a tool whose end may undo what it was asked to do while the user is still answering
    // the system about it. A runner whose tools cannot be left running ends them as run does.
    virtual Result<std::string> run_leaving_running(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::uint64_t limit_seconds,
                                                    std::unique_ptr<LeftRunning>& left) const;
};

// The production runner: a real child process whose standard output goes to an anonymous
// temporary file. Stateless, so one instance may be shared by any number of threads.
class System final : public Commands {
  public:
    Result<std::string> run(const std::string& program, const std::vector<std::string>& arguments,
                            std::uint64_t limit_seconds) const override;
    Result<std::string> run_leaving_running(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            std::uint64_t limit_seconds,
                                            std::unique_ptr<LeftRunning>& left) const override;

  private:
    // run, leaving a tool that outlives its limit in `left` when it is given.
    Result<std::string> run_tool(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 std::uint64_t limit_seconds,
                                 std::unique_ptr<LeftRunning>* left) const;
};

// The shared production runner.
const System& system_commands();

// One piece of an argument list: a literal or a path, kept as its raw bytes.
struct Arg {
    Arg(const char* text) : value(text) {}
    Arg(std::string_view text) : value(text) {}
    Arg(std::string text) : value(std::move(text)) {}
    Arg(const std::filesystem::path& path) : value(path.native()) {}
    std::string value;
};

// The owned, ordered argument list that run takes.
std::vector<std::string> args(std::initializer_list<Arg> pieces);

// How long run sleeps after its n-th look (from 0) finds the tool still running: a millisecond
// at first, so that a tool which ends at once costs about as much as its own run, growing to
// max_poll_pause for tools that take long.
std::chrono::milliseconds poll_pause(std::size_t looks);

// The running process's environment, for the programs it starts. On macOS `environ` is only
// there for the linker of a whole program, not for a library; _NSGetEnviron() is, everywhere.
char** process_environment();
inline constexpr std::chrono::milliseconds max_poll_pause{100};

// What run answers when a tool outlives its limit (the tool is then ended, unless it was left
// running). Callers that must tell a slow tool from a failed one compare with it.
inline constexpr const char* tool_timeout_message = "macOS 安装或检测超时，请检查应用状态后重试。";

// Largest standard output accepted from a tool.
inline constexpr std::size_t max_output_bytes = 2 * 1024 * 1024;

}  // namespace nb::platform
