#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/utf8.hpp"

namespace {

const std::string r = "\xEF\xBF\xBD";  // U+FFFD

// Each input with its lossy reading; an input is well-formed exactly when that reading is the
// input itself, which the second test holds valid() to.
const std::vector<std::pair<std::string, std::string>> cases = {
    {"", ""},
    {"plain/ascii", "plain/ascii"},
    {"中文\xF0\x9F\x98\x80", "中文\xF0\x9F\x98\x80"},
    {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // U+FFFD itself is text
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last character
    {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF, just below the surrogates
    {"a\xffz", "a" + r + "z"},
    {"\x80", r},                          // a continuation byte alone
    {"\xE4\xB8", r},                      // cut short at the end: one replacement
    {"\xE4\xB8z", r + "z"},               // cut short before another character
    {"\xF0\x9F\x98", r},                  // four bytes cut short
    {"\xC0\xAF", r + r},                  // overlong lead: each byte on its own
    {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
    {"\xF0\x80\x80\xAF", r + r + r + r},  // overlong four-byte form
    {"\xED\xA0\x80", r + r + r},          // surrogate
    {"\xED\xBF\xBF", r + r + r},          // last surrogate
    {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
    {"\xF5\x80\x80\x80", r + r + r + r},  // a lead byte no character has
};

TEST(Utf8, LossyReplacesEachMaximalIllFormedSequence) {
    for (const auto& [in, out] : cases) EXPECT_EQ(nb::utf8::lossy(in), out) << in;
}

TEST(Utf8, ValidExactlyWhenNothingNeedsReplacing) {
    for (const auto& [in, out] : cases) EXPECT_EQ(nb::utf8::valid(in), in == out) << in;
}

TEST(Utf8, DecodeAnswersTheCharacterAndItsLength) {
    struct Case {
        std::string bytes;
        std::size_t length;
        char32_t value;
    };
    const Case table[] = {
        {"A", 1, U'A'},
        {"\xC2\x80", 2, U'\u0080'},
        {"中", 3, U'中'},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"\xC0\x80", 0, 0},
        {"\xED\xA0\x80", 0, 0},
        {"\xE4\xB8", 0, 0},
    };
    for (const auto& c : table) {
        char32_t value = 0;
        EXPECT_EQ(nb::utf8::decode(c.bytes, 0, value), c.length) << c.bytes;
        if (c.length) {
            EXPECT_EQ(value, c.value) << c.bytes;
        }
    }
}

}  // namespace
