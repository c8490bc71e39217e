// Darwin's <sys/stat.h>: the time fields of struct stat are st_atimespec, st_mtimespec and
// st_ctimespec (with st_atime, st_mtime, st_ctime for the seconds); the POSIX 2008 names
// st_atim, st_mtim and st_ctim do not exist on macOS.
#include_next <sys/stat.h>

#if !defined(NB_DARWIN_SYS_STAT_H)
#define NB_DARWIN_SYS_STAT_H
#define st_atimespec st_atim
#define st_mtimespec st_mtim
#define st_ctimespec st_ctim
#pragma GCC poison st_atim st_mtim st_ctim
#endif
