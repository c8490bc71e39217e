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

TEST(Feed, FollowsTheRunningArchitecture) {
    const std::pair<Architecture, const char*> cases[] = {{Architecture::X86_64, "x86_64"},
                                                          {Architecture::Arm64, "aarch64"}};
    for (const auto& [running, arch] : cases) {
        auto config = default_config(running);
        EXPECT_EQ(platform_key(config), std::string(current_target()) + "-" + arch);
        EXPECT_TRUE(feed_url(config).ends_with("/updates/" + std::string(current_target()) + "-" +
                                               arch + ".json"))
            << feed_url(config);
    }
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

TEST(ReleaseClaim, OnlyThisProductAtTheOfferedNewerVersionForThisPlatformIsAccepted) {
    Update update;
    update.config.current_version = "0.6.2";
    update.config.target = "darwin";
    update.config.arch = "x86_64";
    update.release.version = "0.6.3";
    EXPECT_EQ(trusted_comment("0.6.3", platform_key(update.config)),
              "nimbara-ai-assistant 0.6.3 darwin-x86_64");

    const std::pair<const char*, bool> cases[] = {
        {"nimbara-ai-assistant 0.6.3 darwin-x86_64", true},
        {"nimbara-ai-assistant 0.6.1 darwin-x86_64", false},  // signed older, feed says 0.6.3
        {"nimbara-ai-assistant 0.6.4 darwin-x86_64", false},  // not what the feed offered
        {"nimbara-ai-assistant v0.6.3 darwin-x86_64", false},
        {"other-launcher 0.6.3 darwin-x86_64", false},
        {"nimbara-ai-assistant 0.6.3 linux-x86_64", false},
        {"nimbara-ai-assistant 0.6.3 darwin-aarch64", false},
        {"nimbara-ai-assistant 0.6.3", false},
        {"nimbara-ai-assistant 0.6.3 darwin-x86_64 extra", false},
        {"nimbara-ai-assistant  0.6.3 darwin-x86_64", false},
        {"nimbara-ai-assistant 0.6.3 darwin-x86_64 ", false},
        {"timestamp:1765843200\tfile:nimbara-ai-assistant.tar.gz", false},  // minisign's default
        {"", false},
    };
    for (const auto& [comment, accepted] : cases)
        EXPECT_EQ(static_cast<bool>(check_claim(update, comment)), accepted) << comment;

    // A release that names itself correctly is still no update unless it is newer.
    for (const char* running : {"0.6.3", "0.7.0"}) {
        update.config.current_version = running;
        EXPECT_FALSE(check_claim(update, "nimbara-ai-assistant 0.6.3 darwin-x86_64")) << running;
    }
}

// One universal macOS archive is listed under both Mac keys and signed once for
// "darwin-universal": both Mac architectures take it, nothing else does.
TEST(ReleaseClaim, TheUniversalMacBuildIsAcceptedOnBothMacArchitectures) {
    Update update;
    update.config.current_version = "0.6.2";
    update.release.version = "0.6.3";
    struct Case {
        const char* target;
        const char* arch;
        const char* platform;
        bool accepted;
    };
    const Case cases[] = {
        {"darwin", "x86_64", "darwin-universal", true},
        {"darwin", "aarch64", "darwin-universal", true},
        {"darwin", "aarch64", "darwin-aarch64", true},
        {"darwin", "aarch64", "darwin-x86_64", false},  // would run under Rosetta only
        {"linux", "x86_64", "darwin-universal", false},
        {"linux", "x86_64", "linux-universal", false},
        {"darwin", "x86_64", "darwin-Universal", false},
    };
    for (const auto& c : cases) {
        update.config.target = c.target;
        update.config.arch = c.arch;
        EXPECT_EQ(static_cast<bool>(check_claim(update, trusted_comment("0.6.3", c.platform))),
                  c.accepted)
            << c.target << "-" << c.arch << " given " << c.platform;
    }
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
