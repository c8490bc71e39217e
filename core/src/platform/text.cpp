#include "platform/text.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "common/utf8.hpp"

namespace nb::platform::text {

namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

template <class T>
std::optional<T> parse_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    const std::uint64_t max_positive = std::numeric_limits<T>::max();
    const std::uint64_t max_negative = std::is_signed_v<T> ? max_positive + 1 : 0;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > max_positive + 1) return std::nullopt;  // also keeps the sum in range
    }
    if (magnitude > (negative ? max_negative : max_positive)) return std::nullopt;
    return negative ? static_cast<T>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<T>(magnitude);
}

}  // namespace

bool space_at(std::string_view text, std::size_t pos, std::size_t& length) {
    char32_t c = 0;
    length = utf8::decode(text, pos, c);
    if (length == 0) {
        length = 1;
        return false;
    }
    return is_white_space(c);
}

std::size_t find_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t length = 0;
        if (space_at(text, pos, length)) return pos;
        pos += length;
    }
    return std::string_view::npos;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        if (!space_at(text, pos, length)) break;
        pos += length;
    }
    return text.substr(pos);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Walk forward and remember where the last non-space character ended, so that multi-byte
    // spaces at the end are recognised without decoding backwards.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        const bool space = space_at(text, pos, length);
        pos += length;
        if (!space) end = pos;
    }
    return text.substr(0, end);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '-') return std::nullopt;
    return parse_number<std::uint32_t>(text);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
    return parse_number<std::int32_t>(text);
}

}  // namespace nb::platform::text
