#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Small text helpers shared by the platform module: tool outputs are UTF-8 and are trimmed and
// split at Unicode white space.
namespace nb::platform::text {

// True when the character at pos is Unicode white space; length receives its size in bytes
// (1 for a byte that does not start a valid character).
bool space_at(std::string_view text, std::size_t pos, std::size_t& length);

// Position of the first white-space character at or after pos, or npos.
std::size_t find_space(std::string_view text, std::size_t pos);

// The text with Unicode white space removed from both ends.
std::string_view trim(std::string_view text);

// The text with Unicode white space removed from the start.
std::string_view trim_start(std::string_view text);

// Decimal numbers with an optional sign, the whole text and nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);

}  // namespace nb::platform::text
