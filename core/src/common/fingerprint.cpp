#include "common/fingerprint.hpp"

#include <sodium.h>

#include "common/hex.hpp"

namespace nb {

std::string fingerprint(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return to_hex(digest);
}

}  // namespace nb
