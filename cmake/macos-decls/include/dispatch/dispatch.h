// Grand Central Dispatch: running a block on the main thread. In Objective-C with ARC, queues
// are Objective-C objects (OS_OBJECT_USE_OBJC), as on macOS.
#pragma once

#include <Availability.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (^dispatch_block_t)(void);
typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull

#if defined(__OBJC__)
@protocol OS_dispatch_object
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
#else
typedef struct dispatch_queue_s* dispatch_queue_t;
#endif

// The main queue is a variable of libdispatch's; dispatch_get_main_queue() is an inline
// function over it in libdispatch's header, not a symbol the library exports.
extern struct dispatch_queue_s _dispatch_main_q;
#if defined(__OBJC__) && __has_feature(objc_arc)
#define NB_DISPATCH_BRIDGE __bridge
#else
#define NB_DISPATCH_BRIDGE
#endif
static inline dispatch_queue_t dispatch_get_main_queue(void) {
    return (NB_DISPATCH_BRIDGE dispatch_queue_t) & _dispatch_main_q;
}
dispatch_queue_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) API_AVAILABLE(macos(10.6));
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) API_AVAILABLE(macos(10.6));
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block)
    API_AVAILABLE(macos(10.6));
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) API_AVAILABLE(macos(10.6));
void dispatch_main(void) __attribute__((__noreturn__)) API_AVAILABLE(macos(10.6));

#ifdef __cplusplus
}
#endif
