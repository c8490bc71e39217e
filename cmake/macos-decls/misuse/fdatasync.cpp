// expect: 'fdatasync' is unavailable: not declared by macOS
#include <fcntl.h>
#include <unistd.h>

bool flush(int fd) {
#ifdef NB_MISUSE
    return fdatasync(fd) == 0;
#else
    return fcntl(fd, F_FULLFSYNC) == 0 || fsync(fd) == 0;
#endif
}
