#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace nb {

// Every operation answers its value or exactly one user-facing message; the first failure
// ends it. There are no error codes and no exceptions across module boundaries.
//
// A thin std::expected that the compiler refuses to let a caller drop: an ignored failure
// is the one mistake this type exists to prevent. A caller that really has nothing to do
// with the answer casts it to void beside a comment giving the reason.
// Modules whose callers branch on the kind of failure use their own error record as E.
template <class T, class E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
  public:
    using std::expected<T, E>::expected;
    using std::expected<T, E>::operator=;

    // Also accepts the plain std::expected that the monadic operations (and_then, transform,
    // or_else) answer, so a chain can be returned as it is.
    constexpr Result(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) {}
};

using Status = Result<void>;

// The failure of any Result or Status, from whichever kind of string the message is held in.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}
inline std::unexpected<std::string> fail(std::string_view message) {
    return fail(std::string(message));
}
inline std::unexpected<std::string> fail(const char* message) {
    return fail(std::string(message));
}

}  // namespace nb
