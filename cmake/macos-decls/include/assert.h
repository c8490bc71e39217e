// Darwin's <assert.h> (Apple's open-source Libc): a failed assertion calls __assert_rtn, with
// the function first, where glibc calls __assert_fail; the program links against the one its
// C library has. Like every <assert.h>, it may be included again with NDEBUG changed.
#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
#ifdef __cplusplus
extern "C"
#endif
void __assert_rtn(const char* function, const char* file, int line, const char* expression)
    __attribute__((__noreturn__, __cold__));
#define assert(e) \
    (__builtin_expect(!(e), 0) ? __assert_rtn(__func__, __FILE__, __LINE__, #e) : (void)0)
#endif
#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif
