// Darwin's per-thread locale extensions (xlocale(3)): the _l forms of the C library that
// libc++ uses on Apple systems. locale_t, newlocale, uselocale and the POSIX 2008 _l
// functions come with the borrowed <locale.h>, <ctype.h>, <string.h> and <wchar.h>.
#pragma once

#include <locale.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t ___mb_cur_max_l(locale_t);
#define MB_CUR_MAX_L(x) (___mb_cur_max_l(x))

struct lconv* localeconv_l(locale_t);

wint_t btowc_l(int, locale_t);
int wctob_l(wint_t, locale_t);
size_t mbrlen_l(const char* __restrict, size_t, mbstate_t* __restrict, locale_t);
size_t mbrtowc_l(wchar_t* __restrict, const char* __restrict, size_t, mbstate_t* __restrict,
                 locale_t);
int mbtowc_l(wchar_t* __restrict, const char* __restrict, size_t, locale_t);
size_t mbsrtowcs_l(wchar_t* __restrict, const char** __restrict, size_t, mbstate_t* __restrict,
                   locale_t);
size_t mbsnrtowcs_l(wchar_t* __restrict, const char** __restrict, size_t, size_t,
                    mbstate_t* __restrict, locale_t);
size_t wcrtomb_l(char* __restrict, wchar_t, mbstate_t* __restrict, locale_t);
size_t wcsnrtombs_l(char* __restrict, const wchar_t** __restrict, size_t, size_t,
                    mbstate_t* __restrict, locale_t);

int snprintf_l(char* __restrict, size_t, locale_t, const char* __restrict, ...)
    __attribute__((__format__(__printf__, 4, 5)));
int asprintf_l(char**, locale_t, const char*, ...) __attribute__((__format__(__printf__, 3, 4)));
int sscanf_l(const char* __restrict, locale_t, const char* __restrict, ...)
    __attribute__((__format__(__scanf__, 3, 4)));

long long strtoll_l(const char* __restrict, char** __restrict, int, locale_t);
unsigned long long strtoull_l(const char* __restrict, char** __restrict, int, locale_t);
long double strtold_l(const char* __restrict, char** __restrict, locale_t);
double strtod_l(const char* __restrict, char** __restrict, locale_t);
float strtof_l(const char* __restrict, char** __restrict, locale_t);

#ifdef __cplusplus
}
#endif
