// The whole launch on Linux, from launch_blocking down: a temporary home, the key in memory,
// the local HTTPS service serving both disk images and the client policy, and stand-ins for
// the macOS tools, Codex's process and its window.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_support.hpp"
#include "app/dispatcher.hpp"
#include "app/launch.hpp"
#include "common/operation.hpp"
#include "optional_models/cache.hpp"
#include "platform/commands.hpp"
#include "platform/fake_macos_tools.hpp"
#include "platform/install.hpp"
#include "support/codex_catalogs.hpp"
#include "support/https_service.hpp"
#include "support/memory_key_store.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* api_key = "sk-launch-test-0001";

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

nlohmann::json policy_catalog() {
    return {{"models", {nb::test::codex_model("gpt-5.1-codex")}}};
}

std::string policy_document() {
    return R"({"schema":1,"service_url":"https://localhost:47801",)"
           R"("codex_base_url":"https://localhost:47801/v1","default_model":"gpt-5.1-codex",)"
           R"("catalog":)" +
           policy_catalog().dump() + R"(,"revision":")" + std::string(64, 'a') + R"("})";
}

// Lines of the one query's result, or "" when the query finds nothing.
std::string query_one(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return "<no database>";
    }
    sqlite3_stmt* statement = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            out +=
                (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return out;
}

class Launch : public ::testing::Test {
  protected:
    // A saved key starts a policy fetch from this fixture's service; it must end before the
    // service and the cache go.
    ~Launch() override { policies_.wait_idle(); }

    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        unsetenv("CODEX_HOME");
        fs::create_directories(home());
        fs::create_directories(root_ / "Applications");
        fs::create_directories(root_ / "tmp");
        nb::test::make_bundle(root_ / "images/codex/ChatGPT.app", nb::test::genuine_codex());
        nb::test::make_bundle(root_ / "images/switch/CC Switch.app", nb::test::genuine_switch());
        codex_image_ = "fixture:" + (root_ / "images/codex").string() + "\n";
        switch_image_ = "fixture:" + (root_ / "images/switch").string() + "\n";
        service_.reply("/codex.dmg", 200, codex_image_, "application/octet-stream");
        service_.reply("/cc-switch.dmg", 200, switch_image_, "application/octet-stream");
        service_.reply("/nimbara/client-config", 200, policy_document());

        // Codex "starts" when it is opened: it shows up in the process list and, once it is
        // on screen, in the window list.
        tools_.set_hook(
            [this](const nb::test::ToolCall& call) -> std::optional<nb::Result<std::string>> {
                if (tool_hook_) tool_hook_(call);
                if (call.program == "/usr/bin/open") {
                    set_processes(
                        {{4242, me_, home() / "Applications/ChatGPT.app/Contents/MacOS/ChatGPT"}});
                    codex_open_ = true;
                    if (open_answer_) return *open_answer_;
                }
                return std::nullopt;
            });
        keys_.put_key(api_key);
    }

    fs::path home() const { return root_ / "home"; }

    // The machine the launch works on: the stand-in tools, windows, folders and service.
    nb::platform::Environment environment() {
        nb::platform::Environment env;
        env.runner = &tools_;
        env.windows = [this]() -> nb::Result<std::vector<nb::platform::WindowInfo>> {
            if (!codex_open_ || !window_shows_) return std::vector<nb::platform::WindowInfo>{};
            return std::vector<nb::platform::WindowInfo>{{4242, 0}};
        };
        env.processes = [this]() -> nb::Result<std::vector<nb::platform::ProcessRecord>> {
            const int scan = ++scans_;
            if (scan_hook_) {
                if (auto answer = scan_hook_(scan)) return *answer;
            }
            std::lock_guard lock(processes_mutex_);
            return processes_;
        };
        env.system_applications = root_ / "Applications";
        env.home = [this]() -> nb::Result<fs::path> { return home(); };
        env.temp_dir = root_ / "tmp";
        env.codex_image.url = service_.url("/codex.dmg");
        env.switch_image.url = service_.url("/cc-switch.dmg");
        env.switch_image_sha256 = sha256_hex(switch_image_);
        env.now = [this] { return clock_; };
        env.sleep = [this](std::chrono::milliseconds step) { clock_ += step; };
        return env;
    }

    // The launch as the command runs it: the result through finish_launch with the exit.
    nb::Result<nb::app::ActionResult> launch() {
        return nb::app::finish_launch(
            nb::app::launch_blocking(app_, keys_, environment(), policies_),
            [this] { nb::app::exit_after_launch(app_); });
    }

    std::vector<std::string> setup_messages() const {
        std::vector<std::string> out;
        for (auto& e : app_.events_named("setup-progress")) out.push_back(e.payload["message"]);
        return out;
    }
    std::vector<std::string> install_events(const std::string& product) const {
        std::vector<std::string> out;
        for (auto& e : app_.events_named("install-progress"))
            if (e.payload["product"] == product)
                out.push_back(e.payload["phase"].get<std::string>() + ":" +
                              e.payload["percent"].dump());
        return out;
    }
    std::vector<fs::path> backups() const {
        std::vector<fs::path> out;
        const auto dir = home() / ".cc-switch/nimbara-backups";
        if (fs::exists(dir))
            for (auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path());
        return out;
    }

    nb::test::TempDir root_dir_;
    fs::path root_ = root_dir_.path();
    nb::test::HttpsService service_;
    nb::test::FakeMacTools tools_;
    nb::test::MemoryKeyStore keys_;
    nb::test::RecordingApp app_;
    std::string codex_image_;
    std::string switch_image_;
    std::atomic<bool> codex_open_{false};
    bool window_shows_ = true;
    std::optional<nb::Result<std::string>> open_answer_;  // what `open` answers, when set
    // The processes running as the launch scans them: the list, or a scan-numbered answer.
    const std::uint32_t me_ = static_cast<std::uint32_t>(::geteuid());
    std::mutex processes_mutex_;
    std::vector<nb::platform::ProcessRecord> processes_;
    std::atomic<int> scans_{0};
    std::function<std::optional<std::vector<nb::platform::ProcessRecord>>(int)> scan_hook_;
    void set_processes(std::vector<nb::platform::ProcessRecord> processes) {
        std::lock_guard lock(processes_mutex_);
        processes_ = std::move(processes);
    }
    std::function<void(const nb::test::ToolCall&)> tool_hook_;  // sees every tool call first
    std::chrono::steady_clock::time_point clock_{};
    nb::optional_models::Cache policies_{[] { return std::chrono::steady_clock::now(); },
                                         [this](const std::string& key) {
                                             return nb::optional_models::fetch(
                                                 key, service_.url("/nimbara/client-config"));
                                         }};
};

TEST_F(Launch, InstallsConfiguresOpensCodexAndAsksToExit) {
    policies_.start(api_key);
    policies_.wait_idle();
    ASSERT_TRUE(policies_.ready(api_key)) << "the policy should have arrived";

    auto result = launch();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "Codex 已启动。");
    EXPECT_EQ(result->masked_key, "sk-••••0001");
    EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});

    EXPECT_EQ(setup_messages(),
              (std::vector<std::string>{"正在检查启动环境…", "正在配置 Codex 与 CC Switch…",
                                        "正在打开 Codex 桌面版…"}));
    for (const std::string product : {"Codex", "CC Switch"}) {
        const auto events = install_events(product);
        ASSERT_GE(events.size(), 6u) << product;
        EXPECT_EQ(events.front(), "检查中:null");
        EXPECT_EQ(events[1], "准备下载:null");
        EXPECT_EQ(events[2], "下载中:0");
        EXPECT_EQ(events[events.size() - 3], "安装中:null");
        EXPECT_EQ(events[events.size() - 2], "安装完成:100");
        EXPECT_EQ(events.back(), "已就绪:100");
    }
    EXPECT_TRUE(fs::is_directory(home() / "Applications/ChatGPT.app"));
    EXPECT_TRUE(fs::is_directory(home() / "Applications/CC Switch.app"));

    const std::string config = nb::test::read_file(home() / ".codex/config.toml");
    EXPECT_NE(config.find("model_provider = \"custom\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("[model_providers.custom]\nname = \"Nimbara\"\n"), std::string::npos);
    EXPECT_NE(config.find("experimental_bearer_token = \"sk-launch-test-0001\"\n"),
              std::string::npos);
    EXPECT_NE(config.find("model = \"gpt-5.1-codex\"\n"), std::string::npos);
    EXPECT_NE(config.find("model_catalog_json = "), std::string::npos);
    EXPECT_EQ(nb::test::read_file(home() / ".codex/nimbara-models.json"), policy_catalog().dump(2));
    EXPECT_EQ(nb::test::read_file(home() / ".cc-switch/settings.json"),
              "{\n  \"currentProviderCodex\": \"nimbara-api-codex\",\n"
              "  \"preserveCodexOfficialAuthOnSwitch\": true\n}");
    EXPECT_EQ(nb::test::read_file(home() / ".cc-switch/nimbara-state.json"),
              "{\n  \"key_fingerprint\": \"" + sha256_hex(api_key) + "\"\n}");
    EXPECT_EQ(query_one(home() / ".cc-switch/cc-switch.db",
                        "SELECT id, name, is_current, website_url FROM providers "
                        "WHERE app_type='codex'"),
              "nimbara-api-codex|Nimbara|1|https://localhost:47801");
    EXPECT_EQ(backups().size(), 1u);

    // The user quits Codex and launches again. The first launch added `model` after the
    // catalog reference; the second puts the reference after `model` (one more write and one
    // more backup); from then on the same launch changes nothing and makes no backup.
    auto relaunch = [this] {
        set_processes({});
        codex_open_ = false;
        app_.clear();
        return launch();
    };
    ASSERT_TRUE(relaunch());
    EXPECT_EQ(backups().size(), 2u);
    const auto settled = nb::test::read_file(home() / ".codex/config.toml");
    EXPECT_LT(settled.find("model = "), settled.find("model_catalog_json = "));
    auto third = relaunch();
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(backups().size(), 2u);
    EXPECT_EQ(nb::test::read_file(home() / ".codex/config.toml"), settled);
    EXPECT_EQ(install_events("Codex"), (std::vector<std::string>{"检查中:null", "已就绪:100"}));
    EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});
}

// An install cut off since the launcher started (another copy of it killed, a power loss) left
// its download and its staged copy; the next launch clears them before it installs.
TEST_F(Launch, ClearsWhatACutOffInstallLeftBeforeItInstalls) {
    nb::test::write_file(root_ / "tmp/nb-download-abcdefghij/installer.dmg", codex_image_);
    nb::test::make_bundle(home() / "Applications/.nb-install-abcdefghij/ChatGPT.app",
                          nb::test::genuine_codex());
    auto result = launch();
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(fs::exists(root_ / "tmp/nb-download-abcdefghij"));
    EXPECT_FALSE(fs::exists(home() / "Applications/.nb-install-abcdefghij"));
    EXPECT_TRUE(fs::is_directory(home() / "Applications/ChatGPT.app"));
}

TEST_F(Launch, RefusesWhileCodexOrCcSwitchRuns) {
    struct Case {
        const char* name;
        std::function<std::optional<std::vector<nb::platform::ProcessRecord>>(int)> scan;
        const char* message;
        bool installs;
    };
    using Processes = std::vector<nb::platform::ProcessRecord>;
    const Processes cc{{88, me_, root_ / "Applications/CC Switch.app/Contents/MacOS/CC Switch"}};
    const Processes codex{{4242, me_, home() / "Applications/ChatGPT.app/Contents/MacOS/ChatGPT"}};
    nb::test::make_bundle(root_ / "Applications/CC Switch.app", nb::test::genuine_switch());
    const Case cases[] = {
        {"CC Switch before the installs", [&](int) { return std::optional(cc); },
         "请先退出 CC Switch（包括菜单栏），再应用或同步 NB 配置。", false},
        {"Codex after the installs",
         [&](int n) { return std::optional(n >= 3 ? codex : Processes{}); },
         "Codex 已在运行，请退出后重试，以应用最新配置。", true},
        {"CC Switch after the installs",
         [&](int n) { return std::optional(n >= 4 ? cc : Processes{}); },
         "请先退出 CC Switch（包括菜单栏），再应用或同步 NB 配置。", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app_.clear();
        scans_ = 0;
        scan_hook_ = c.scan;
        auto result = launch();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(!app_.events_named("install-progress").empty(), c.installs);
        EXPECT_FALSE(fs::exists(home() / ".codex/config.toml"));
        EXPECT_TRUE(app_.exit_requests().empty());
    }
}

TEST_F(Launch, CodexRunningBeforehandStopsBeforeAnythingIsInstalled) {
    nb::test::make_bundle(root_ / "Applications/ChatGPT.app", nb::test::genuine_codex());
    set_processes({{77, me_, root_ / "Applications/ChatGPT.app/Contents/MacOS/ChatGPT"}});
    auto result = launch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Codex 已在运行。请退出后再点击启动，以应用 API Key 和 CC Switch 配置。");
    EXPECT_TRUE(app_.events_named("install-progress").empty());
    EXPECT_FALSE(fs::exists(home() / "Applications/CC Switch.app"));
    EXPECT_EQ(service_.count("/cc-switch.dmg"), 0u);
}

TEST_F(Launch, InstallFailuresGiveOneLinePerProductWithCodexFirst) {
    service_.reply("/codex.dmg", 404, "gone", "text/plain");
    service_.reply("/cc-switch.dmg", 404, "gone", "text/plain");
    auto both = launch();
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(),
              "Codex：Codex 下载失败，请检查网络后重试。\n"
              "CC Switch：CC Switch 下载失败，请检查网络后重试。");

    // Only CC Switch fails (its image is not the pinned one): Codex stays installed and no
    // configuration is written.
    service_.reply("/codex.dmg", 200, codex_image_, "application/octet-stream");
    service_.reply("/cc-switch.dmg", 200, switch_image_ + "tampered", "application/octet-stream");
    auto one = launch();
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), "CC Switch：CC Switch 下载校验失败，已停止安装，请重试。");
    EXPECT_TRUE(fs::is_directory(home() / "Applications/ChatGPT.app"));
    EXPECT_FALSE(fs::exists(home() / ".codex/config.toml"));
    EXPECT_FALSE(fs::exists(home() / ".cc-switch/cc-switch.db"));
}

TEST_F(Launch, KeyAndLockChecksComeFirst) {
    keys_.put_key(std::string(2049, 'k'));
    auto too_long = launch();
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "API Key 格式不正确，请检查后重试。");
    EXPECT_TRUE(app_.events().empty());

    nb::test::MemoryKeyStore empty;
    EXPECT_EQ(nb::app::launch_blocking(app_, empty, environment(), policies_).error(),
              "请先输入并保存 API Key。");

    keys_.put_key(api_key);
    auto held = nb::OPERATION.try_lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(launch().error(), "请等待当前操作完成。");
    EXPECT_TRUE(app_.events().empty());
}

TEST_F(Launch, AWindowNeverConfirmedTimesOutButKeepsTheConfiguration) {
    window_shows_ = false;
    auto result = launch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "尚未确认 Codex 窗口已打开。NB 已保留，请检查 Codex 的启动或登录提示后重试。");
    EXPECT_TRUE(fs::exists(home() / ".codex/config.toml"));
    EXPECT_TRUE(app_.exit_requests().empty());
}

// Gatekeeper's first-open dialog keeps `open` from returning within its limit while Codex then
// opens: the launch goes by Codex's window, and answers that Codex could not be opened only when
// no window comes.
TEST_F(Launch, AnOpenThatOutlivesItsLimitIsJudgedByTheWindow) {
    open_answer_ = nb::fail(nb::platform::tool_timeout_message);
    auto result = launch();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message, "Codex 已启动。");
    EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});

    set_processes({});
    codex_open_ = false;
    window_shows_ = false;
    app_.clear();
    EXPECT_EQ(launch().error(), "无法打开 Codex，请检查系统安全与登录提示后重试。");
    EXPECT_TRUE(app_.exit_requests().empty());
}

// Waits (up to a generous limit, never part of what is checked) until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Invokes a command through the dispatcher; `at_answer` runs on the answering thread just
// before the answer is handed back.
std::future<nb::app::Answer> invoke(nb::app::CommandContext& context, const std::string& name,
                                    const nlohmann::json& args = nlohmann::json::object(),
                                    std::function<void()> at_answer = {}) {
    auto answer = std::make_shared<std::promise<nb::app::Answer>>();
    auto future = answer->get_future();
    nb::app::dispatch(context, name, args, [answer, at_answer](nb::app::Answer value) {
        if (at_answer) at_answer();
        answer->set_value(std::move(value));
    });
    return future;
}

// The answer, or a failure naming the command when none came within a minute.
nb::app::Answer answer_of(std::future<nb::app::Answer>& answer, const std::string& name) {
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return nb::fail(name + " did not answer");
    return answer.get();
}

// A point where one command stops until the test lets it go on.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool open = false;

    void pass() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
    }
    bool wait_arrival() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return arrived; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST_F(Launch, ThroughTheDispatcherASuccessAnswersAndThenAsksToExitWithStatusZero) {
    nb::app::CommandContext context{
        .app = app_, .keys = keys_, .platform = environment(), .policies = policies_};
    std::vector<int> exits_at_answer{-1};
    auto pending = invoke(context, "launch_codex", nlohmann::json::object(),
                          [&] { exits_at_answer = app_.exit_requests(); });
    auto answer = answer_of(pending, "launch_codex");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"message":"Codex 已启动。","masked_key":"sk-••••0001"})");
    EXPECT_EQ(exits_at_answer, std::vector<int>{});  // nothing asked before the answer
    EXPECT_TRUE(eventually([&] { return !app_.exit_requests().empty(); }));
    EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});
}

// Only the three commands that change state take the operation lock: while a save or a launch
// holds it, another save is refused at once, but the usage and the update check answer.
TEST_F(Launch, UsageAndUpdateChecksAnswerWhileASaveOrALaunchHoldsTheLock) {
    const std::string busy = "请等待当前操作完成。";
    const nlohmann::json save_args = {{"key", "sk-valid-key-0002"}, {"confirmed", true}};
    for (const std::string holder : {"launch_codex", "save_settings"}) {
        SCOPED_TRACE(holder);
        Gate gate;
        // The launch stops at its first look at the home folder, with the lock already held.
        auto env = environment();
        env.home = [&gate, real_home = env.home] {
            gate.pass();
            return real_home();
        };
        keys_.on_write = [&gate] { gate.pass(); };
        nb::app::CommandContext context{
            .app = app_, .keys = keys_, .platform = env, .policies = policies_};

        auto held = invoke(context, holder,
                           holder == "save_settings" ? save_args : nlohmann::json::object());
        ASSERT_TRUE(gate.wait_arrival()) << holder << " never reached the gate";
        auto again = invoke(context, "save_settings", save_args);
        auto usage = invoke(context, "load_usage");
        auto update = invoke(context, "check_update");
        auto refused = answer_of(again, "save_settings");
        EXPECT_FALSE(refused);
        if (!refused) {
            EXPECT_EQ(refused.error(), busy);
        }
        for (auto* pending : {&usage, &update}) {
            auto answer = answer_of(*pending, pending == &usage ? "load_usage" : "check_update");
            EXPECT_TRUE(answer ||
                        (answer.error() != busy && !answer.error().ends_with("did not answer")))
                << answer.error();
        }
        gate.release();
        auto done = answer_of(held, holder);
        EXPECT_TRUE(done) << done.error();
        // A launch asks to exit after it has answered, on its own thread: wait for that, so
        // the request does not reach an application handle the fixture has already let go.
        if (holder == "launch_codex") {
            EXPECT_TRUE(eventually([&] { return !app_.exit_requests().empty(); }));
        }
        keys_.on_write = nullptr;
        set_processes({});
        codex_open_ = false;
    }
}

// Both products are installed at once: each install's first tool call (attaching its image)
// waits for the other's. Run one after the other, the first waits in vain and the test fails.
TEST_F(Launch, TheTwoInstallsRunAtTheSameTime) {
    std::mutex mutex;
    std::condition_variable changed;
    int attached = 0;
    int waited_in_vain = 0;
    tool_hook_ = [&](const nb::test::ToolCall& call) {
        if (call.program != "/usr/bin/hdiutil" || call.args.empty() || call.args[0] != "attach")
            return;
        std::unique_lock lock(mutex);
        ++attached;
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return attached >= 2; }))
            ++waited_in_vain;
    };
    auto result = launch();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(attached, 2);
    EXPECT_EQ(waited_in_vain, 0);
}

TEST(InstallProgress, AnEventThatCannotBeDeliveredDoesNotFailTheInstall) {
    nb::test::RecordingApp app;
    app.set_fail_emit(true);
    const auto events = nb::app::install_progress_events(app);
    EXPECT_EQ(nb::platform::install_with_progress(events, "Codex",
                                                  [] { return nb::Status(nb::fail("x")); }),
              nb::fail("x"));
    EXPECT_TRUE(nb::platform::install_with_progress(events, "Codex", [] { return nb::Status(); }));
    EXPECT_EQ(app.events().size(), 4u);
}

TEST(InstallParallel, CombinesFailuresCodexFirstAndNamesAJobThatThrew) {
    using nb::app::install_parallel;
    auto ok = [] { return nb::Status{}; };
    auto failing = [](const char* message) {
        return [message] { return nb::Status(nb::fail(message)); };
    };
    auto throwing = []() -> nb::Status { throw std::runtime_error("boom"); };
    EXPECT_TRUE(install_parallel(ok, ok));
    EXPECT_EQ(install_parallel(failing("甲"), failing("乙")).error(), "Codex：甲\nCC Switch：乙");
    EXPECT_EQ(install_parallel(ok, failing("乙")).error(), "CC Switch：乙");
    EXPECT_EQ(install_parallel(throwing, failing("乙")).error(),
              "Codex 安装过程意外结束，请重试。\nCC Switch：乙");
}

}  // namespace
