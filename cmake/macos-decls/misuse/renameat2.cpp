// expect: use of undeclared identifier 'renameat2'
#include <fcntl.h>
#include <stdio.h>

int swap(const char* from, const char* to) {
#ifdef NB_MISUSE
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 2);
#else
    return renamex_np(from, to, RENAME_SWAP);
#endif
}
