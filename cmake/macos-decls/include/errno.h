// Darwin's <errno.h>: the borrowed header's error numbers (their values are glibc's; nothing here
// depends on them), with errno read through Darwin's __error() where glibc's reads
// __errno_location().
#include_next <errno.h>

#ifndef NB_DARWIN_ERRNO_H
#define NB_DARWIN_ERRNO_H
#ifdef __cplusplus
extern "C" {
#endif
int* __error(void);
#ifdef __cplusplus
}
#endif
#endif
#undef errno
#define errno (*__error())
