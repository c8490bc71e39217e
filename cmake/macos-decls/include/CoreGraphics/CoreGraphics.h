// The window list of Quartz Window Services: which windows are on screen and whose they are.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef double CGFloat;
typedef uint32_t CGWindowID;

typedef CF_OPTIONS(uint32_t, CGWindowListOption){
    kCGWindowListOptionAll = 0,
    kCGWindowListOptionOnScreenOnly = (1 << 0),
    kCGWindowListOptionOnScreenAboveWindow = (1 << 1),
    kCGWindowListOptionOnScreenBelowWindow = (1 << 2),
    kCGWindowListOptionIncludingWindow = (1 << 3),
    kCGWindowListExcludeDesktopElements = (1 << 4),
};

#define kCGNullWindowID ((CGWindowID)0)

// Keys of each window's dictionary.
CF_EXPORT const CFStringRef kCGWindowNumber API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowLayer API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowBounds API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowOwnerPID API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowOwnerName API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowName API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowIsOnscreen API_AVAILABLE(macos(10.5));
CF_EXPORT const CFStringRef kCGWindowAlpha API_AVAILABLE(macos(10.5));

// An array of dictionaries, one per window, front to back; the caller releases it.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow)
    CF_RETURNS_RETAINED API_AVAILABLE(macos(10.5));

#ifdef __cplusplus
}
#endif
