#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/bundle.hpp"
#include "platform/environment.hpp"

namespace nb::platform {

struct ProcessEntry {
    std::int32_t pid;
    std::string executable;
    bool operator==(const ProcessEntry&) const = default;
};

// The entries of a "pid uid comm" listing that belong to the user, in listing order. Lines
// that cannot be read are skipped.
std::vector<ProcessEntry> parse_processes(std::string_view listing, std::uint32_t user_id);

// Pids of the current user's processes whose executable lies inside a bundle of the kind (at
// any depth of enclosing ".app" directories).
Result<std::vector<std::int32_t>> running_pids(AppKind kind, const Environment& env = {});

Result<bool> desktop_running(const Environment& env = {});

// Fails while any of this user's processes runs from a CC Switch bundle.
Status check_switch_closed(const Environment& env = {});

// True when a window of the normal layer (0) is owned by one of the pids.
Result<bool> window_visible(std::span<const std::int32_t> pids,
                            const WindowSource& windows = on_screen_windows);

// Finds, verifies and opens Codex, then waits up to 60 s for its window.
Status open_desktop(const Environment& env = {});

// Polls every 500 ms until Codex shows a window in two consecutive polls, or the budget ends.
Status wait_for_desktop_ready(std::chrono::milliseconds budget, const Environment& env = {});

}  // namespace nb::platform
