// The key store on macOS: one generic-password item in the user's default keychain.
#import <Security/Security.h>

#include <string>

#include "app/key_store.hpp"

namespace nb::keys {

namespace {

class KeychainCredential final : public Credential {
public:
    KeychainCredential(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}

    std::expected<std::string, ReadFailure> get() override {
        UInt32 length = 0;
        void* data = nullptr;
        const OSStatus status = SecKeychainFindGenericPassword(
            nullptr, static_cast<UInt32>(service_.size()), service_.data(),
            static_cast<UInt32>(account_.size()), account_.data(), &length, &data, nullptr);
        if (status == errSecItemNotFound) return std::unexpected(ReadFailure::not_found);
        if (status != errSecSuccess) return std::unexpected(ReadFailure::other);
        std::string value(static_cast<const char*>(data), length);
        SecKeychainItemFreeContent(nullptr, data);
        return value;
    }

    bool set(std::string_view secret) override {
        SecKeychainItemRef item = nullptr;
        OSStatus status = SecKeychainFindGenericPassword(
            nullptr, static_cast<UInt32>(service_.size()), service_.data(),
            static_cast<UInt32>(account_.size()), account_.data(), nullptr, nullptr, &item);
        if (status == errSecSuccess) {
            status = SecKeychainItemModifyAttributesAndData(
                item, nullptr, static_cast<UInt32>(secret.size()), secret.data());
            CFRelease(item);
            return status == errSecSuccess;
        }
        if (status != errSecItemNotFound) return false;
        status = SecKeychainAddGenericPassword(
            nullptr, static_cast<UInt32>(service_.size()), service_.data(),
            static_cast<UInt32>(account_.size()), account_.data(),
            static_cast<UInt32>(secret.size()), secret.data(), nullptr);
        return status == errSecSuccess;
    }

private:
    std::string service_;
    std::string account_;
};

class KeychainStore final : public KeyStore {
public:
    std::unique_ptr<Credential> open(std::string_view service, std::string_view account) override {
        SecKeychainRef keychain = nullptr;
        if (SecKeychainCopyDefault(&keychain) != errSecSuccess || keychain == nullptr)
            return nullptr;
        CFRelease(keychain);
        return std::make_unique<KeychainCredential>(std::string(service), std::string(account));
    }
};

}  // namespace

KeyStore& system_key_store() {
    static KeychainStore store;
    return store;
}

}  // namespace nb::keys
