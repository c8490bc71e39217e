// prepare_toml and the catalog reference, case by case: input text to expected output text.

#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <string>
#include <vector>

#include "config_sync/codex_config.hpp"
#include "config_sync/toml_corpus.hpp"

namespace {

using nb::config_sync::add_catalog_reference;
using nb::config_sync::has_catalog_reference;
using nb::config_sync::prepare_toml;

using nb::test::base_url;
constexpr std::string_view key = "sk-test-0123456789";

std::string provider(std::string_view token = "sk-test-0123456789") {
    return "[model_providers.custom]\n"
           "name = \"Nimbara\"\n"
           "base_url = \"https://api.nimbara.test/v1\"\n"
           "wire_api = \"responses\"\n"
           "experimental_bearer_token = \"" +
           std::string(token) +
           "\"\n"
           "supports_websockets = false\n";
}

// What a file without any model_providers gets at its end.
const std::string new_providers = "\n[model_providers]\n\n" + provider();

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"empty file", "", "model_provider = \"custom\"\n" + new_providers},
        {"only a comment", "# nothing yet\n",
         "model_provider = \"custom\"\n" + new_providers + "# nothing yet\n"},
        {"keys, a table and a closing comment",
         "# Codex settings\n"
         "model = \"gpt-5\"   # favourite\n"
         "approval_policy = \"never\"\n"
         "\n"
         "[projects.\"/home/me/x\"]\n"
         "trust_level = \"trusted\"\n"
         "\n"
         "# end of file\n",
         "# Codex settings\n"
         "model = \"gpt-5\"   # favourite\n"
         "approval_policy = \"never\"\n"
         "model_provider = \"custom\"\n"
         "\n"
         "[projects.\"/home/me/x\"]\n"
         "trust_level = \"trusted\"\n" +
             new_providers +
             "\n"
             "# end of file\n"},
        {"model_provider with another value and a trailing comment",
         "# which provider\n"
         "model_provider = \"openai\"  # the default\n"
         "model = \"o3\"\n",
         "# which provider\n"
         "model_provider = \"custom\"\n"
         "model = \"o3\"\n" +
             new_providers},
        {"model_provider quoted, multi-line, without spaces",
         "'model_provider'=\"\"\"\nopenai\"\"\" # old\n",
         "'model_provider'=\"custom\"\n" + new_providers},
        {"model_provider as a table goes, the key comes after the root keys",
         "a = 1\n\n[model_provider]\nx = 1\n",
         "a = 1\nmodel_provider = \"custom\"\n" + new_providers},
        {"stale catalog with slashes, its comment and blank lines go",
         "model = \"o3\"\n"
         "\n"
         "# catalog from NB\n"
         "model_catalog_json = \"/Users/me/.codex/nimbara-models.json\"\n"
         "approval_policy = \"never\"\n",
         "model = \"o3\"\n"
         "approval_policy = \"never\"\n"
         "model_provider = \"custom\"\n" +
             new_providers},
        {"stale catalog with backslashes",
         "model_catalog_json = 'C:\\Users\\me\\.codex\\nimbara-models.json'\nmodel = \"o3\"\n",
         "model = \"o3\"\nmodel_provider = \"custom\"\n" + new_providers},
        {"stale catalog as a bare name, last root key",
         "model = \"o3\"\nmodel_catalog_json = \"nimbara-models.json\"\n[t]\nx = 1\n",
         "model = \"o3\"\nmodel_provider = \"custom\"\n[t]\nx = 1\n" + new_providers},
        {"catalog naming another file stays",
         "model_catalog_json = \"/x/nimbara-models.json.bak\"\n",
         "model_catalog_json = \"/x/nimbara-models.json.bak\"\nmodel_provider = \"custom\"\n" +
             new_providers},
        {"catalog holding a number stays", "model_catalog_json = 7\n",
         "model_catalog_json = 7\nmodel_provider = \"custom\"\n" + new_providers},
        {"profile inside a table is not looked at", "[profiles.fast]\nprofile = \"x\"\n",
         "model_provider = \"custom\"\n[profiles.fast]\nprofile = \"x\"\n" + new_providers},
        {"custom with an extra key and sub-table, sibling with comments",
         "model_provider = \"custom\"\n"
         "\n"
         "[model_providers]\n"
         "\n"
         "# my other provider\n"
         "[model_providers.other]\n"
         "name = \"Other\" # inline comment\n"
         "base_url = \"https://other.example/v1\"\n"
         "\n"
         "# old NB entry\n"
         "[model_providers.custom]\n"
         "name = \"Old\"\n"
         "extra = true\n"
         "\n"
         "[model_providers.custom.http_headers]\n"
         "X = \"1\"\n"
         "\n"
         "# about the next one\n"
         "[model_providers.third]\n"
         "name = \"Third\"\n"
         "\n"
         "# trailing\n",
         "model_provider = \"custom\"\n"
         "\n"
         "[model_providers]\n"
         "\n"
         "# my other provider\n"
         "[model_providers.other]\n"
         "name = \"Other\" # inline comment\n"
         "base_url = \"https://other.example/v1\"\n"
         "\n" +
             provider() +
             "\n"
             "# about the next one\n"
             "[model_providers.third]\n"
             "name = \"Third\"\n"
             "\n"
             "# trailing\n"},
        {"implicit model_providers stays implicit",
         "model = \"o3\"\n\n[model_providers.other]\nname = \"Other\"\n",
         "model = \"o3\"\nmodel_provider = \"custom\"\n\n[model_providers.other]\nname = "
         "\"Other\"\n\n" +
             provider()},
        {"first entry follows the model_providers header",
         "[model_providers]\n# keep\nx = 1\n\n[other]\ny = 2\n\n[model_providers.custom]\nold = "
         "1\n",
         "model_provider = \"custom\"\n[model_providers]\n# keep\nx = 1\n\n" + provider() +
             "\n[other]\ny = 2\n"},
        {"custom as an inline entry becomes a section",
         "[model_providers]\ncustom = { name = \"x\" }\nother = { name = \"y\" }\n",
         "model_provider = \"custom\"\n[model_providers]\nother = { name = \"y\" }\n\n" +
             provider()},
        {"custom through dotted root keys", "model_providers.custom.name = \"x\"\nmodel = \"o3\"\n",
         "model = \"o3\"\nmodel_provider = \"custom\"\n\n" + provider()},
        {"look-alike lines inside a multi-line string are content",
         "notes = \"\"\"\n[model_providers.custom]\nmodel_provider = \"x\"\n\"\"\"\n",
         "notes = \"\"\"\n[model_providers.custom]\nmodel_provider = \"x\"\n\"\"\"\nmodel_provider "
         "= \"custom\"\n" +
             new_providers},
        {"no line break at the end", "model = \"o3\"",
         "model = \"o3\"\nmodel_provider = \"custom\"\n" + new_providers},
        {"new lines follow CRLF line ends", "model = \"o3\"\r\n[t]\r\na = 1\r\n",
         "model = \"o3\"\r\nmodel_provider = \"custom\"\r\n[t]\r\na = "
         "1\r\n\r\n[model_providers]\r\n"
         "\r\n[model_providers.custom]\r\nname = \"Nimbara\"\r\nbase_url = "
         "\"https://api.nimbara.test/v1\"\r\nwire_api = \"responses\"\r\n"
         "experimental_bearer_token = \"sk-test-0123456789\"\r\nsupports_websockets = false\r\n"},
        {"byte-order mark stays first", "\xEF\xBB\xBF[t]\na = 1\n",
         "\xEF\xBB\xBFmodel_provider = \"custom\"\n[t]\na = 1\n" + new_providers},
    };
    return all;
}

TEST(PrepareToml, ProducesTheExpectedTextAndIsStable) {
    for (const auto& c : cases()) {
        auto prepared = prepare_toml(c.input, key, base_url);
        ASSERT_TRUE(prepared) << c.name << ": " << prepared.error();
        EXPECT_EQ(*prepared, c.expected) << c.name;
        auto again = prepare_toml(*prepared, key, base_url);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(*again, *prepared) << c.name << " (second run)";
    }
}

TEST(PrepareToml, RefusesWithTheRightMessage) {
    const std::string invalid = "已有 Codex 配置格式错误，请先修复 config.toml。";
    const std::string profile =
        "Codex 当前启用了自定义 profile，请先取消该 profile 再应用 NB 配置。";
    const std::string providers = "Codex model_providers 格式不正确。";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a = \n", invalid},
        {"a = 1\na = 2\n", invalid},
        {"[t]\n[t]\n", invalid},
        {"s = \"\\e\"\n", invalid},             // not TOML 1.0
        {"t = { a = 1,\n b = 2 }\n", invalid},  // not TOML 1.0
        {"s = \"unterminated\n", invalid},
        {"profile = \"work\"\n", profile},
        {"profile = \"\"\n", profile},
        {"model = \"o3\"\n[profile]\nx = 1\n", profile},
        {"profile = \"work\"\nmodel_providers = 1\n", profile},  // the profile is found first
        {"model_providers = { custom = { name = \"x\" } }\n", providers},
        {"model_providers = {}\n", providers},
        {"[[model_providers]]\nname = \"x\"\n", providers},
        {"model_providers = \"custom\"\n", providers},
        {"model_providers = [1, 2]\n", providers},
    };
    for (const auto& [input, message] : refused) {
        auto prepared = prepare_toml(input, key, base_url);
        ASSERT_FALSE(prepared) << input;
        EXPECT_EQ(prepared.error(), message) << input;
    }
}

// Bytes that TOML never allows where they stand get the message for a malformed file; the
// scanner refuses them before toml++ is asked.
TEST(PrepareToml, RefusesBytesTomlNeverAllowsWithTheFormatMessage) {
    const std::string invalid = "已有 Codex 配置格式错误，请先修复 config.toml。";
    std::vector<std::string> inputs = {std::string("\xcd\xb9"), std::string("[\0", 2)};
    for (std::uint32_t code = 0x80; code <= 0x4FF; ++code) {
        const std::string character{static_cast<char>(0xC0 | (code >> 6)),
                                    static_cast<char>(0x80 | (code & 0x3F))};
        inputs.push_back(character + " = 1\n");
        inputs.push_back("model = \"o3\"\n" + character + "\n");
    }
    for (const std::string& input : inputs) {
        auto prepared = prepare_toml(input, key, base_url);
        ASSERT_FALSE(prepared) << ::testing::PrintToString(input);
        EXPECT_EQ(prepared.error(), invalid) << ::testing::PrintToString(input);
    }
}

std::string utf8(char32_t code) {
    std::string out;
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    return out + static_cast<char>(0x80 | (code & 0x3F));
}

// Texts on which toml++ (3.3 and 3.4) breaks its own assumptions: a character in U+00A1 to
// U+0499, U+2C5E to U+3057 or U+FB26 to U+FEFE right after what a line-ending backslash skips
// reaches its "unreachable" marker, and malformed dates and times fail its assertions. In the
// sanitizer build toml++ is compiled from its headers with its assertions on, and either
// aborts this test. Valid text is still edited, byte for byte; the rest is refused.
TEST(PrepareToml, EditsOrRefusesTextsThatBreakTomlPlusPlus) {
    const std::vector<std::string> continuations = {"\\\n", "\\  \n\n \t"};
    for (const char32_t code :
         {0xA1, 0xE9, 0x499, 0x2C5E, 0x300C, 0x3057, 0xFB26, 0xFEFE, 0x4E2D, 0x1F600}) {
        for (const auto& continuation : continuations) {
            const std::string input =
                "instructions = \"\"\"" + continuation + utf8(code) + "x\"\"\"\n";
            auto prepared = prepare_toml(input, key, base_url);
            ASSERT_TRUE(prepared) << ::testing::PrintToString(input);
            EXPECT_EQ(*prepared, input + "model_provider = \"custom\"\n" + new_providers);
        }
    }

    const std::string invalid = "已有 Codex 配置格式错误，请先修复 config.toml。";
    for (const std::string input : {
             "t=3958-05-27T:", "i=1979-05-27 0\n", "i = [1979-05-27 0]\n",
             "i = { a = 1979-05-27 0 }\n",
             "s = \"\"\"\\\xC3\xA9\"\"\"\n",  // an escape that TOML does not have
         }) {
        auto prepared = prepare_toml(input, key, base_url);
        ASSERT_FALSE(prepared) << input;
        EXPECT_EQ(prepared.error(), invalid) << input;
    }
}

TEST(PrepareToml, KeyWithQuotesAndBackslashesIsEscapedAndReadsBack) {
    const std::string tricky = R"(sk-"quoted"\back\\slash'!#[]=)";
    auto prepared = prepare_toml("", tricky, base_url);
    ASSERT_TRUE(prepared);
    EXPECT_NE(prepared->find(R"(experimental_bearer_token = "sk-\"quoted\"\\back\\\\slash'!#[]=")"),
              std::string::npos)
        << *prepared;
    auto tree = toml::parse(*prepared);
    EXPECT_EQ(tree.at_path("model_providers.custom.experimental_bearer_token").value<std::string>(),
              tricky);
    EXPECT_EQ(*prepared,
              "model_provider = \"custom\"\n" +
                  ("\n[model_providers]\n\n" + provider(R"(sk-\"quoted\"\\back\\\\slash'!#[]=)")));
}

TEST(CatalogReference, EmptyFileWithPolicyHasTheFullLayout) {
    auto prepared = prepare_toml("", key, base_url);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(has_catalog_reference(*prepared, key, base_url), false);
    auto referenced =
        add_catalog_reference(*prepared, "/Users/me/.codex/nimbara-models.json", "gpt-5-mini");
    ASSERT_TRUE(referenced);
    EXPECT_EQ(*referenced,
              "model_provider = \"custom\"\n"
              "model_catalog_json = \"/Users/me/.codex/nimbara-models.json\"\n"
              "model = \"gpt-5-mini\"\n" +
                  new_providers);
    EXPECT_EQ(has_catalog_reference(*referenced, key, base_url), true);
}

TEST(CatalogReference, ExistingModelStaysAndPathIsMadeText) {
    auto prepared = prepare_toml("model = 42 # mine\n[t]\na = 1\n", key, base_url);
    ASSERT_TRUE(prepared);
    // Bytes that are not UTF-8 become U+FFFD; quotes and backslashes are escaped.
    auto referenced =
        add_catalog_reference(*prepared, "/home/\xff\xfe me/\"q\"\\/nimbara-models.json", "gpt-5");
    ASSERT_TRUE(referenced);
    EXPECT_EQ(*referenced,
              "model = 42 # mine\n"
              "model_provider = \"custom\"\n"
              "model_catalog_json = \"/home/\xEF\xBF\xBD\xEF\xBF\xBD "
              "me/\\\"q\\\"\\\\/nimbara-models.json\"\n"
              "[t]\na = 1\n" +
                  new_providers);
    auto tree = toml::parse(*referenced);
    EXPECT_EQ(tree["model_catalog_json"].value<std::string>(),
              "/home/\uFFFD\uFFFD me/\"q\"\\/nimbara-models.json");
}

// Launch after launch with a policy and no model of the user's own: the second launch moves the
// catalog reference after the model key, and from then on the text stays the same.
TEST(CatalogReference, RepeatedLaunchesSettle) {
    const std::string catalog = "/Users/me/.codex/nimbara-models.json";
    auto launch = [&](const std::string& current) {
        auto prepared = prepare_toml(current, key, base_url);
        EXPECT_TRUE(prepared);
        if (*has_catalog_reference(*prepared, key, base_url)) return *prepared;
        return add_catalog_reference(*prepared, catalog, "gpt-5").value();
    };
    const std::string first = launch("");
    const std::string second = launch(first);
    const std::string third = launch(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(third, second);
    EXPECT_EQ(
        second.substr(0, second.find("\n\n")),
        "model_provider = \"custom\"\nmodel = \"gpt-5\"\nmodel_catalog_json = \"" + catalog + "\"");
}

TEST(CatalogReference, TextThatDoesNotParseIsRefused) {
    EXPECT_EQ(has_catalog_reference("a = ", key, base_url).error(), "配置格式错误。");
    EXPECT_EQ(add_catalog_reference("a = ", "/x/nimbara-models.json", "m").error(),
              "配置格式错误。");
}

// The last reading of the result before it goes to disk is toml++'s: a text in which toml++ does
// not find the provider exactly as the edit meant is refused as an unreadable file.
TEST(CatalogReference, ATextThatDoesNotSayWhatWasMeantIsRefused) {
    auto good = prepare_toml("", key, base_url);
    ASSERT_TRUE(good);
    ASSERT_TRUE(has_catalog_reference(*good, key, base_url));
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = *good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::vector<std::string> wrong = {
        replaced("model_provider = \"custom\"", "model_provider = \"other\""),
        replaced("model_provider = \"custom\"\n", ""),
        replaced(key, "sk-someone-else-0000"),
        replaced("supports_websockets = false", "supports_websockets = true"),
        replaced("supports_websockets = false", "supports_websockets = false\nextra = 1"),
    };
    for (const auto& text : wrong)
        EXPECT_EQ(has_catalog_reference(text, key, base_url).error(),
                  "已有 Codex 配置格式错误，请先修复 config.toml。")
            << text;
}

}  // namespace
