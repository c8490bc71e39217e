// The borrowed C headers (see ../../README.md) use __nonnull as an attribute macro taking the
// argument positions; clang predefines it for Apple targets as the nullability keyword. The
// borrowed headers get their meaning back; the declarations written here use _Nonnull.
#if !defined(_SYS_CDEFS_H)
#undef __nonnull
#endif
#include_next <sys/cdefs.h>
