#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result.hpp"

namespace {

using nb::fail;
using nb::Result;
using nb::Status;

// Tests compare results with failures, values and each other; each comparison must mean what
// it does for std::expected.
TEST(Result, ComparesLikeStdExpected) {
    const Result<std::string> failed = fail("no disk");
    const Result<std::string> held = std::string("text");
    EXPECT_TRUE(failed == fail("no disk"));
    EXPECT_TRUE(fail("no disk") == failed);
    EXPECT_FALSE(failed == fail("other"));
    EXPECT_FALSE(held == fail("text"));
    EXPECT_TRUE(held == "text");
    EXPECT_FALSE(failed == "no disk");
    EXPECT_TRUE(failed == failed) << "two equal failures are equal";
    EXPECT_TRUE(held == held);
    EXPECT_FALSE(held == failed);
    EXPECT_TRUE((Result<std::vector<int>>(std::vector<int>{1}) == std::vector<int>{1}));

    const Status done;
    const Status refused = fail(std::string_view("refused"));
    EXPECT_TRUE(done == done);
    EXPECT_FALSE(done == refused);
    EXPECT_TRUE(refused == fail(std::string("refused")));
}

}  // namespace
