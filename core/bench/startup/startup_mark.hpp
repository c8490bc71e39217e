#pragma once

// The start-up benchmark's one measurement: how long after the process started the page got
// its first `load_settings` answer. Shared by the benchmark build of the launcher and by the
// bare web-view window it is compared with, so both are timed the same way.

#include <webkit2/webkit2.h>

#include <string>

namespace nb::bench {

// Milliseconds from the kernel's record of this process's start (the starttime field of
// /proc/self/stat, in clock ticks since boot, so 10 ms granular) to now on the same clock.
double milliseconds_since_start();

// Runs the answer script in the page from the main thread; when the page has run the first
// such script, prints "first-settings-answer <ms>" on stdout.
void deliver_settings_answer(WebKitWebView* view, std::string script);

}  // namespace nb::bench
