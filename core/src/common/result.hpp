#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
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

    // Also accepts a plain std::expected of the same kind, so one can be returned as it is.
    constexpr Result(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) {}

    // std::expected's own comparisons, spelled for this type: through the base alone a
    // comparison with a failure or a value would have two equally good readings.
    friend constexpr bool operator==(const Result& x, const Result& y) {
        return static_cast<const std::expected<T, E>&>(x) ==
               static_cast<const std::expected<T, E>&>(y);
    }
    template <class G>
    friend constexpr bool operator==(const Result& x, const std::unexpected<G>& failure) {
        return static_cast<const std::expected<T, E>&>(x) == failure;
    }
    template <class U>
    requires(!std::is_void_v<T> && !std::is_base_of_v<std::expected<T, E>, U> &&
             !requires(const U& u) {
                 []<class G>(const std::unexpected<G>&) {}(u);
             }) friend constexpr bool
    operator==(const Result& x, const U& value) {
        return static_cast<const std::expected<T, E>&>(x) == value;
    }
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
