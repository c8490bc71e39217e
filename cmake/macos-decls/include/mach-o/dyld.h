// The dynamic linker's view of the running program (dyld(3)).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Copies the path the executable was started from into buf; when bufsize is too small it
// returns -1 and sets *bufsize to the size needed.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);
#ifdef __cplusplus
}
#endif
