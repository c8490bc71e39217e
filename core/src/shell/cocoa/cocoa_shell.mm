// Cocoa + WKWebView backend of the window shell. Built only on macOS.
#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "shell/cocoa/cocoa_shell.hpp"

using nb::shell::CocoaShell;

struct CocoaShell::State {
    const nb::shell::AppContext& context;
    Options options;
    nb::shell::Dispatcher dispatcher;
    NSWindow* window = nil;
    WKWebView* view = nil;
    std::atomic<bool> running{false};
    std::atomic<int> exit_status{0};
};

static NSString* ns(const std::string& text) { return [NSString stringWithUTF8String:text.c_str()]; }

@interface NBSchemeHandler : NSObject <WKURLSchemeHandler>
@property(nonatomic, assign) CocoaShell::State* state;
@end

@implementation NBSchemeHandler
- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
    std::string path = task.request.URL.path.UTF8String ?: "/";
    if (path.empty() || path == "/") path = "/index.html";
    const auto found = self.state->context.assets.find(path);
    if (found == self.state->context.assets.end()) {
        [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain
                                                   code:NSURLErrorFileDoesNotExist
                                               userInfo:nil]];
        return;
    }
    NSDictionary* headers = @{
        @"Content-Type" : ns(found->second.mime_type),
        @"Content-Security-Policy" : ns(self.state->context.content_security_policy),
        @"X-Content-Type-Options" : @"nosniff",
    };
    NSHTTPURLResponse* response = [[NSHTTPURLResponse alloc] initWithURL:task.request.URL
                                                              statusCode:200
                                                             HTTPVersion:@"HTTP/1.1"
                                                            headerFields:headers];
    [task didReceiveResponse:response];
    [task didReceiveData:[NSData dataWithBytes:found->second.bytes.data()
                                        length:found->second.bytes.size()]];
    [task didFinish];
}
- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
}
@end

@interface NBMessageHandler : NSObject <WKScriptMessageHandler>
@property(nonatomic, assign) CocoaShell::State* state;
@end

static void run_in_page(CocoaShell::State* state, std::string script) {
    dispatch_async(dispatch_get_main_queue(), ^{
      if (state->running.load() && state->view != nil)
          [state->view evaluateJavaScript:ns(script) completionHandler:nil];
    });
}

@implementation NBMessageHandler
- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message {
    if (![message.body isKindOfClass:[NSString class]]) return;
    auto invocation = nb::shell::parse_invocation([(NSString*)message.body UTF8String]);
    if (!invocation || !self.state->dispatcher) return;
    CocoaShell::State* state = self.state;
    const auto id = invocation->id;
    state->dispatcher(*invocation, [state, id](nb::Result<nlohmann::ordered_json> answer) {
        run_in_page(state, nb::shell::answer_script(id, answer));
    });
}
@end

@interface NBAppDelegate : NSObject <NSApplicationDelegate>
@end
@implementation NBAppDelegate
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)app {
    return YES;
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
    [app addItemWithTitle:[@"Hide " stringByAppendingString:ns(name)] action:@selector(hide:) keyEquivalent:@"h"];
    [app addItem:[NSMenuItem separatorItem]];
    [app addItemWithTitle:[@"Quit " stringByAppendingString:ns(name)] action:@selector(terminate:) keyEquivalent:@"q"];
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
    [view addItemWithTitle:@"Enter Full Screen" action:@selector(toggleFullScreen:) keyEquivalent:@"f"];
    NSMenu* window = add(@"Window");
    [window addItemWithTitle:@"Minimize" action:@selector(performMiniaturize:) keyEquivalent:@"m"];
    [window addItemWithTitle:@"Zoom" action:@selector(performZoom:) keyEquivalent:@""];
    NSApp.windowsMenu = window;
    NSMenu* help = add(@"Help");
    NSApp.helpMenu = help;
    NSApp.mainMenu = bar;
}

namespace nb::shell {

CocoaShell::CocoaShell(const AppContext& context, Options options)
    : state_(new State{context, std::move(options), {}, nil, nil, {}, {}}) {}

CocoaShell::~CocoaShell() { state_->running.store(false); }

Status CocoaShell::start(int&, char**&) {
    if ([NSApplication sharedApplication] == nil) return fail("NSApplication is unavailable");
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    return {};
}

int CocoaShell::run(Dispatcher dispatcher) {
    State* state = state_;
    state->dispatcher = std::move(dispatcher);
    const AppContext& context = state->context;
    @autoreleasepool {
        static NBAppDelegate* delegate = [[NBAppDelegate alloc] init];
        NSApp.delegate = delegate;
        install_default_menu(context.product_name);

        WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
        NBSchemeHandler* scheme = [[NBSchemeHandler alloc] init];
        scheme.state = state;
        [configuration setURLSchemeHandler:scheme forURLScheme:ns(std::string(page_scheme))];
        NBMessageHandler* messages = [[NBMessageHandler alloc] init];
        messages.state = state;
        WKUserContentController* content = configuration.userContentController;
        [content addScriptMessageHandler:messages name:ns(std::string(message_handler_name))];
        [content addUserScript:[[WKUserScript alloc]
                                      initWithSource:ns(std::string(bridge_script()))
                                       injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                    forMainFrameOnly:YES]];
        if (context.developer_tools)
            [configuration.preferences setValue:@YES forKey:@"developerExtrasEnabled"];

        const WindowConfig& w = context.window;
        NSWindowStyleMask style = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                  NSWindowStyleMaskMiniaturizable;
        if (w.resizable) style |= NSWindowStyleMaskResizable;
        state->window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, w.width, w.height)
                                                    styleMask:style
                                                      backing:NSBackingStoreBuffered
                                                        defer:NO];
        state->window.title = ns(w.title);
        state->window.contentMinSize = NSMakeSize(w.min_width, w.min_height);
        state->window.releasedWhenClosed = NO;
        state->view = [[WKWebView alloc] initWithFrame:NSMakeRect(0, 0, w.width, w.height)
                                         configuration:configuration];
        state->window.contentView = state->view;
        if (w.centered) [state->window center];
        state->running.store(true);
        [state->view loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:ns(context.entry_url)]]];
        [state->window makeKeyAndOrderFront:nil];
        [NSApp activateIgnoringOtherApps:YES];
        [NSApp run];
    }
    state->running.store(false);
    return state->exit_status.load();
}

Status CocoaShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    if (!state_->running.load()) return fail("the window is closed");
    run_in_page(state_, event_script(event, payload));
    return {};
}

Status CocoaShell::request_exit(int status) {
    if (!state_->running.load()) return fail("the event loop is not running");
    state_->exit_status.store(status);
    State* state = state_;
    dispatch_async(dispatch_get_main_queue(), ^{
      state->running.store(false);
      [NSApp stop:nil];
      // stop: takes effect after the next event; post one so the loop returns at once.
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
    });
    return {};
}

void CocoaShell::exit_now(int status) { std::exit(status); }

Status CocoaShell::restart() {
    NSURL* bundle = NSBundle.mainBundle.bundleURL;
    NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
    configuration.createsNewApplicationInstance = YES;
    // The new instance is asked for first; this one ends once the request has been taken.
    [NSWorkspace.sharedWorkspace openApplicationAtURL:bundle
                                        configuration:configuration
                                    completionHandler:^(NSRunningApplication*, NSError*) {
                                      std::exit(0);
                                    }];
    return {};
}

}  // namespace nb::shell
