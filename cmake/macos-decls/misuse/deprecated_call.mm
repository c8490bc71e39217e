// expect: 'SecKeychainFindGenericPassword' is deprecated: first deprecated in macOS 10.10
#import <Security/Security.h>

OSStatus find(CFDictionaryRef query) {
#ifdef NB_MISUSE
    (void)query;
    return SecKeychainFindGenericPassword(nullptr, 1, "s", 1, "a", nullptr, nullptr, nullptr);
#else
    return SecItemCopyMatching(query, nullptr);
#endif
}
