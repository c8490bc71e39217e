#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_commands.hpp"
#include "common/operation.hpp"
#include "optional_models/cache.hpp"
#include "support/memory_key_store.hpp"
#include "support/recording_app.hpp"

namespace {

using nb::app::load_settings;
using nb::app::save_blocking;

constexpr const char* valid_key = "sk-valid-key-0001";

// A policy cache whose fetches answer nothing at once. A usable key starts a fetch in the
// background; with the process-wide cache it would go to the network, and a fetch still inside
// libcurl's set-up when the test program ends can crash it at exit.
struct QuietPolicies {
    nb::optional_models::Cache cache{
        [] { return std::chrono::steady_clock::now(); },
        [](const std::string&) { return std::optional<nb::optional_models::Policy>(); }};
    ~QuietPolicies() { cache.wait_idle(); }
};

TEST(LoadSettings, AnswersConfiguredAndMaskFromTheStoredKey) {
    QuietPolicies policies;
    nb::test::MemoryKeyStore store;
    auto none = load_settings(store, policies.cache);
    ASSERT_TRUE(none);
    EXPECT_EQ(nb::app::to_json(*none).dump(), R"({"configured":false,"masked_key":null})");

    store.put_key(valid_key);
    EXPECT_EQ(nb::app::to_json(load_settings(store, policies.cache).value()).dump(),
              R"({"configured":true,"masked_key":"sk-••••0001"})");

    // A stored key that breaks the format rule is shown but not usable.
    store.put_key("short-key11");
    EXPECT_EQ(nb::app::to_json(load_settings(store, policies.cache).value()).dump(),
              R"({"configured":false,"masked_key":"••••••••"})");

    store.read_fails = true;
    EXPECT_EQ(load_settings(store, policies.cache).error(),
              "无法读取保存的 API Key，请检查系统凭据管理器。");
}

TEST(PolicyFetch, StartsOnlyForAUsableKeyThatWasReadOrSaved) {
    nb::test::MemoryKeyStore store;
    nb::test::RecordingApp app;
    std::mutex mutex;
    std::vector<std::string> started;
    nb::optional_models::Cache record([] { return std::chrono::steady_clock::now(); },
                                      [&](const std::string& key) {
                                          std::lock_guard lock(mutex);
                                          started.push_back(key);
                                          return std::optional<nb::optional_models::Policy>();
                                      });
    // The fetches run in the background; waiting after each call keeps them in call order.
    auto fetched = [&] {
        record.wait_idle();
        std::lock_guard lock(mutex);
        return started;
    };

    store.put_key("short-key11");
    ASSERT_TRUE(load_settings(store, record));
    EXPECT_TRUE(fetched().empty());
    EXPECT_FALSE(save_blocking(app, store, "short-key11", true, record));
    EXPECT_TRUE(fetched().empty());

    store.put_key(valid_key);
    ASSERT_TRUE(load_settings(store, record));
    record.wait_idle();
    ASSERT_TRUE(save_blocking(app, store, "sk-another-key-02", true, record));
    EXPECT_EQ(fetched(), (std::vector<std::string>{valid_key, "sk-another-key-02"}));
}

TEST(SaveSettings, StoresAValidKeyOnceAndAnswersItsMask) {
    QuietPolicies policies;
    nb::test::MemoryKeyStore store;
    nb::test::RecordingApp app;
    for (int i = 0; i < 2; ++i) {
        auto saved = save_blocking(app, store, valid_key, true, policies.cache);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(nb::app::to_json(*saved).dump(),
                  R"({"message":"API Key 已保存。","masked_key":"sk-••••0001"})");
    }
    EXPECT_EQ(store.item_count(), 1u);
    EXPECT_EQ(store.stored_key(), valid_key);
    auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "setup-progress");
    EXPECT_EQ(events[0].payload.dump(), R"({"message":"正在保存 API Key…"})");
}

TEST(SaveSettings, FailuresKeepTheEarlierKey) {
    struct Case {
        const char* name;
        std::string key;
        bool confirmed;
        void (*arrange)(nb::test::MemoryKeyStore&);
        const char* message;
        bool emits_progress;
    };
    const Case cases[] = {
        {"not confirmed", valid_key, false, [](auto&) {}, "请先确认使用此 API Key。", false},
        {"bad format", "sk with space 1", true, [](auto&) {}, "API Key 格式不正确，请检查后重试。",
         true},
        {"no key store", valid_key, true, [](auto& s) { s.open_fails = true; },
         "无法访问系统密钥存储（Windows 凭据管理器 / macOS 钥匙串）。", true},
        {"write refused", valid_key, true, [](auto& s) { s.write_fails = true; },
         "API Key 无法保存到系统密钥存储，请检查凭据管理器或钥匙串权限。", true},
    };
    QuietPolicies policies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nb::test::MemoryKeyStore store;
        store.put_key("sk-earlier-key-9");
        c.arrange(store);
        nb::test::RecordingApp app;
        EXPECT_EQ(save_blocking(app, store, c.key, c.confirmed, policies.cache).error(), c.message);
        EXPECT_EQ(app.events().size(), c.emits_progress ? 1u : 0u);
        store.open_fails = false;
        EXPECT_EQ(store.stored_key(), "sk-earlier-key-9");
    }
}

TEST(SaveSettings, RefusedAtOnceWhileAnotherOperationRuns) {
    QuietPolicies policies;
    nb::test::MemoryKeyStore store;
    nb::test::RecordingApp app;
    {
        auto held = nb::OPERATION.try_lock();
        ASSERT_TRUE(held);
        EXPECT_EQ(save_blocking(app, store, valid_key, true, policies.cache).error(),
                  "请等待当前操作完成。");
    }
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(store.stored_key());
    EXPECT_TRUE(save_blocking(app, store, valid_key, true, policies.cache));
}

TEST(OperationLock, AHolderThatThrowsLeavesItHeldForGood) {
    nb::OperationLock lock;
    {
        auto first = lock.try_lock();
        ASSERT_TRUE(first);
        EXPECT_FALSE(lock.try_lock());
    }
    EXPECT_TRUE(lock.try_lock());
    try {
        auto guard = lock.try_lock();
        throw std::runtime_error("worker failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock.poisoned());
    EXPECT_FALSE(lock.try_lock());
}

}  // namespace
