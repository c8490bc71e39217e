#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/thread.hpp"
#include "config_sync/cc_switch.hpp"
#include "config_sync_apply/apply_fixture.hpp"
#include "optional_models/policy.hpp"
#include "support/nested_text.hpp"

// The whole apply on the stack a Mac gives a thread that does not ask for more (512 KiB), with
// the deepest inputs the readers take and with inputs nested far past that. Copying, comparing
// and writing nested values recurse once per level; no file may take that past the stack.
namespace nb::config_sync {
namespace {

using nb::test::Home;
using nb::test::key_a;
using nb::test::key_b;
using nb::test::nested_json;
using nb::test::nested_toml;
using nb::test::read_file;
using nb::test::Sql;
using nb::test::valid_policy;
using nb::test::write_file;
namespace fs = std::filesystem;

constexpr std::size_t mac_thread_stack = std::size_t{512} << 10;
// Far past every limit, and only 40 KB of brackets: well inside the 8 MiB file limit.
constexpr std::size_t far_too_deep = 20000;

Status apply_on_mac_stack(Home& home, const std::string& key,
                          const std::optional<optional_models::Policy>& policy) {
    Status outcome;
    Thread(
        [&] {
            // A copy, as the policy cache hands one out on the launch's thread.
            const std::optional<optional_models::Policy> copied = policy;
            outcome = home.apply(key, copied);
        },
        mac_thread_stack)
        .join();
    return outcome;
}

// The service's policy document with `member` beside the models in its catalog.
std::string policy_document(const std::string& member) {
    const optional_models::Policy policy = valid_policy();
    nlohmann::json document = {{"schema", policy.schema},
                               {"service_url", policy.service_url},
                               {"codex_base_url", policy.codex_base_url},
                               {"default_model", policy.default_model},
                               {"catalog", policy.catalog},
                               {"revision", policy.revision}};
    std::string text = document.dump();
    const std::string catalog = "\"catalog\":{";
    text.insert(text.find(catalog) + catalog.size(), "\"deep\":" + member + ",");
    return text;
}

TEST(ApplyOnAMacStack, FirstLaunchesWithAndWithoutAPolicyFit) {
    Home home;
    ASSERT_TRUE(apply_on_mac_stack(home, key_a, std::nullopt));
    EXPECT_TRUE(fs::exists(home.database()));

    home.reset();
    home.set_up_earlier_use();
    ASSERT_TRUE(apply_on_mac_stack(home, key_b, valid_policy()));
    EXPECT_TRUE(fs::exists(home.catalog()));
}

// toml++ reads values nested 256 deep at most (TOML_MAX_NESTED_VALUES), the innermost included,
// and the lossless editor stops where it does. The user's value is kept byte for byte.
TEST(ApplyOnAMacStack, TheDeepestConfigTomlFits) {
    const std::string deepest = "deep = " + nested_toml(256) + "\n";
    ASSERT_NO_THROW((void)toml::parse(deepest));
    EXPECT_THROW((void)toml::parse("deep = " + nested_toml(257) + "\n"), toml::parse_error);

    Home home;
    write_file(home.config(), deepest);
    ASSERT_TRUE(apply_on_mac_stack(home, key_a, std::nullopt));
    EXPECT_TRUE(read_file(home.config()).starts_with(deepest)) << read_file(home.config());
}

TEST(ApplyOnAMacStack, FilesNestedFarPastTheLimitAreRefusedAndChangeNothing) {
    const fs::path live_state = fs::path(".cc-switch") / live_state_file_name;
    struct Case {
        const char* name;
        std::function<void(Home&)> arrange;
        std::string_view expected;
    };
    const Case cases[] = {
        {"settings.json",
         [](Home& home) {
             write_file(home.settings(), R"({"deep":)" + nested_json(far_too_deep) + "}");
         },
         "已有 JSON 配置损坏，请先修复。"},
        // CC Switch cannot read such a file either; it sets it aside and goes by its database,
        // which routes Codex here. Read, the file's "direct" would have let the apply go on.
        {"live-state.json",
         [&](Home& home) {
             write_file(home.path() / live_state, R"({"apps":{"codex":{"mode":"direct"}},"deep":)" +
                                                      nested_json(far_too_deep) + "}");
             Sql(home.database()).exec("UPDATE proxy_config SET enabled=1 WHERE app_type='codex'");
         },
         "请先关闭 CC Switch 的 Codex 路由接管，再保存 NB 设置。"},
        {"config.toml one level past toml++",
         [](Home& home) { write_file(home.config(), "deep = " + nested_toml(257) + "\n"); },
         "已有 Codex 配置格式错误，请先修复 config.toml。"},
        {"config.toml far past toml++",
         [](Home& home) {
             write_file(home.config(), "deep = " + nested_toml(far_too_deep) + "\n");
         },
         "已有 Codex 配置格式错误，请先修复 config.toml。"},
    };
    Home home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.reset();
        home.set_up_earlier_use();
        c.arrange(home);
        const auto before = home.snapshot();
        const auto dirs = home.backup_dirs();

        auto applied = apply_on_mac_stack(home, key_b, valid_policy());
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), c.expected);
        EXPECT_EQ(home.snapshot(), before);
        EXPECT_EQ(home.backup_dirs(), dirs);
    }
}

TEST(ApplyOnAMacStack, APolicyWhoseCatalogNestsFarPastTheLimitIsNoPolicy) {
    Home home;
    std::optional<optional_models::Policy> parsed;
    Thread([&] { parsed = optional_models::parse(policy_document(nested_json(far_too_deep))); },
           mac_thread_stack)
        .join();
    EXPECT_FALSE(parsed);
    // The same document with a shallow member is a policy in force, so only the depth counted.
    const auto shallow = optional_models::parse(policy_document(nested_json(3)));
    ASSERT_TRUE(shallow && optional_models::validate(*shallow));

    ASSERT_TRUE(apply_on_mac_stack(home, key_a, parsed));
    EXPECT_FALSE(fs::exists(home.catalog()));
    EXPECT_FALSE(toml::parse(read_file(home.config())).contains("model_catalog_json"));
}

}  // namespace
}  // namespace nb::config_sync
