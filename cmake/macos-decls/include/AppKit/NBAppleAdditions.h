// AppKit members of macOS 10.15 and later that the GNUstep headers do not declare, with their
// availability. Included by <Cocoa/Cocoa.h> and <AppKit/AppKit.h> here.
#pragma once

#include <Availability.h>

NS_ASSUME_NONNULL_BEGIN

API_AVAILABLE(macos(10.15))
@interface NSWorkspaceOpenConfiguration : NSObject <NSCopying>
+ (instancetype)configuration;
@property BOOL activates;
@property BOOL createsNewApplicationInstance;
@property BOOL addsToRecentItems;
@property BOOL hides;
@property BOOL promptsUserIfNeeded;
@property(copy) NSArray<NSString*>* arguments;
@property(copy) NSDictionary<NSString*, NSString*>* environment;
@end

@interface NSWorkspace (NBAppleWorkspace)
- (void)openApplicationAtURL:(NSURL*)applicationURL
               configuration:(NSWorkspaceOpenConfiguration*)configuration
           completionHandler:(void (^_Nullable)(NSRunningApplication* _Nullable app,
                                                NSError* _Nullable error))completionHandler
    API_AVAILABLE(macos(10.15));
- (void)openURL:(NSURL*)url
        configuration:(NSWorkspaceOpenConfiguration*)configuration
    completionHandler:(void (^_Nullable)(NSRunningApplication* _Nullable app,
                                         NSError* _Nullable error))completionHandler
    API_AVAILABLE(macos(10.15));
@end

// The event types' names since macOS 10.12.
enum : NSEventType { NSEventTypeApplicationDefined = NSApplicationDefined };

@interface NSApplication (NBAppleApplication)
@property(nullable, strong) NSMenu* helpMenu API_AVAILABLE(macos(10.6));
- (NSApplicationActivationPolicy)activationPolicy API_AVAILABLE(macos(10.6));
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy
    API_AVAILABLE(macos(10.6));
// Replaces activateIgnoringOtherApps:, which macOS 14 deprecates.
- (void)activate API_AVAILABLE(macos(14.0));
- (void)yieldActivationToApplication:(NSRunningApplication*)application
    API_AVAILABLE(macos(14.0));
@end

NS_ASSUME_NONNULL_END
