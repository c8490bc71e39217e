// expect: cannot initialize a parameter of type 'NSData * _Nonnull' with an lvalue of type 'NSString *
#import <WebKit/WebKit.h>

void answer(id<WKURLSchemeTask> task, NSString* text) {
#ifdef NB_MISUSE
    [task didReceiveData:text];
#else
    [task didReceiveData:[text dataUsingEncoding:NSUTF8StringEncoding]];
#endif
}
