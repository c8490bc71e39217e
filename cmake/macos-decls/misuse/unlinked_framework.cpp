// expect: undefined symbol: CGWindowListCopyWindowInfo
// link: -framework CoreFoundation
// A framework's call in a program that does not link the framework: the window list is Core
// Graphics', so a target that links Core Foundation alone has no definition of it on a Mac.
#include <CoreGraphics/CoreGraphics.h>

int main() {
#ifdef NB_MISUSE
    CFArrayRef windows =
        CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID);
    if (windows != nullptr)
        CFRelease(windows);
#endif
    return 0;
}
