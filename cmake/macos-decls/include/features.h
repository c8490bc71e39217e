// Only the borrowed C headers include this (Darwin has no <features.h>). Darwin shows POSIX
// 2008 with the X/Open and BSD interfaces by default and no GNU extensions; asking the
// borrowed headers for the same keeps GNU-only calls (renameat2, pipe2, accept4, ...)
// undeclared here, as they are on a Mac.
#if !defined(_DEFAULT_SOURCE)
#define _DEFAULT_SOURCE 1
#endif
#if !defined(_XOPEN_SOURCE)
#define _XOPEN_SOURCE 700
#endif
#include_next <features.h>
