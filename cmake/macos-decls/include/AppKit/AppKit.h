// GNUstep's AppKit, whose declarations match Apple's for the classes used here, plus the newer
// members it lacks.
#pragma once
#include_next <AppKit/AppKit.h>
#import <AppKit/NBAppleAdditions.h>
