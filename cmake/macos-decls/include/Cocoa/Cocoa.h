// Foundation and AppKit: GNUstep's, plus the newer AppKit members it lacks.
#import <Foundation/Foundation.h>
#import <AppKit/AppKit.h>
