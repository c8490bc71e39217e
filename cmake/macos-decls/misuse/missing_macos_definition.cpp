// expect: undefined symbol: nb::platform::list_processes()
// flags-of: core/src/platform/processes.cpp
// link:
// A seam function that the Linux backend defines and the macOS backend forgot. This file plays
// the macOS backend (macos/process_list.cpp) and a program that calls through the seam; with
// the definition left out, the Mac's link has nothing to call, whatever Linux's build links.
#include "platform/process_list.hpp"

namespace nb::platform {
#ifndef NB_MISUSE
Result<std::vector<ProcessRecord>> list_processes() {
    return std::vector<ProcessRecord>{};
}
#endif
}  // namespace nb::platform

int main() {
    return nb::platform::list_processes() ? 0 : 1;
}
