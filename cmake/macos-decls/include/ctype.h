// Darwin's <ctype.h>: the classification functions are functions (the borrowed header's
// macros that reach into glibc's locale structure are switched off), and the character-class
// bits of <runetype.h> that libc++'s ctype facet is built on.
#pragma once

#define __NO_CTYPE 1
#include_next <ctype.h>

#define _CTYPE_A 0x00000100L
#define _CTYPE_C 0x00000200L
#define _CTYPE_D 0x00000400L
#define _CTYPE_G 0x00000800L
#define _CTYPE_L 0x00001000L
#define _CTYPE_P 0x00002000L
#define _CTYPE_S 0x00004000L
#define _CTYPE_U 0x00008000L
#define _CTYPE_X 0x00010000L
#define _CTYPE_B 0x00020000L
#define _CTYPE_R 0x00040000L
#define _CTYPE_I 0x00080000L
#define _CTYPE_T 0x00100000L
#define _CTYPE_Q 0x00200000L
