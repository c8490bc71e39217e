// The window list sees a window this test puts on screen, owned by this process.
#import <Cocoa/Cocoa.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/window_list.hpp"

namespace {

bool owns_a_window(const std::vector<nb::platform::WindowInfo>& windows) {
    return std::ranges::any_of(windows, [](const nb::platform::WindowInfo& window) {
        return window.owner_pid == static_cast<std::int32_t>(getpid());
    });
}

TEST(MacosWindowList, SeesAWindowOfThisProcess) {
    @autoreleasepool {
        [NSApplication sharedApplication];
        [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
        auto before = nb::platform::on_screen_windows();
        ASSERT_TRUE(before);
        EXPECT_FALSE(owns_a_window(*before));

        NSWindow* window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, 200, 120)
                                                       styleMask:NSWindowStyleMaskTitled
                                                         backing:NSBackingStoreBuffered
                                                           defer:NO];
        window.releasedWhenClosed = NO;
        [window makeKeyAndOrderFront:nil];
        // The window server lists the window once the event loop has run a little.
        bool seen = false;
        for (int i = 0; i < 50 && !seen; ++i) {
            [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:0.1]];
            auto windows = nb::platform::on_screen_windows();
            ASSERT_TRUE(windows);
            seen = owns_a_window(*windows);
        }
        EXPECT_TRUE(seen);
        [window close];
    }
}

}  // namespace
