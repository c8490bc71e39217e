// The parts of Apple's Objective-C runtime API that Foundation's headers use.
#pragma once

#include <objc/objc.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct objc_method* Method;
typedef struct objc_ivar* Ivar;
typedef struct objc_category* Category;
typedef struct objc_property* objc_property_t;
#ifdef __OBJC__
@class Protocol;
#else
typedef struct objc_object Protocol;
#endif

struct objc_method_description {
    SEL name;
    char* types;
};

Class objc_getClass(const char* name);
Class objc_lookUpClass(const char* name);
Class objc_getMetaClass(const char* name);
const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
BOOL class_isMetaClass(Class cls);
size_t class_getInstanceSize(Class cls);
Method class_getInstanceMethod(Class cls, SEL name);
Method class_getClassMethod(Class cls, SEL name);
IMP class_getMethodImplementation(Class cls, SEL name);
BOOL class_respondsToSelector(Class cls, SEL sel);
BOOL class_conformsToProtocol(Class cls, Protocol* protocol);
Ivar class_getInstanceVariable(Class cls, const char* name);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types);
int class_getVersion(Class cls);
void class_setVersion(Class cls, int version);
Class object_getClass(id obj);
Class object_setClass(id obj, Class cls);
BOOL object_isClass(id obj);
SEL method_getName(Method m);
IMP method_getImplementation(Method m);
const char* method_getTypeEncoding(Method m);
IMP method_setImplementation(Method m, IMP imp);
const char* ivar_getName(Ivar v);
const char* ivar_getTypeEncoding(Ivar v);
ptrdiff_t ivar_getOffset(Ivar v);
Protocol* objc_getProtocol(const char* name);
const char* protocol_getName(Protocol* proto);
BOOL protocol_conformsToProtocol(Protocol* proto, Protocol* other);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
id objc_getAssociatedObject(id object, const void* key);

#ifdef __cplusplus
}
#endif
