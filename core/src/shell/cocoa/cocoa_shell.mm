// Cocoa + WKWebView glue of the window shell. Built only on macOS.
#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <string>

#include "shell/cocoa/cocoa_shell.hpp"
#include "shell/origin.hpp"

using nb::shell::CocoaShell;

static NSString* ns(const std::string& text) {
    return [NSString stringWithUTF8String:text.c_str()];
}

static std::string text(NSString* string) {
    const char* bytes = string.UTF8String;
    return bytes != nullptr ? std::string(bytes) : std::string();
}

// The web view's delegate for the page's scheme, the bridge's messages and navigation; each
// call hands what it got to the shell core and carries out the answer.
@interface NBWebGlue : NSObject <WKURLSchemeHandler, WKScriptMessageHandler, WKNavigationDelegate>
@property(nonatomic, assign) CocoaShell* shell;
@end

@implementation NBWebGlue
- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
    const nb::shell::Response response = self.shell->serve(text(task.request.URL.path));
    NSMutableDictionary<NSString*, NSString*>* headers = [NSMutableDictionary dictionary];
    for (const auto& [name, value] : response.headers) headers[ns(name)] = ns(value);
    NSHTTPURLResponse* answer = [[NSHTTPURLResponse alloc] initWithURL:task.request.URL
                                                            statusCode:response.status
                                                           HTTPVersion:@"HTTP/1.1"
                                                          headerFields:headers];
    [task didReceiveResponse:answer];
    [task didReceiveData:[NSData dataWithBytes:response.body.data() length:response.body.size()]];
    [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message {
    if (![message.body isKindOfClass:[NSString class]]) return;
    WKSecurityOrigin* origin = message.frameInfo.securityOrigin;
    const nb::shell::Sender sender{
        nb::shell::origin_from_parts(text(origin.protocol), text(origin.host),
                                     static_cast<int>(origin.port)),
        message.frameInfo.isMainFrame == YES};
    self.shell->receive(text((NSString*)message.body), sender);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    // No target frame: the page asks for a new window.
    const bool allowed = self.shell->allows_navigation(text(action.request.URL.absoluteString),
                                                       action.targetFrame == nil);
    decisionHandler(allowed ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}
@end

// Every way out goes through the shell core: closing the window ends the event loop like an
// exit request, and a quit the system asks for (the Quit menu item, the Dock, a logout) ends the
// process there and then. AppKit's own termination would end it with exit().
@interface NBAppDelegate : NSObject <NSApplicationDelegate, NSWindowDelegate>
@property(nonatomic, assign) CocoaShell* shell;
@end

@implementation NBAppDelegate
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    self.shell->quit_requested();
}

- (void)windowWillClose:(NSNotification*)notification {
    self.shell->window_closed();
}
@end

// The standard menu bar of a macOS application: application, File, Edit, View, Window, Help.
static void install_default_menu(const std::string& name) {
    NSMenu* bar = [[NSMenu alloc] init];
    auto add = [bar](NSString* title) {
        NSMenuItem* item = [[NSMenuItem alloc] init];
        NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
        item.submenu = menu;
        [bar addItem:item];
        return menu;
    };
    NSMenu* app = add(ns(name));
    [app addItemWithTitle:[@"Hide " stringByAppendingString:ns(name)]
                   action:@selector(hide:)
            keyEquivalent:@"h"];
    [app addItem:[NSMenuItem separatorItem]];
    [app addItemWithTitle:[@"Quit " stringByAppendingString:ns(name)]
                   action:@selector(terminate:)
            keyEquivalent:@"q"];
    NSMenu* file = add(@"File");
    [file addItemWithTitle:@"Close Window" action:@selector(performClose:) keyEquivalent:@"w"];
    NSMenu* edit = add(@"Edit");
    [edit addItemWithTitle:@"Undo" action:@selector(undo:) keyEquivalent:@"z"];
    [edit addItemWithTitle:@"Redo" action:@selector(redo:) keyEquivalent:@"Z"];
    [edit addItem:[NSMenuItem separatorItem]];
    [edit addItemWithTitle:@"Cut" action:@selector(cut:) keyEquivalent:@"x"];
    [edit addItemWithTitle:@"Copy" action:@selector(copy:) keyEquivalent:@"c"];
    [edit addItemWithTitle:@"Paste" action:@selector(paste:) keyEquivalent:@"v"];
    [edit addItemWithTitle:@"Select All" action:@selector(selectAll:) keyEquivalent:@"a"];
    NSMenu* view = add(@"View");
    [view addItemWithTitle:@"Enter Full Screen"
                    action:@selector(toggleFullScreen:)
             keyEquivalent:@"f"];
    NSMenu* window = add(@"Window");
    [window addItemWithTitle:@"Minimize" action:@selector(performMiniaturize:) keyEquivalent:@"m"];
    [window addItemWithTitle:@"Zoom" action:@selector(performZoom:) keyEquivalent:@""];
    NSApp.windowsMenu = window;
    NSApp.helpMenu = add(@"Help");
    NSApp.mainMenu = bar;
}

namespace nb::shell {

struct CocoaShell::Objects {
    NBAppDelegate* app_delegate = nil;  // neither the application nor the window retains it
    NBWebGlue* glue = nil;              // the view holds its navigation delegate weakly
    NSWindow* window = nil;
    WKWebView* view = nil;
};

CocoaShell::CocoaShell(const AppContext& context, Options)
    : ShellCore(context), objects_(std::make_unique<Objects>()) {}

CocoaShell::~CocoaShell() = default;

Status CocoaShell::start(int&, char**&) {
    if ([NSApplication sharedApplication] == nil) return fail("NSApplication is unavailable");
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    return {};
}

int CocoaShell::run(Dispatcher dispatcher) {
    set_dispatcher(std::move(dispatcher));
    Objects& o = *objects_;
    @autoreleasepool {
        o.app_delegate = [[NBAppDelegate alloc] init];
        o.app_delegate.shell = this;
        NSApp.delegate = o.app_delegate;
        install_default_menu(context().product_name);

        o.glue = [[NBWebGlue alloc] init];
        o.glue.shell = this;
        WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
        [configuration setURLSchemeHandler:o.glue forURLScheme:ns(std::string(page_scheme))];
        WKUserContentController* content = configuration.userContentController;
        [content addScriptMessageHandler:o.glue name:ns(std::string(message_handler_name))];
        [content addUserScript:[[WKUserScript alloc]
                                     initWithSource:ns(bridge_script())
                                      injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                   forMainFrameOnly:YES]];
        if (context().developer_tools)
            [configuration.preferences setValue:@YES forKey:@"developerExtrasEnabled"];

        const WindowConfig& w = context().window;
        NSWindowStyleMask style =
            NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
        if (w.resizable) style |= NSWindowStyleMaskResizable;
        o.window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, w.width, w.height)
                                               styleMask:style
                                                 backing:NSBackingStoreBuffered
                                                   defer:NO];
        o.window.title = ns(w.title);
        o.window.contentMinSize = NSMakeSize(w.min_width, w.min_height);
        o.window.releasedWhenClosed = NO;
        o.window.delegate = o.app_delegate;
        o.view = [[WKWebView alloc] initWithFrame:NSMakeRect(0, 0, w.width, w.height)
                                    configuration:configuration];
        o.view.navigationDelegate = o.glue;
        o.window.contentView = o.view;
        if (w.centered) [o.window center];

        loop_started();
        NSURL* entry = [NSURL URLWithString:ns(context().entry_url)];
        [o.view loadRequest:[NSURLRequest requestWithURL:entry]];
        [o.window makeKeyAndOrderFront:nil];
        if (@available(macOS 14.0, *))
            [NSApp activate];
        else
            [NSApp activateIgnoringOtherApps:YES];
        window_shown();
        [NSApp run];
    }
    loop_ended();
    return exit_status();
}

void CocoaShell::dispatch(std::function<void()> job) {
    dispatch_async(dispatch_get_main_queue(), ^{
      job();
    });
}

void CocoaShell::evaluate(const std::string& script) {
    [objects_->view evaluateJavaScript:ns(script) completionHandler:nil];
}

void CocoaShell::quit() {
    [NSApp stop:nil];
    // stop: takes effect after the next event; post one so that the loop returns at once.
    [NSApp postEvent:[NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                        location:NSZeroPoint
                                   modifierFlags:0
                                       timestamp:0
                                    windowNumber:0
                                         context:nil
                                         subtype:0
                                           data1:0
                                           data2:0]
             atStart:YES];
}

Status CocoaShell::relaunch(std::function<void(bool started)> done) {
    // On the main thread (the shell core sees to it); AppKit runs the completion handler on a
    // concurrent queue, which the core allows for.
    NSURL* bundle = NSBundle.mainBundle.bundleURL;
    if (bundle == nil) return fail("the launcher's bundle is unknown");
    NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
    configuration.createsNewApplicationInstance = YES;
    [NSWorkspace.sharedWorkspace
        openApplicationAtURL:bundle
               configuration:configuration
           completionHandler:^(NSRunningApplication* started, NSError* error) {
             done(started != nil && error == nil);
           }];
    return {};
}

}  // namespace nb::shell
