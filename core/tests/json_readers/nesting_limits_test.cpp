#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "common/json.hpp"
#include "config_sync/cc_switch.hpp"
#include "config_sync/codex_config.hpp"
#include "file_access/file_access.hpp"
#include "net/http.hpp"
#include "optional_models/policy.hpp"
#include "support/https_service.hpp"
#include "support/nested_text.hpp"
#include "support/temp_dir.hpp"
#include "updater/platform.hpp"
#include "updater/updater.hpp"
#include "usage/usage.hpp"

// Every reader of nested input from a file or the network, at the deepest nesting it takes and
// one level past: the second is refused as that reader refuses a broken document.
namespace nb {
namespace {

using test::nested_json;
using test::nested_toml;

// "read", or the reader's message.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? "read" : result.error();
}

struct Reader {
    const char* name;
    std::size_t limit;
    // Reads a document `levels` deep; says what came of it.
    std::function<std::string(std::size_t levels)> read;
    const char* at_limit;
    const char* past_limit;
};

class NestingLimits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::global_init(); }
    test::TempDir dir;
    test::HttpsService service;
};

TEST_F(NestingLimits, EachReaderTakesItsLimitAndRefusesOneLevelMore) {
    const std::size_t json = max_json_depth;
    const Reader readers[] = {
        {"CC Switch's settings.json", json,
         [&](std::size_t levels) {
             test::write_file(dir / "settings.json", R"({"deep":)" + nested_json(levels - 1) + "}");
             return outcome(file_access::read_object(dir / "settings.json"));
         },
         "read", "已有 JSON 配置损坏，请先修复。"},
        // CC Switch cannot read a state file nested past its reader's limit and goes by its
        // database instead, as without the file.
        {"CC Switch's live-state.json", json,
         [](std::size_t levels) {
             auto routing = config_sync::codex_routing(
                 R"({"apps":{"codex":{"mode":"direct"}},"deep":)" + nested_json(levels - 1) + "}");
             if (!routing) return routing.error();
             return std::string(*routing == config_sync::CodexRouting::direct ? "direct"
                                                                              : "database");
         },
         "direct", "database"},
        // A provider row in CC Switch's database that is not JSON is not ours.
        {"CC Switch's provider row", json,
         [](std::size_t levels) {
             const std::string row = R"({"config":)" + nested_json(levels - 1) + "}";
             return std::string(config_sync::already_applied(row, nlohmann::json::parse(row))
                                    ? "ours"
                                    : "not ours");
         },
         "ours", "not ours"},
        {"the service's policy", json,
         [](std::size_t levels) {
             auto policy = optional_models::parse(
                 R"({"schema":1,"service_url":"x","codex_base_url":"x","default_model":"x",)"
                 R"("revision":"x","catalog":{"models":[],"deep":)" +
                 nested_json(levels - 2) + "}}");
             return std::string(policy ? "read" : "no policy");
         },
         "read", "no policy"},
        {"the usage answer", json,
         [&](std::size_t levels) {
             service.reply(
                 "/v1/usage", 200,
                 R"({"isValid":true,"balance":1,"deep":)" + nested_json(levels - 1) + "}");
             return outcome(usage::fetch("sk-test-key-123", service.url("/v1")));
         },
         "read", "用量格式不兼容。"},
        {"the update feed", json,
         [](std::size_t levels) {
             return outcome(updater::parse_manifest(
                 R"({"version":"0.7.0","url":"https://h/x.tar.gz","signature":"cw==","deep":)" +
                     nested_json(levels - 1) + "}",
                 "linux-x86_64"));
         },
         "read", "feed is not a JSON object"},
#if !defined(__APPLE__)
        // Read, the identity file without an identifier names no launcher.
        {"the installed launcher's identity file", json,
         [&](std::size_t levels) {
             test::write_file(dir / "identity.json", R"({"deep":)" + nested_json(levels - 1) + "}");
             return outcome(updater::platform::check_identity(dir.path()));
         },
         "identity file does not name this launcher", "no identity file"},
#endif
        // toml++ reads values 256 deep at most; the lossless editor stops where it does.
        {"Codex's config.toml", 256,
         [](std::size_t levels) {
             return outcome(config_sync::prepare_toml("deep = " + nested_toml(levels) + "\n",
                                                      "sk-test-key-123"));
         },
         "read", "已有 Codex 配置格式错误，请先修复 config.toml。"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(reader.read(reader.limit), reader.at_limit);
        EXPECT_EQ(reader.read(reader.limit + 1), reader.past_limit);
    }
}

}  // namespace
}  // namespace nb
