#include "optional_models/codex_catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>

#include "support/codex_catalogs.hpp"

namespace nb::optional_models {
namespace {

// Test listings and failures name the case instead of dumping the catalog.
struct NamedCatalog {
    nb::test::CatalogCase value;
};
void PrintTo(const NamedCatalog& c, std::ostream* out) {
    *out << c.value.name;
}

class CodexCatalogTable : public ::testing::TestWithParam<NamedCatalog> {};

TEST_P(CodexCatalogTable, ReadableExactlyWhenCodexReadsIt) {
    const auto& c = GetParam().value;
    const auto found = codex_catalog_fault(c.catalog);
    if (c.codex_reads)
        EXPECT_EQ(found, std::nullopt) << c.catalog.dump();
    else
        EXPECT_NE(found, std::nullopt) << c.catalog.dump();
}

std::vector<NamedCatalog> named_cases() {
    std::vector<NamedCatalog> named;
    for (auto& c : nb::test::codex_catalog_cases()) named.push_back({std::move(c)});
    return named;
}

INSTANTIATE_TEST_SUITE_P(Catalogs, CodexCatalogTable, ::testing::ValuesIn(named_cases()),
                         [](const auto& param_info) {
                             std::string name = param_info.param.value.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A catalog that some release refuses names only supported releases among those that read it,
// and never all of them: one that all of them read, the check must accept.
TEST(CodexCatalog, TheTableMarksOnlySomeSupportedReleasesAsReadingARefusedCatalog) {
    for (const auto& c : nb::test::codex_catalog_cases()) {
        if (c.codex_reads) {
            EXPECT_TRUE(c.also_read_by.empty()) << c.name;
            continue;
        }
        EXPECT_LT(c.also_read_by.size(), codex_catalog_version.size()) << c.name;
        for (const auto& version : c.also_read_by)
            EXPECT_NE(
                std::find(codex_catalog_version.begin(), codex_catalog_version.end(), version),
                codex_catalog_version.end())
                << c.name << ": " << version;
    }
}

// Each record whose members the real-Codex tests count is one the table knows, for one pinned
// release at least, and a member only one release reads is counted for that release alone.
TEST(CodexCatalog, KnowsEachRecordThatIsCounted) {
    for (const auto& record : nb::test::codex_records()) {
        bool known = false;
        for (std::string_view version : codex_catalog_version)
            known = known || codex_catalog_record_members(record.path, version).has_value();
        EXPECT_TRUE(known) << record.path;
    }
    const auto older = codex_catalog_record_members("model_messages", "0.169.0");
    const auto newer = codex_catalog_record_members("model_messages", "0.177.4");
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(std::count(older->begin(), older->end(), "persistent_turn_budget"), 0);
    EXPECT_EQ(std::count(newer->begin(), newer->end(), "persistent_turn_budget"), 1);
    EXPECT_EQ(newer->size(), older->size() + 1);
    EXPECT_FALSE(codex_catalog_record_members("model_messages.persistent_turn_budget", "0.169.0"));
    EXPECT_FALSE(codex_catalog_record_members("model_messages.nothing", "0.177.4"));
    EXPECT_FALSE(codex_catalog_record_members("slug", "0.177.4"));
}

TEST(CodexCatalog, TheFaultNamesTheEntryAndTheMember) {
    nlohmann::json catalog = {
        {"models", {nb::test::codex_model("gpt-5.1"), nb::test::codex_model("gpt-5.1-mini")}}};
    catalog["models"][1]["truncation_policy"]["mode"] = "lines";
    EXPECT_EQ(codex_catalog_fault(catalog),
              "models[1].truncation_policy.mode is not one of the values Codex knows");
    catalog["models"][1]["truncation_policy"]["mode"] = "bytes";
    catalog["models"][1]["model_messages"] = {
        {"persistent_turn_budget",
         {{"instructions", "i"}, {"deadline_template", "d"}, {"budget_seconds", "60"}}}};
    EXPECT_EQ(codex_catalog_fault(catalog),
              "models[1].model_messages.persistent_turn_budget.budget_seconds is not an unsigned "
              "32-bit integer");
}

// The table follows the Codex releases it was checked against; the tests run the ones that
// scripts/codex pins, each as the dependency "codex-<version>". Moving a pin without reading
// that release's catalog reader again fails here.
TEST(CodexCatalog, FollowsThePinnedCodex) {
    const char* source = std::getenv("NB_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::filesystem::path(source) / "scripts/codex/package.json");
    ASSERT_TRUE(in);
    const auto package = nlohmann::json::parse(in);
    std::set<std::string> pinned;
    for (const auto& [name, value] : package["dependencies"].items()) {
        pinned.insert(name);
        EXPECT_EQ(value, "npm:@openai/codex@" + name.substr(name.find('-') + 1)) << name;
    }
    std::set<std::string> checked;
    for (std::string_view version : codex_catalog_version)
        checked.insert("codex-" + std::string(version));
    EXPECT_EQ(pinned, checked);
}

}  // namespace
}  // namespace nb::optional_models
