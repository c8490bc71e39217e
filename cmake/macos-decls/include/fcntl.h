// Darwin's <fcntl.h>: the borrowed POSIX header plus the macOS-only commands, less the calls
// macOS does not have.
#include_next <fcntl.h>

#if !defined(NB_DARWIN_FCNTL_H)
#define NB_DARWIN_FCNTL_H
#ifdef __cplusplus
extern "C" {
#endif
#define F_FULLFSYNC 51
#define F_NOCACHE 48
#define F_GETPATH 50
#define F_BARRIERFSYNC 85
int posix_fallocate(int, off_t, off_t)
    __attribute__((unavailable("macOS has no posix_fallocate: use fcntl(fd, F_PREALLOCATE)")));
int posix_fadvise(int, off_t, off_t, int) __THROW
    __attribute__((unavailable("macOS has no posix_fadvise")));
#ifdef __cplusplus
}
#endif
#endif
