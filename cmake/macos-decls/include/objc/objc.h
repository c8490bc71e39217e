// Apple's Objective-C runtime types (objc(3)). On x86-64 Macs BOOL is a signed char; on Apple
// silicon it is bool.
#pragma once

#include <stdbool.h>
#include <stddef.h>

typedef struct objc_class* Class;
struct objc_object {
    Class isa;
};
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
typedef id (*IMP)(id, SEL, ...);

#if defined(__arm64__) || defined(__aarch64__)
#define OBJC_BOOL_IS_BOOL 1
typedef bool BOOL;
#else
#define OBJC_BOOL_IS_BOOL 0
typedef signed char BOOL;
#endif

#define YES __objc_yes
#define NO __objc_no

#ifndef nil
#if defined(__cplusplus)
#define nil nullptr
#define Nil nullptr
#else
#define nil ((id)0)
#define Nil ((Class)0)
#endif
#endif

#define OBJC_EXPORT extern
#define OBJC_ARC_UNAVAILABLE __attribute__((unavailable("not available in automatic reference counting mode")))

#ifdef __cplusplus
extern "C" {
#endif
const char* sel_getName(SEL sel);
SEL sel_registerName(const char* str);
const char* object_getClassName(id obj);
BOOL sel_isEqual(SEL lhs, SEL rhs);
#ifdef __cplusplus
}
#endif
