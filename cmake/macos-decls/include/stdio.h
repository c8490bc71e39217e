// Darwin's <stdio.h>: the borrowed C header plus renamex_np and its flags (rename(2)), macOS's
// counterpart of Linux's renameat2. The standard streams are Darwin's __stdinp, __stdoutp and
// __stderrp, which its C library exports in place of glibc's stdin, stdout and stderr.
#include_next <stdio.h>

#if !defined(NB_DARWIN_STDIO_H) && !defined(__need_FILE) && !defined(__need___FILE)
#define NB_DARWIN_STDIO_H
#include <Availability.h>
#ifdef __cplusplus
extern "C" {
#endif
#define RENAME_SECLUDE 0x00000001
#define RENAME_SWAP 0x00000002
#define RENAME_EXCL 0x00000004
#define RENAME_RESERVED1 0x00000008
#define RENAME_NOFOLLOW_ANY 0x00000010
int renamex_np(const char*, const char*, unsigned int) API_AVAILABLE(macos(10.12));
int renameatx_np(int, const char*, int, const char*, unsigned int) API_AVAILABLE(macos(10.12));
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
#undef stdin
#undef stdout
#undef stderr
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp
#ifdef __cplusplus
}
#endif
#endif
