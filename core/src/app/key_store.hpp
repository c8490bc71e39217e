#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nb::keys {

inline constexpr std::string_view service_name = "Nimbara AI Assistant";
inline constexpr std::string_view account_name = "codex-api-key";

// A handle on one generic-password item of the system key store. The item's data is the key's
// UTF-8 text and nothing else.
class Credential {
  public:
    enum class ReadFailure { not_found, other };

    virtual ~Credential() = default;
    virtual std::expected<std::string, ReadFailure> get() = 0;
    // Replaces the data of an existing item, or creates the item.
    virtual bool set(std::string_view secret) = 0;
};

// The system key store: the keychain on macOS, the Secret Service on Linux, memory in tests.
class KeyStore {
  public:
    virtual ~KeyStore() = default;
    // Nothing when the key store facility cannot provide a handle at all.
    virtual std::unique_ptr<Credential> open(std::string_view service,
                                             std::string_view account) = 0;
};

// The platform's key store, shared by the whole process.
KeyStore& system_key_store();

// Opens the launcher's item.
Result<std::unique_ptr<Credential>> credential(KeyStore& store);

// The stored key, nothing when no key is stored, or a message. The format rule is not applied
// here; callers decide what a stored key is good for.
Result<std::optional<std::string>> read_key(KeyStore& store);

// A key is usable when it has 12 to 2048 bytes, each printable ASCII other than the space.
bool key_format_ok(std::string_view key);

// What the user is ever shown of a key: the first three and last four characters around four
// bullets, or eight bullets when the key is short or not ASCII.
std::string mask_key(std::string_view key);

}  // namespace nb::keys
