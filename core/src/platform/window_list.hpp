#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/result.hpp"

namespace nb::platform {

// What the launcher reads of one on-screen window: its owner and its layer, each absent when
// the window server's description lacks it or it is not a 32-bit integer.
struct WindowInfo {
    std::optional<std::int32_t> owner_pid;
    std::optional<std::int32_t> layer;
};

// The descriptions of all on-screen windows except desktop elements, or a message when the
// window server gives no list. macOS reads CoreGraphics; the Linux stand-in sees no windows.
Result<std::vector<WindowInfo>> on_screen_windows();

// Where window_visible takes its list from; tests inject their own.
using WindowSource = std::function<Result<std::vector<WindowInfo>>()>;

inline constexpr const char* window_list_failure =
    "无法确认 Codex 窗口，NB 已保留，请检查启动状态。";

}  // namespace nb::platform
