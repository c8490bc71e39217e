// prepare_toml over a corpus of valid documents: the result is valid TOML, every value the edit
// did not touch is unchanged, and every line outside the edited statements is unchanged.

#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config_sync/codex_config.hpp"
#include "config_sync/toml_corpus.hpp"

namespace {

using nb::config_sync::add_catalog_reference;
using nb::config_sync::prepare_toml;

using nb::test::base_url;
constexpr std::string_view api_key = R"(sk-"q"\b'#x)";
const std::string invalid_message = "已有 Codex 配置格式错误，请先修复 config.toml。";

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// A byte order mark belongs to the file, not to its first line: when the edit removes or adds
// the first line, the mark stays at the front and so sits on another line than before.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
std::string_view without_bom(std::string_view text) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    return text;
}

std::string without_cr(std::string line) {
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

// Whether `after` can be had from `before` by deleting only lines that `may_go` allows and
// inserting only lines that `may_come` allows, every other line kept in order. Any alignment
// counts, so identical lines (blank lines, repeated comments) cannot mislead the check. Line
// breaks are compared elsewhere: a last line without one gets one when lines follow it.
bool explained(const std::vector<std::string>& before, const std::vector<std::string>& after,
               const std::vector<bool>& may_go,
               const std::function<bool(const std::string&)>& may_come) {
    const std::size_t n = before.size(), m = after.size();
    std::vector<bool> may_come_at(m);
    for (std::size_t j = 0; j < m; ++j) may_come_at[j] = may_come(after[j]);
    std::vector<std::vector<char>> ok(n + 1, std::vector<char>(m + 1, 0));
    ok[n][m] = 1;
    for (std::size_t i = n + 1; i-- > 0;) {
        for (std::size_t j = m + 1; j-- > 0;) {
            if (i == n && j == m) continue;
            bool reach = false;
            if (i < n && j < m && without_cr(before[i]) == without_cr(after[j]))
                reach = ok[i + 1][j + 1];
            if (!reach && i < n && may_go[i]) reach = ok[i + 1][j];
            if (!reach && j < m && may_come_at[j]) reach = ok[i][j + 1];
            ok[i][j] = reach;
        }
    }
    return ok[0][0];
}

bool is_trivia(const std::string& line) {
    auto text = without_cr(line);
    auto first = text.find_first_not_of(" \t");
    return first == std::string::npos || text[first] == '#';
}

// The lines (0-based) where a node and everything below it sit in the source.
void node_lines(const toml::node& node, std::set<std::size_t>& lines) {
    const auto& source = node.source();
    if (source.begin.line > 0)
        for (auto l = source.begin.line; l <= std::max(source.end.line, source.begin.line); ++l)
            lines.insert(l - 1);
    if (const auto* table = node.as_table())
        for (const auto& [k, child] : *table) {
            if (k.source().begin.line > 0) lines.insert(k.source().begin.line - 1);
            node_lines(child, lines);
        }
    if (const auto* array = node.as_array())
        for (const auto& child : *array) node_lines(child, lines);
}

std::string render(const toml::table& table) {
    std::ostringstream out;
    out << toml::toml_formatter(table);
    return out.str();
}

bool is_own_catalog(const toml::table& tree) {
    auto reference = tree["model_catalog_json"].value<std::string>();
    if (!reference) return false;
    std::replace(reference->begin(), reference->end(), '\\', '/');
    return reference->substr(reference->rfind('/') + 1) == "nimbara-models.json";
}

const toml::table expected_provider = toml::table{
    {"name", "Nimbara"},
    {"base_url", base_url},
    {"wire_api", "responses"},
    {"experimental_bearer_token", api_key},
    {"supports_websockets", false},
};

struct Tally {
    int prepared = 0;
    int refused = 0;
    int crlf = 0;
    int custom_replaced = 0;
    int catalog_removed = 0;
    int provider_replaced = 0;
};

void check_document(const std::string& input, Tally& tally) {
    SCOPED_TRACE("document:\n" + input);
    toml::table before;
    try {
        before = toml::parse(input);
    } catch (const toml::parse_error& e) {
        FAIL() << "the corpus holds an invalid document: " << e.description();
    }
    auto prepared = prepare_toml(input, api_key, base_url);

    const toml::node* providers = before.get("model_providers");
    if (before.contains("profile")) {
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error(),
                  "Codex 当前启用了自定义 profile，请先取消该 profile 再应用 NB 配置。");
        ++tally.refused;
        return;
    }
    if (providers && (!providers->is_table() || providers->as_table()->is_inline())) {
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error(), "Codex model_providers 格式不正确。");
        ++tally.refused;
        return;
    }
    ASSERT_TRUE(prepared) << prepared.error();
    ++tally.prepared;
    const std::string& output = *prepared;
    SCOPED_TRACE("result:\n" + output);

    // Valid TOML that says what was meant.
    toml::table after;
    try {
        after = toml::parse(output);
    } catch (const toml::parse_error& e) {
        FAIL() << "the result does not parse: " << e.description();
    }
    EXPECT_EQ(after["model_provider"].value<std::string>(), "custom");
    const auto* custom = after.at_path("model_providers.custom").as_table();
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(*custom, expected_provider);

    // Every value that the edit does not own is unchanged.
    const bool stale = is_own_catalog(before);
    auto untouched = [&](toml::table tree) {
        tree.erase("model_provider");
        if (stale) tree.erase("model_catalog_json");
        if (!providers) tree.erase("model_providers");
        if (auto* table = tree["model_providers"].as_table()) table->erase("custom");
        return render(tree);
    };
    EXPECT_EQ(untouched(before), untouched(after));
    if (stale) {
        EXPECT_FALSE(after.contains("model_catalog_json"));
        ++tally.catalog_removed;
    }

    // Lines: what went must belong to an edited statement (or be a comment or blank line directly
    // above one); what came must be one of the lines the edit writes.
    std::set<std::size_t> owned;
    if (const auto* node = before.get("model_provider")) {
        node_lines(*node, owned);
        ++tally.provider_replaced;
    }
    if (stale) node_lines(*before.get("model_catalog_json"), owned);
    if (const auto* old = before.at_path("model_providers.custom").node()) {
        node_lines(*old, owned);
        ++tally.custom_replaced;
    }
    EXPECT_EQ(output.starts_with(byte_order_mark), input.starts_with(byte_order_mark));
    const auto in = split_lines(without_bom(input));
    const auto out = split_lines(without_bom(output));
    std::vector<bool> may_go(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::size_t next = i;
        while (next < in.size() && is_trivia(in[next]) && !owned.contains(next)) ++next;
        may_go[i] =
            owned.contains(i) || (is_trivia(in[i]) && next < in.size() && owned.contains(next));
    }
    const std::set<std::string> written = {
        "",
        "[model_providers]",
        "[model_providers.custom]",
        "model_provider = \"custom\"",
        "name = \"Nimbara\"",
        "base_url = \"https://api.nimbara.test/v1\"",
        "wire_api = \"responses\"",
        R"(experimental_bearer_token = "sk-\"q\"\\b'#x")",
        "supports_websockets = false",
    };
    auto may_come = [&](const std::string& line) {
        const auto text = without_cr(line);
        return written.contains(text) || text.ends_with("\"custom\"");
    };
    EXPECT_TRUE(explained(in, out, may_go, may_come));
    const bool crlf = input.find("\r\n") != std::string::npos;
    tally.crlf += crlf;
    for (std::size_t j = 0; j + 1 < out.size(); ++j)
        EXPECT_EQ(out[j].ends_with('\r'), crlf) << "line " << j + 1 << ": " << out[j];

    // Stable: a second run changes nothing.
    auto again = prepare_toml(output, api_key, base_url);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, output);

    // The catalog reference only adds lines.
    if (after.contains("model_catalog_json")) return;
    auto referenced = add_catalog_reference(output, "/Users/me/.codex/nimbara-models.json", "m1");
    ASSERT_TRUE(referenced) << referenced.error();
    toml::table with_catalog = toml::parse(*referenced);
    EXPECT_EQ(with_catalog["model_catalog_json"].value<std::string>(),
              "/Users/me/.codex/nimbara-models.json");
    if (!after.contains("model")) {
        EXPECT_EQ(with_catalog["model"].value<std::string>(), "m1");
    }
    with_catalog.erase("model_catalog_json");
    if (!after.contains("model")) with_catalog.erase("model");
    EXPECT_EQ(render(with_catalog), render(after));
    // Nothing goes; what comes are the two new root keys.
    EXPECT_TRUE(explained(out, split_lines(without_bom(*referenced)),
                          std::vector<bool>(out.size(), false), [](const std::string& line) {
                              return line.starts_with("model_catalog_json = ") ||
                                     line.starts_with("model = ");
                          }));
}

TEST(PrepareTomlProperty, KeepsEverythingItDoesNotOwn) {
    auto corpus = nb::test::generated_toml_corpus(20261216, 400);
    for (auto& document : nb::test::gathered_toml_corpus()) corpus.push_back(document);
    Tally tally;
    for (const auto& document : corpus) {
        check_document(document, tally);
        if (HasFatalFailure()) return;
    }
    // The corpus must actually exercise the interesting shapes.
    EXPECT_GT(tally.prepared, 300);
    EXPECT_GT(tally.refused, 20);
    EXPECT_GT(tally.crlf, 50);
    EXPECT_GT(tally.custom_replaced, 100);
    EXPECT_GT(tally.catalog_removed, 50);
    EXPECT_GT(tally.provider_replaced, 100);
    std::printf(
        "prepared %d, refused %d, crlf %d, custom replaced %d, catalog removed %d, "
        "model_provider replaced %d\n",
        tally.prepared, tally.refused, tally.crlf, tally.custom_replaced, tally.catalog_removed,
        tally.provider_replaced);
}

// Broken variants of the corpus: whatever toml++ refuses, prepare_toml refuses with the message
// for a malformed file.
TEST(PrepareTomlProperty, RefusesWhatIsNotToml) {
    auto corpus = nb::test::generated_toml_corpus(7, 200);
    std::mt19937 rng(99);
    int refused = 0;
    for (const auto& document : corpus) {
        std::string broken = document;
        if (broken.empty()) continue;
        const auto at = std::uniform_int_distribution<std::size_t>(0, broken.size() - 1)(rng);
        switch (rng() % 4) {
            case 0:
                broken.insert(at, "\n= =\n");
                break;
            case 1:
                broken.insert(at, "\"");
                break;
            case 2:
                broken.insert(at, "]");
                break;
            default:
                broken = document + document;
                break;  // every key defined twice
        }
        bool valid = true;
        try {
            (void)toml::parse(broken);
        } catch (const toml::parse_error&) {
            valid = false;
        }
        if (valid) continue;
        ++refused;
        auto prepared = prepare_toml(broken, api_key, base_url);
        ASSERT_FALSE(prepared) << broken;
        EXPECT_EQ(prepared.error(), invalid_message) << broken;
    }
    EXPECT_GT(refused, 120);
}

}  // namespace
