#include "platform/window_list.hpp"

namespace nb::platform {

// There is no window server to ask on the host build; Codex never runs here, so the list is
// always empty.
Result<std::vector<WindowInfo>> on_screen_windows() {
    return std::vector<WindowInfo>{};
}

}  // namespace nb::platform
