#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>

// The tools the launcher starts, so that the process can end them when it ends. The launcher
// ends with _Exit (exit handlers would tear the HTTP and TLS libraries down under a working
// thread), which leaves its children running: a copy of Codex half made by ditto would go on
// growing beside an install nobody finishes. Each tool starts in a process group of its own,
// and the group is ended with the launcher, the tool's own children with it.
//
// The record is a fixed table of atomic slots: the ending thread takes no lock that a worker
// may hold, allocates nothing, and calls only kill() and poll(), which POSIX lists as
// async-signal-safe (nanosleep() it does not list).
namespace nb {

// How many tools can run at once; a start beyond it is refused.
inline constexpr std::size_t max_child_processes = 64;

// One started tool's slot, from just before its start until its owner has reaped it.
class ChildSlot {
  public:
    // Takes a free slot before the start, or none when the process is ending or every slot is
    // in use; the caller must not start the tool then.
    static std::optional<ChildSlot> claim();

    ChildSlot(ChildSlot&& other) noexcept;
    ChildSlot(const ChildSlot&) = delete;
    ChildSlot& operator=(const ChildSlot&) = delete;
    ChildSlot& operator=(ChildSlot&&) = delete;
    // Frees the slot when the start failed or the tool was never recorded.
    ~ChildSlot();

    // Records the started tool, whose pid is also its process group. When the process began
    // ending meanwhile, the group is killed here, since the ending thread may have passed it.
    void started(pid_t pid);

    // Gives the tool back before it is reaped: true when this thread may reap it; false when
    // the ending process has taken it (and killed its group), so that no reap can free its pid
    // for another process while the group is being killed.
    [[nodiscard]] bool release();

  private:
    explicit ChildSlot(std::size_t index) : index_(index) {}
    std::size_t index_;
    bool owned_ = true;
};

// Kills the process group of every tool still running (SIGKILL), for the exit path: called
// right before the process ends. From then on no tool starts. Waits a moment (at most about
// half a second) for a tool that is being started at this instant, so that it is not missed.
void end_child_processes() noexcept;

// Makes the signals that end a process by default (SIGTERM, SIGINT, SIGHUP) end the tools
// first: the handler calls end_child_processes() and then lets the signal end the process as
// it would have. A second signal of the same kind ends it at once.
void end_child_processes_on_signals() noexcept;

}  // namespace nb
