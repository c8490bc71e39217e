#pragma once

#include "common/poisoned.hpp"

namespace nb {

// The process-wide lock that keeps saving, launching and installing an update from
// overlapping. It is only ever tried, never waited for. It guards no value of its own, only
// the work done while it is held; a holder that leaves by an exception poisons it, and from
// then on it counts as held.
struct Unit {};
using OperationLock = Poisoned<Unit>;

inline OperationLock OPERATION;

inline constexpr const char* operation_busy_message = "请等待当前操作完成。";

}  // namespace nb
