// expect: use of GNU ?: conditional expression extension
#import <Foundation/Foundation.h>

#include <string>

std::string path_of(NSURL* url) {
#ifdef NB_MISUSE
    return url.path.UTF8String ?: "/";
#else
    const char* path = url.path.UTF8String;
    return path != nullptr ? path : "/";
#endif
}
