// expect: attempt to use a poisoned identifier
#include <sys/stat.h>

long modified_nanoseconds(const struct stat& status) {
#ifdef NB_MISUSE
    return status.st_mtim.tv_nsec;
#else
    return status.st_mtimespec.tv_nsec;
#endif
}
