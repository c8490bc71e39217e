#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/json.hpp"
#include "support/nested_text.hpp"

namespace {

using nb::test::nested_json;

TEST(JsonDepth, CountsOnlyTheBracketsThatOpenArraysAndObjects) {
    const struct {
        const char* text;
        std::size_t limit;
        bool within;
    } cases[] = {
        {"0", 0, true},
        {"[]", 1, true},
        {"[[]]", 1, false},
        {R"({"a":{"b":[]}})", 3, true},
        {R"({"a":{"b":[]}})", 2, false},
        // Closed levels no longer count.
        {"[[0],[0],{}]", 2, true},
        // Brackets in strings are text, an escaped quote does not end a string, an escaped
        // backslash before a quote does.
        {R"(["[[[[", "{{"])", 1, true},
        {R"(["\"[[[[", 0])", 1, true},
        {R"(["\\", [0]])", 1, false},
        {R"({"\\\"[[": {}})", 2, true},
        // Unbalanced text is left to the parser; an early close does not buy depth later.
        {"]][[", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nb::json_depth_within(c.text, c.limit), c.within)
            << c.text << " within " << c.limit;
}

TEST(JsonDepth, ParseRefusesOneLevelPastTheLimitLikeBrokenText) {
    const auto at_limit = nb::parse_json(nested_json(nb::max_json_depth));
    ASSERT_FALSE(at_limit.is_discarded());
    EXPECT_TRUE(at_limit.is_array());
    EXPECT_TRUE(nb::parse_json(nested_json(nb::max_json_depth + 1)).is_discarded());
    EXPECT_TRUE(nb::parse_json("[1,").is_discarded());

    // The reader's own callback still sees the document.
    int keys = 0;
    const auto counted = nb::parse_json(R"({"a":{"b":1}})", [&](int, auto event, auto&) {
        if (event == nlohmann::json::parse_event_t::key) ++keys;
        return true;
    });
    EXPECT_EQ(counted, nlohmann::json::parse(R"({"a":{"b":1}})"));
    EXPECT_EQ(keys, 2);
}

}  // namespace
