#include <gtest/gtest.h>

#include "updater/version.hpp"

namespace nb::updater {
namespace {

std::strong_ordering cmp(const char* a, const char* b) {
    auto va = parse_version(a);
    auto vb = parse_version(b);
    EXPECT_TRUE(va && vb) << a << " / " << b;
    return compare(*va, *vb);
}

TEST(Version, OrdersReleasesAndPreReleasesBySemanticVersionRules) {
    // Each version is older than the next one.
    const char* ascending[] = {
        "0.6.1",      "0.6.2-beta",   "0.6.2-rc.1",    "0.6.2",         "0.6.3",
        "0.9.9",      "0.10.0",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
        "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(cmp(ascending[i], ascending[i + 1]), std::strong_ordering::less)
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(cmp(ascending[i + 1], ascending[i]), std::strong_ordering::greater);
    }
    EXPECT_EQ(cmp("0.6.2", "0.6.2"), std::strong_ordering::equal);
    EXPECT_EQ(cmp("0.6.2+build.7", "0.6.2"), std::strong_ordering::equal);
    EXPECT_EQ(cmp("v0.6.3", "0.6.3"), std::strong_ordering::equal);
}

TEST(Version, RefusesMalformedVersions) {
    for (const char* text :
         {"", "0.6", "0.6.2.1", "01.6.2", "0.6.x", "0.6.2-", "0.6.2-01", "0.6.2-a..b", "0.6.2+",
          "0.6.2-a$", " 0.6.2", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_version(text)) << text;
}

}  // namespace
}  // namespace nb::updater
