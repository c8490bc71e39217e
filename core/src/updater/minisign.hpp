#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nb::updater {

// An Ed25519 public key in minisign's form: an 8-byte key id and the 32-byte key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as base64 of a whole minisign .pub file (an "untrusted comment:"
// line, then the base64 key line). Failure texts are diagnostics, never shown to users.
Result<PublicKey> parse_public_key(std::string_view base64_pub_file);

// Checks `data` against a signature given as base64 of a whole .minisig file. Both the legacy
// form ("Ed", signed over the bytes) and the prehashed one ("ED", signed over their BLAKE2b-512)
// are accepted. The key id must be the key's, and the global signature over the signature and
// the trusted comment must hold, so an edited trusted comment is refused too. Answers that
// trusted comment, which the signer vouches for as much as for the data.
Result<std::string> verify_signature(std::string_view data, std::string_view base64_sig_file,
                                     const PublicKey& key);

}  // namespace nb::updater
