// The key store on macOS: one generic-password item, found by its service and account, through
// the keychain item interface (SecItem). Queries leave the keychain unnamed and do not ask for
// the data-protection keychain, so they search the user's keychain list and additions go to the
// default keychain: an item stored by an earlier version through the file-keychain calls is the
// same item and is still found.
#import <Security/Security.h>

#include <string>
#include <utility>

#include "app/key_store.hpp"
#include "common/macos/cf_ref.hpp"

namespace nb::keys {

namespace {

CfRef<CFStringRef> cf_string(const std::string& text) {
    return CfRef<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

CfRef<CFMutableDictionaryRef> new_dictionary() {
    return CfRef<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

class KeychainCredential final : public Credential {
  public:
    KeychainCredential(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}

    std::expected<std::string, ReadFailure> get() override {
        auto query = item_query();
        if (!query.get()) return std::unexpected(ReadFailure::other);
        CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
        CFTypeRef result = nullptr;
        const OSStatus status = SecItemCopyMatching(query.get(), &result);
        CfRef<CFTypeRef> owned(result);
        if (status == errSecItemNotFound) return std::unexpected(ReadFailure::not_found);
        if (status != errSecSuccess || result == nullptr ||
            CFGetTypeID(result) != CFDataGetTypeID())
            return std::unexpected(ReadFailure::other);
        const auto data = static_cast<CFDataRef>(result);
        return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                           static_cast<std::size_t>(CFDataGetLength(data)));
    }

    bool set(std::string_view secret) override {
        auto query = item_query();
        CfRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                           reinterpret_cast<const UInt8*>(secret.data()),
                                           static_cast<CFIndex>(secret.size())));
        auto change = new_dictionary();
        if (!query.get() || !data.get() || !change.get()) return false;
        CFDictionarySetValue(change.get(), kSecValueData, data.get());
        // Replace the data in place when the item exists; create it only when it does not.
        const OSStatus updated = SecItemUpdate(query.get(), change.get());
        if (updated != errSecItemNotFound) return updated == errSecSuccess;
        CFDictionarySetValue(query.get(), kSecValueData, data.get());
        return SecItemAdd(query.get(), nullptr) == errSecSuccess;
    }

  private:
    // class, service and account: what identifies the item.
    CfRef<CFMutableDictionaryRef> item_query() const {
        auto query = new_dictionary();
        auto service = cf_string(service_);
        auto account = cf_string(account_);
        if (!query.get() || !service.get() || !account.get())
            return CfRef<CFMutableDictionaryRef>();
        CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(query.get(), kSecAttrService, service.get());
        CFDictionarySetValue(query.get(), kSecAttrAccount, account.get());
        return query;
    }

    std::string service_;
    std::string account_;
};

class KeychainStore final : public KeyStore {
  public:
    // The keychain item interface has no handle to open: every call names its item, and a
    // keychain that cannot be reached shows as a failed read or write.
    std::unique_ptr<Credential> open(std::string_view service, std::string_view account) override {
        return std::make_unique<KeychainCredential>(std::string(service), std::string(account));
    }
};

}  // namespace

KeyStore& system_key_store() {
    static KeychainStore store;
    return store;
}

}  // namespace nb::keys
