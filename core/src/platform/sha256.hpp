#pragma once

#include <memory>
#include <span>
#include <string>

namespace nb::platform {

// A running SHA-256 over a large download. It uses the system's accelerated implementation
// (OpenSSL on Linux, CommonCrypto on macOS): hashing a 2 GiB image must keep up with the
// network, and the portable implementation runs at a fraction of that speed.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const char> bytes);
    // The digest in lower-case hexadecimal; the object is spent afterwards.
    std::string finish_hex();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace nb::platform
