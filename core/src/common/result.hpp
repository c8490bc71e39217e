#pragma once

#include <expected>
#include <string>

namespace nb {

// Every operation answers its value or exactly one user-facing message; the first failure
// ends it. There are no error codes and no exceptions across module boundaries.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace nb
