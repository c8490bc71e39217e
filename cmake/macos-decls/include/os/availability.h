// API_AVAILABLE, API_DEPRECATED and API_UNAVAILABLE as Apple's headers use them: each platform
// clause, for example macos(10.15) or macos(10.0, 14.0), becomes clang's availability attribute,
// so a call newer than the deployment target or deprecated at it is diagnosed.
#pragma once

#define API_TO_BE_DEPRECATED 100000

#define __NB_AV_macos(...) macos, introduced = __VA_ARGS__
#define __NB_AV_macOS(...) macos, introduced = __VA_ARGS__
#define __NB_AV_ios(...) ios, introduced = __VA_ARGS__
#define __NB_AV_macCatalyst(...) macCatalyst, introduced = __VA_ARGS__
#define __NB_AV_tvos(...) tvos, introduced = __VA_ARGS__
#define __NB_AV_watchos(...) watchos, introduced = __VA_ARGS__
#define __NB_AV1(a) __attribute__((availability(__NB_AV_##a)))
#define __NB_AV2(a, b) __NB_AV1(a) __NB_AV1(b)
#define __NB_AV3(a, b, c) __NB_AV1(a) __NB_AV2(b, c)
#define __NB_AV4(a, b, c, d) __NB_AV1(a) __NB_AV3(b, c, d)
#define __NB_PICK(_1, _2, _3, _4, name, ...) name
#define API_AVAILABLE(...) \
    __NB_PICK(__VA_ARGS__, __NB_AV4, __NB_AV3, __NB_AV2, __NB_AV1, 0)(__VA_ARGS__)

#define __NB_DEP_macos(from, to) macos, introduced = from, deprecated = to
#define __NB_DEP_macOS(from, to) macos, introduced = from, deprecated = to
#define __NB_DEP_ios(from, to) ios, introduced = from, deprecated = to
#define __NB_DEP_macCatalyst(from, to) macCatalyst, introduced = from, deprecated = to
#define __NB_DEP_tvos(from, to) tvos, introduced = from, deprecated = to
#define __NB_DEP_watchos(from, to) watchos, introduced = from, deprecated = to
#define __NB_DEP1(m, a) __attribute__((availability(__NB_DEP_##a, message = m)))
#define __NB_DEP2(m, a, b) __NB_DEP1(m, a) __NB_DEP1(m, b)
#define __NB_DEP3(m, a, b, c) __NB_DEP1(m, a) __NB_DEP2(m, b, c)
#define API_DEPRECATED(m, ...) \
    __NB_PICK(__VA_ARGS__, 0, __NB_DEP3, __NB_DEP2, __NB_DEP1, 0)(m, __VA_ARGS__)

#define __NB_REP1(r, a) __attribute__((availability(__NB_DEP_##a, replacement = r)))
#define __NB_REP2(r, a, b) __NB_REP1(r, a) __NB_REP1(r, b)
#define API_DEPRECATED_WITH_REPLACEMENT(r, ...) \
    __NB_PICK(__VA_ARGS__, 0, 0, __NB_REP2, __NB_REP1, 0)(r, __VA_ARGS__)

#define __NB_UNAV_macos macos, unavailable
#define __NB_UNAV_ios ios, unavailable
#define __NB_UNAV_macCatalyst macCatalyst, unavailable
#define __NB_UNAV_tvos tvos, unavailable
#define __NB_UNAV_watchos watchos, unavailable
#define __NB_UNAV1(a) __attribute__((availability(__NB_UNAV_##a)))
#define __NB_UNAV2(a, b) __NB_UNAV1(a) __NB_UNAV1(b)
#define __NB_UNAV3(a, b, c) __NB_UNAV1(a) __NB_UNAV2(b, c)
#define __NB_UNAV4(a, b, c, d) __NB_UNAV1(a) __NB_UNAV3(b, c, d)
#define API_UNAVAILABLE(...) \
    __NB_PICK(__VA_ARGS__, __NB_UNAV4, __NB_UNAV3, __NB_UNAV2, __NB_UNAV1, 0)(__VA_ARGS__)
