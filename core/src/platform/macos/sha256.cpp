#include "platform/sha256.hpp"

#include <CommonCrypto/CommonDigest.h>

#include "common/hex.hpp"

namespace nb::platform {

struct Sha256::State {
    CC_SHA256_CTX context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    CC_SHA256_Init(&state_->context);
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> bytes) {
    CC_SHA256_Update(&state_->context, bytes.data(), static_cast<CC_LONG>(bytes.size()));
}

std::string Sha256::finish_hex() {
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256_Final(digest, &state_->context);
    return to_hex(digest);
}

}  // namespace nb::platform
