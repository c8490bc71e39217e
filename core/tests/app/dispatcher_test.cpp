#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "app/command_support.hpp"
#include "app/dispatcher.hpp"
#include "common/operation.hpp"
#include "optional_models/cache.hpp"
#include "support/memory_key_store.hpp"
#include "support/recording_app.hpp"

namespace {

using nb::app::Answer;

// Invokes a command and waits for its one answer.
Answer invoke(nb::app::CommandContext& context, const std::string& name,
              const nlohmann::json& args = nlohmann::json::object()) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    nb::app::dispatch(context, name, args,
                      [&answer](Answer value) { answer.set_value(std::move(value)); });
    return future.get();
}

TEST(Dispatcher, BridgeRefusesUnknownCommandsAndBadArgumentsBeforeAnyCommandRuns) {
    nb::test::MemoryKeyStore store;
    nb::test::RecordingApp app;
    nb::app::CommandContext context{app, store};

    EXPECT_EQ(invoke(context, "load_setting").error(), "command load_setting not found");
    EXPECT_EQ(invoke(context, "LOAD_SETTINGS").error(), "command LOAD_SETTINGS not found");

    const nlohmann::json bad_args[] = {
        {{"confirmed", true}},          {{"key", 42}, {"confirmed", true}},
        {{"key", "sk-valid-key-0001"}}, {{"key", "sk-valid-key-0001"}, {"confirmed", "yes"}},
        nlohmann::json::array(),
    };
    for (const auto& args : bad_args) {
        auto answer = invoke(context, "save_settings", args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_TRUE(answer.error().starts_with("invalid args")) << answer.error();
    }
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(store.stored_key());
}

TEST(Dispatcher, RoutesSettingsCommandsThroughTheirBodies) {
    nb::test::MemoryKeyStore store;
    nb::test::RecordingApp app;
    nb::app::CommandContext context{app, store};

    auto saved =
        invoke(context, "save_settings", {{"key", "sk-valid-key-0001"}, {"confirmed", true}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->dump(), R"({"message":"API Key 已保存。","masked_key":"sk-••••0001"})");
    EXPECT_EQ(invoke(context, "load_settings")->dump(),
              R"({"configured":true,"masked_key":"sk-••••0001"})");
    // The saved key started the model policy fetch; the process must not end under it.
    nb::optional_models::cache().wait_idle();
}

// A save whose key store throws: the fixed message, and the lock stays poisoned afterwards.
int throwing_save_in_child() {
    nb::test::MemoryKeyStore store;
    store.write_throws = true;
    nb::test::RecordingApp app;
    nb::app::CommandContext context{app, store};
    const nlohmann::json args = {{"key", "sk-valid-key-0001"}, {"confirmed", true}};
    auto answer = invoke(context, "save_settings", args);
    const bool fixed = !answer && answer.error() == "设置过程意外结束，请重试。";
    store.write_throws = false;
    auto again = invoke(context, "save_settings", args);
    const bool busy = !again && again.error() == "请等待当前操作完成。";
    return fixed && busy && nb::OPERATION.poisoned() ? 0 : 1;
}

TEST(Dispatcher, ABodyThatThrowsAnswersTheFixedMessageAndPoisonsTheLock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process, because a poisoned lock stays poisoned for the whole process.
    EXPECT_EXIT(std::exit(throwing_save_in_child()), ::testing::ExitedWithCode(0), "");
}

TEST(FinishLaunch, RunsTheSuccessActionOnlyOnSuccess) {
    int runs = 0;
    auto ok = nb::app::finish_launch(nb::Result<int>(7), [&runs] { ++runs; });
    EXPECT_EQ(ok.value(), 7);
    auto failed = nb::app::finish_launch(nb::Result<int>(nb::fail("no")), [&runs] { ++runs; });
    EXPECT_EQ(failed.error(), "no");
    EXPECT_EQ(runs, 1);
}

TEST(FinishLaunch, ExitsDirectlyWhenTheShellRefusesTheExitRequest) {
    nb::test::RecordingApp app;
    nb::app::exit_after_launch(app);
    EXPECT_EQ(app.exit_requests(), std::vector<int>{0});

    app.set_fail_exit(true);
    try {
        nb::app::exit_after_launch(app);
        FAIL() << "expected the direct exit";
    } catch (const nb::test::RecordingApp::ExitNow& exit) {
        EXPECT_EQ(exit.status, 0);
    }
}

}  // namespace

namespace {

TEST(Dispatcher, UsageNeedsAUsableStoredKeyBeforeAskingTheService) {
    nb::test::MemoryKeyStore store;
    nb::test::RecordingApp app;
    nb::app::CommandContext context{app, store};
    EXPECT_EQ(invoke(context, "load_usage").error(), "请先保存 API Key。");
    store.put_key("short-key11");
    EXPECT_EQ(invoke(context, "load_usage").error(), "API Key 格式不正确，请检查后重试。");
    store.read_fails = true;
    EXPECT_EQ(invoke(context, "load_usage").error(),
              "无法读取保存的 API Key，请检查系统凭据管理器。");
}

}  // namespace
