// expect: no visible @interface for 'NSApplication' declares the selector 'activateIgnoringOtherApp:'
#import <Cocoa/Cocoa.h>

void bring_forward() {
#ifdef NB_MISUSE
    [NSApp activateIgnoringOtherApp:YES];
#else
    [NSApp activateIgnoringOtherApps:YES];
#endif
}
