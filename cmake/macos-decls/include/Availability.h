// macOS version numbers as the SDK spells them, and the deployment target of this compile
// (set by -target ...-macosNN or -mmacosx-version-min).
#pragma once

#define __MAC_10_0 1000
#define __MAC_10_7 1070
#define __MAC_10_9 1090
#define __MAC_10_10 101000
#define __MAC_10_12 101200
#define __MAC_10_13 101300
#define __MAC_10_14 101400
#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_12_0 120000
#define __MAC_13_0 130000
#define __MAC_14_0 140000
#define __MAC_15_0 150000
#define __MAC_NA 9999

#define __MAC_OS_X_VERSION_MIN_REQUIRED __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#define __MAC_OS_X_VERSION_MAX_ALLOWED __MAC_15_0

#include <os/availability.h>
