// expect: 'activate' is only available on macOS 14.0 or newer
#import <Cocoa/Cocoa.h>

void bring_forward() {
#ifdef NB_MISUSE
    [NSApp activate];
#else
    if (@available(macOS 14, *))
        [NSApp activate];
    else
        [NSApp activateIgnoringOtherApps:YES];
#endif
}
