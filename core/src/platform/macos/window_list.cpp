#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "common/macos/cf_ref.hpp"
#include "platform/window_list.hpp"

namespace nb::platform {

namespace {

std::optional<std::int32_t> read_int32(CFDictionaryRef window, CFStringRef key) {
    const void* value = CFDictionaryGetValue(window, key);
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
    std::int32_t out = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &out))
        return std::nullopt;
    return out;
}

}  // namespace

Result<std::vector<WindowInfo>> on_screen_windows() {
    // 17: on-screen windows only, without desktop elements.
    const auto options = static_cast<CGWindowListOption>(kCGWindowListOptionOnScreenOnly |
                                                         kCGWindowListExcludeDesktopElements);
    // Released on every way out, including an allocation failure while copying.
    const CfRef<CFArrayRef> owner(CGWindowListCopyWindowInfo(options, kCGNullWindowID));
    CFArrayRef list = owner.get();
    if (list == nullptr) return fail(window_list_failure);
    std::vector<WindowInfo> windows;
    const CFIndex count = CFArrayGetCount(list);
    for (CFIndex i = 0; i < count; ++i) {
        const void* item = CFArrayGetValueAtIndex(list, i);
        if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) {
            windows.push_back({});
            continue;
        }
        auto window = static_cast<CFDictionaryRef>(item);
        windows.push_back(
            {read_int32(window, kCGWindowOwnerPID), read_int32(window, kCGWindowLayer)});
    }
    return windows;
}

}  // namespace nb::platform
