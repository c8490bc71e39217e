#pragma once

#include <string>
#include <string_view>

namespace nb {

// The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal digits: what is kept of
// an API key where the key must be recognised again but not stored.
std::string fingerprint(std::string_view text);

}  // namespace nb
