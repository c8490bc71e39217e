#include "common/child_processes.hpp"

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <utility>

namespace nb {

namespace {

// A slot holds 0 (free), one of the two marks below, or the pid of a running tool.
constexpr pid_t free_slot = 0;
constexpr pid_t starting = -1;  // claimed, the tool not started or not recorded yet
constexpr pid_t ended = -2;     // taken by the ending process, its group killed

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the exit path must not take a lock");

std::atomic<pid_t> slots[max_child_processes];
std::atomic<bool> process_ending{false};

void kill_group(pid_t pid) {
    // The group the tool was started in, and the tool itself in case it left that group.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

}  // namespace

std::optional<ChildSlot> ChildSlot::claim() {
    if (process_ending.load()) return std::nullopt;
    for (std::size_t i = 0; i < max_child_processes; ++i) {
        pid_t expected = free_slot;
        if (!slots[i].compare_exchange_strong(expected, starting)) continue;
        // Either this load sees the ending process's flag, or the ending process sees this
        // slot claimed (both sides store before they load, in one total order) and waits for
        // its tool.
        if (process_ending.load()) {
            slots[i].store(free_slot);
            return std::nullopt;
        }
        return ChildSlot(i);
    }
    return std::nullopt;
}

ChildSlot::ChildSlot(ChildSlot&& other) noexcept
    : index_(other.index_), owned_(std::exchange(other.owned_, false)) {}

ChildSlot::~ChildSlot() {
    if (!owned_) return;
    // Only a claim that never saw its tool start is freed here; a recorded tool stays in its
    // slot, killed with the process, rather than be forgotten unreaped.
    pid_t expected = starting;
    slots[index_].compare_exchange_strong(expected, free_slot);
}

void ChildSlot::started(pid_t pid) {
    slots[index_].store(pid);
    if (process_ending.load()) kill_group(pid);
}

bool ChildSlot::release() {
    owned_ = false;
    pid_t current = slots[index_].load();
    if (current <= 0) return false;
    return slots[index_].compare_exchange_strong(current, free_slot);
}

void end_child_processes() noexcept {
    process_ending.store(true);
    // A worker between its claim and its record is inside posix_spawn, which takes far less
    // than this; the wait is bounded so that the process ends whatever a worker does.
    // The pause is a poll of no descriptors: unlike nanosleep, poll is on POSIX's list of
    // calls a signal handler may make.
    int pauses_left = 500;
    constexpr int pause_ms = 1;
    for (auto& slot : slots) {
        for (;;) {
            pid_t current = slot.load();
            if (current == starting && pauses_left > 0) {
                --pauses_left;
                (void)::poll(nullptr, 0, pause_ms);
                continue;
            }
            if (current > 0 && !slot.compare_exchange_strong(current, ended)) continue;
            if (current > 0) kill_group(current);
            break;
        }
    }
}

namespace {

void end_then_die(int signal_number) {
    end_child_processes();
    // The handler was reset to the default when it started, and the signal is blocked until it
    // returns: raised again, it ends the process with its own status as soon as it returns.
    ::raise(signal_number);
}

}  // namespace

void end_child_processes_on_signals() noexcept {
    struct sigaction action {};
    action.sa_handler = end_then_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        // A signal ignored when the launcher started (nohup) stays ignored.
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace nb
