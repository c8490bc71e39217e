#include <gtest/gtest.h>

#include "updater/updater.hpp"

namespace nb::updater {
namespace {

TEST(Feed, FillsTargetAndArchitectureIntoTheEndpoint) {
    Config config;
    config.endpoint = "https://updates.example/updates/{{target}}-{{arch}}.json";
    config.target = "darwin";
    config.arch = "x86_64";
    EXPECT_EQ(feed_url(config), "https://updates.example/updates/darwin-x86_64.json");

    auto defaults = default_config();
    EXPECT_TRUE(feed_url(defaults).ends_with("/updates/" + std::string(current_target()) + "-" +
                                             std::string(current_arch()) + ".json"));
    EXPECT_EQ(defaults.current_version, "0.6.2");
    EXPECT_EQ(defaults.public_key.size(), 152u);
}

TEST(Manifest, TakesThisMachinesEntryOrTheTopLevelRelease) {
    auto platforms =
        parse_manifest(R"({"version":"0.6.3","notes":"fixes","pub_date":"2026-12-01T00:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://h/l.tar.gz","signature":"c2ln"},
                     "darwin-x86_64":{"url":"https://h/d.app.tar.gz","signature":"ZA=="}}})",
                       "darwin-x86_64");
    ASSERT_TRUE(platforms) << platforms.error();
    EXPECT_EQ(platforms->version, "0.6.3");
    EXPECT_EQ(platforms->notes, "fixes");
    EXPECT_EQ(platforms->pub_date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(platforms->url, "https://h/d.app.tar.gz");
    EXPECT_EQ(platforms->signature, "ZA==");

    auto top = parse_manifest(
        R"({"version":"0.7.0","url":"https://h/x.tar.gz","signature":"cw=="})", "linux-x86_64");
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(top->url, "https://h/x.tar.gz");
    EXPECT_FALSE(top->notes);
}

TEST(Manifest, RefusesFeedsItCannotUse) {
    const char* bad[] = {
        "not json",
        "[]",
        R"({"url":"https://h/x","signature":"s"})",                     // no version
        R"({"version":"latest","url":"https://h/x","signature":"s"})",  // not semver
        R"({"version":"0.6.3","signature":"s"})",                       // no url
        R"({"version":"0.6.3","url":"https://h/x"})",                   // no signature
        R"({"version":"0.6.3","url":"http://h/x","signature":"s"})",    // not https
        R"({"version":"0.6.3","platforms":{"windows-x86_64":{"url":"https://h/x","signature":"s"}}})",
        R"({"version":"0.6.3","platforms":[]})",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_manifest(text, "linux-x86_64")) << text;
}

TEST(Checker, CannotBeCreatedFromAnUnusableConfiguration) {
    auto good = default_config();
    ASSERT_TRUE(make_checker(good, std::chrono::seconds(10)));
    auto http = good;
    http.endpoint = "http://updates.example/updates/{{target}}-{{arch}}.json";
    auto key = good;
    key.public_key = "bm90IGEga2V5";
    auto version = good;
    version.current_version = "six";
    for (const auto& config : {http, key, version})
        EXPECT_FALSE(make_checker(config, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace nb::updater
