// Disk-image installation end to end: downloads from the local HTTPS service, the scripted
// tools standing in for hdiutil, ditto, xattr and spctl, fixture images and a temporary home.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "file_access/faulty_file_ops.hpp"
#include "platform/download.hpp"
#include "platform/install_rig.hpp"
#include "platform/leftover_installs.hpp"

namespace nb::platform {
namespace {

class Install : public ::testing::Test, protected Rig {};
class InstalledCopy : public ::testing::Test, protected Rig {
  protected:
    InstalledCopy() : Rig(false) {}
};

TEST_F(InstalledCopy, GenuineOneIsOnlyVerified) {
    test::make_bundle(system_apps / "ChatGPT.app", test::genuine_codex());
    EXPECT_TRUE(install(AppKind::Desktop));
    EXPECT_EQ(phases("Codex"), (std::vector<std::string>{"检查中", "已就绪:100"}));
    EXPECT_TRUE(tools.calls_of("/usr/bin/hdiutil").empty());
}

TEST_F(InstalledCopy, FailedVerificationIsFinal) {
    test::make_bundle(system_apps / "ChatGPT.app",
                      {"com.openai.codex", "ChatGPT", "arm64", "com.openai.codex 2DC432GLL2"});
    EXPECT_EQ(install(AppKind::Desktop),
              fail("应用不支持当前版本所需的 x86_64 架构，请使用匹配的 Mac 版本。"));
    EXPECT_EQ(phases("Codex"), (std::vector<std::string>{"检查中", "失败"}));
    EXPECT_TRUE(tools.calls_of("/usr/bin/hdiutil").empty());
    EXPECT_FALSE(fs::exists(user_apps));
}

// A bundle with the one slice given, signed like a genuine Codex.
test::BundleSpec codex_for(const char* slice) {
    return {"com.openai.codex", "ChatGPT", slice, "com.openai.codex 2DC432GLL2"};
}

TEST_F(InstalledCopy, MustCarryASliceForTheRunningArchitecture) {
    for (auto running : {Architecture::X86_64, Architecture::Arm64}) {
        const std::string name(slice_name(running));
        const auto other = running == Architecture::Arm64 ? "x86_64" : "arm64";
        SCOPED_TRACE(name);
        env.architecture = running;
        fs::remove_all(system_apps / "ChatGPT.app");
        test::make_bundle(system_apps / "ChatGPT.app", codex_for(other));
        EXPECT_EQ(install_image(AppKind::Desktop, env, record),
                  fail("应用不支持当前版本所需的 " + name + " 架构，请使用匹配的 Mac 版本。"));
        fs::remove_all(system_apps / "ChatGPT.app");
        test::make_bundle(system_apps / "ChatGPT.app", codex_for(name.c_str()));
        EXPECT_TRUE(install_image(AppKind::Desktop, env, record));
    }
    EXPECT_TRUE(tools.calls_of("/usr/bin/hdiutil").empty());
    EXPECT_FALSE(fs::exists(user_apps));
}

// Codex comes from the image for the running architecture; CC Switch's one image serves both.
TEST_F(Install, TheRunningArchitectureChoosesTheCodexImage) {
    test::make_bundle(tmp / "images/codex-arm64/ChatGPT.app", codex_for("arm64"));
    service->reply(codex_arm64_path, 200, image_body(tmp / "images/codex-arm64"),
                   "application/octet-stream");
    struct Case {
        Architecture running;
        const char* fetched;
        const char* untouched;
    };
    for (const auto& c : {Case{Architecture::X86_64, codex_path, codex_arm64_path},
                          Case{Architecture::Arm64, codex_arm64_path, codex_path}}) {
        SCOPED_TRACE(c.fetched);
        env.architecture = c.running;
        EXPECT_EQ(&image_settings(AppKind::Switch, env), &env.switch_image);
        const auto fetched = service->count(c.fetched);
        const auto untouched = service->count(c.untouched);
        fs::remove_all(user_apps);
        ASSERT_TRUE(install_image(AppKind::Desktop, env, record));
        EXPECT_EQ(service->count(c.fetched), fetched + 1);
        EXPECT_EQ(service->count(c.untouched), untouched);
        // The next start on the same Mac accepts the copy just installed and downloads nothing.
        EXPECT_TRUE(install_image(AppKind::Desktop, env, record));
        EXPECT_EQ(service->count(c.fetched), fetched + 1);
    }
    expect_clean();
}

// A downloaded image whose Codex lacks the running architecture is refused before anything is
// copied, with the architecture named.
TEST_F(Install, DownloadedCodexWithoutTheRunningSliceIsNotInstalled) {
    test::make_bundle(tmp / "images/x86/ChatGPT.app", codex_for("x86_64"));
    test::make_bundle(tmp / "images/arm/ChatGPT.app", codex_for("arm64"));
    // Each architecture's location serves the other one's build.
    service->reply(codex_path, 200, image_body(tmp / "images/arm"), "application/octet-stream");
    service->reply(codex_arm64_path, 200, image_body(tmp / "images/x86"),
                   "application/octet-stream");
    for (auto running : {Architecture::X86_64, Architecture::Arm64}) {
        const std::string name(slice_name(running));
        SCOPED_TRACE(name);
        env.architecture = running;
        tools.clear_calls();
        EXPECT_EQ(install_image(AppKind::Desktop, env, record),
                  fail("应用不支持当前版本所需的 " + name + " 架构，请使用匹配的 Mac 版本。"));
        EXPECT_TRUE(tools.calls_of("/usr/bin/ditto").empty());
        EXPECT_EQ(tools.calls_of("/usr/bin/hdiutil").size(), 2u);  // attached and detached
        EXPECT_FALSE(fs::exists(user_apps / "ChatGPT.app"));
        expect_clean();
    }
}

TEST_F(Install, BothProductsInstallInParallelIntoAMissingUserFolder) {
    Status codex, cc_switch;
    std::thread first([&] { codex = install(AppKind::Desktop); });
    std::thread second([&] { cc_switch = install(AppKind::Switch); });
    first.join();
    second.join();
    ASSERT_TRUE(codex) << codex.error();
    ASSERT_TRUE(cc_switch) << cc_switch.error();

    EXPECT_TRUE(bundle_matches(user_apps / "ChatGPT.app", AppKind::Desktop));
    EXPECT_TRUE(bundle_matches(user_apps / "CC Switch.app", AppKind::Switch));
    const std::vector<std::string> expected{"检查中", "准备下载",     "下载中:0",  "下载中:100",
                                            "安装中", "安装完成:100", "已就绪:100"};
    EXPECT_EQ(phases("Codex"), expected);
    EXPECT_EQ(phases("CC Switch"), expected);

    // The staged copies were marked as downloaded and to run where they are installed; only
    // Codex went through Gatekeeper.
    const auto now = static_cast<long long>(time(nullptr));
    const std::string head = "com.apple.quarantine=0183;", tail = ";NB Agent;";
    const auto marks = tools.quarantine();
    ASSERT_EQ(marks.size(), 2u);
    for (const auto& [path, attribute] : marks) {
        ASSERT_TRUE(attribute.starts_with(head) && attribute.ends_with(tail) &&
                    attribute.size() > head.size() + tail.size())
            << attribute;
        const auto stamp =
            attribute.substr(head.size(), attribute.size() - head.size() - tail.size());
        ASSERT_EQ(stamp.find_first_not_of("0123456789abcdef"), std::string::npos) << attribute;
        EXPECT_NEAR(std::stoll(stamp, nullptr, 16), now, 60);
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), user_apps);
        EXPECT_EQ(fs::path(path).parent_path().filename().string().rfind(".nb-install-", 0), 0u);
    }
    const auto spctl = tools.calls_of("/usr/sbin/spctl");
    ASSERT_EQ(spctl.size(), 1u);
    EXPECT_EQ(fs::path(spctl[0].args[3]).filename(), "ChatGPT.app");

    const auto hdiutil = tools.calls_of("/usr/bin/hdiutil");
    ASSERT_EQ(hdiutil.size(), 4u);  // an attach and a detach for each
    for (const auto& call : hdiutil) {
        if (call.args[0] != "attach") continue;
        EXPECT_EQ(fs::path(call.args[5]).filename(), "volume");
        EXPECT_EQ(fs::path(call.args[5]).parent_path().parent_path(), temp);
        EXPECT_EQ(fs::path(call.args[6]).filename(), "installer.dmg");
        EXPECT_EQ(call.limit, 120u);
    }
    for (const auto& seen : service->requests()) {
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.header("User-Agent"), "NB-Agent/0.6.2");
    }
    expect_clean();
}

// A home on a network volume: the user Applications folder is on SMB, whose client refuses a lock
// on a folder. The install goes on with its staging folder there unlocked, and another
// launcher's start-up sweep, run while the copy is made into it, cannot lock it and leaves it.
TEST_F(Install, AnApplicationsFolderWhoseVolumeRefusesLocksStillInstalls) {
    test::LocklessVolume smb(user_apps);
    file_access::ScopedFileOps scoped(smb);
    tools.set_hook([this](const test::ToolCall& call) -> std::optional<Result<std::string>> {
        if (call.program == "/usr/bin/ditto") remove_leftover_installs(env);
        return std::nullopt;
    });
    const auto installed = install(AppKind::Desktop);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(bundle_matches(user_apps / dev::codex_bundle_name, AppKind::Desktop));
    expect_clean();
}

TEST_F(Install, DownloadOfUnknownLengthEmitsOneEventWithoutPercent) {
    service->chunked(codex_path, image_body(tmp / "images/codex", 600'000), 50'000);
    EXPECT_TRUE(install(AppKind::Desktop));
    EXPECT_EQ(phases("Codex"), (std::vector<std::string>{"检查中", "准备下载", "下载中", "安装中",
                                                         "安装完成:100", "已就绪:100"}));
    expect_clean();
}

TEST_F(Install, DownloadEmitsOneEventPerPercentChange) {
    // 50 pieces of 128 KiB: every piece moves the percent by two.
    service->reply(codex_path, 200, image_body(tmp / "images/codex", 50 * download_piece_bytes),
                   "application/octet-stream");
    EXPECT_TRUE(install(AppKind::Desktop));
    std::vector<std::string> expected{"检查中", "准备下载", "下载中:0"};
    for (int percent = 2; percent <= 100; percent += 2)
        expected.push_back("下载中:" + std::to_string(percent));
    for (auto phase : {"安装中", "安装完成:100", "已就绪:100"}) expected.push_back(phase);
    EXPECT_EQ(phases("Codex"), expected);
}

TEST_F(Install, RedirectsAreFollowedOverHttpsOnly) {
    // Ten hops is the most that is followed.
    for (int i = 0; i < 10; ++i)
        service->redirect(
            "/hop" + std::to_string(i), 302,
            service->url(i == 9 ? std::string(codex_path) : "/hop" + std::to_string(i + 1)));
    env.codex_image.url = service->url("/hop0");
    EXPECT_TRUE(install(AppKind::Desktop));
    EXPECT_TRUE(fs::is_directory(user_apps / "ChatGPT.app"));
}

struct FailureCase {
    const char* name;
    AppKind kind;
    std::function<void(Rig&)> setup;
    std::string message;
    bool downloads;  // the image was requested
    bool mounts;     // hdiutil attach ran
};

std::vector<FailureCase> failure_cases() {
    return {
        {"user Applications is a link", AppKind::Desktop,
         [](Rig& t) {
             fs::create_directories(t.tmp / "real-apps");
             fs::create_directory_symlink(t.tmp / "real-apps", t.user_apps);
         },
         "用户 Applications 目录是链接或不是文件夹，请先检查目录。", true, false},
        {"user Applications is a file", AppKind::Switch,
         [](Rig& t) { test::write_file(t.user_apps, "x"); },
         "用户 Applications 目录是链接或不是文件夹，请先检查目录。", true, false},
        {"a non-bundle of the same name at the target", AppKind::Desktop,
         [](Rig& t) { test::write_file(t.user_apps / "ChatGPT.app", "not a bundle"); },
         "目标应用已存在，NB 未覆盖它，请检查已有安装。", true, true},
        {"a dangling link at the target", AppKind::Switch,
         [](Rig& t) {
             fs::create_directories(t.user_apps);
             fs::create_symlink(t.tmp / "nowhere", t.user_apps / "CC Switch.app");
         },
         "目标应用已存在，NB 未覆盖它，请检查已有安装。", true, true},
        {"1000 announced, 999 sent", AppKind::Desktop,
         [](Rig& t) { t.service->lying_length(codex_path, 1000, std::string(999, 'x')); },
         "下载文件不完整，请重试。", true, false},
        {"2 GiB + 1 announced", AppKind::Desktop,
         [](Rig& t) { t.service->lying_length(codex_path, max_image_bytes + 1, "x"); },
         "下载文件过大，已停止安装。", true, false},
        {"exactly 2 GiB announced passes the length check", AppKind::Desktop,
         [](Rig& t) { t.service->lying_length(codex_path, max_image_bytes, "x"); },
         "下载文件不完整，请重试。", true, false},
        {"empty body", AppKind::Switch,
         [](Rig& t) { t.service->reply(switch_path, 200, "", "application/octet-stream"); },
         "下载文件不完整，请重试。", true, false},
        {"not found", AppKind::Switch, [](Rig& t) { t.service->reply(switch_path, 404, "no"); },
         "CC Switch 下载失败，请检查网络后重试。", true, false},
        {"redirect to plain HTTP", AppKind::Desktop,
         [](Rig& t) {
             t.service->redirect(codex_path, 302,
                                 "http://127.0.0.1:" + std::to_string(t.service->port()) + "/x");
         },
         "Codex 下载失败，请检查网络后重试。", true, false},
        {"more than ten redirects", AppKind::Desktop,
         [](Rig& t) {
             for (int i = 0; i < 11; ++i)
                 t.service->redirect("/r" + std::to_string(i), 302,
                                     t.service->url("/r" + std::to_string(i + 1)));
             t.service->reply("/r11", 200, t.codex_image, "application/octet-stream");
             t.env.codex_image.url = t.service->url("/r0");
         },
         "Codex 下载失败，请检查网络后重试。", false, false},
        {"digest mismatch", AppKind::Switch,
         [](Rig& t) { t.env.switch_image_sha256 = std::string(64, '0'); },
         "CC Switch 下载校验失败，已停止安装，请重试。", true, false},
        {"two genuine bundles in the image", AppKind::Desktop,
         [](Rig& t) { test::make_bundle(t.tmp / "images/codex/Codex.app", test::legacy_codex()); },
         "Codex 镜像未包含唯一的正确应用，已停止安装。", true, true},
        {"no genuine bundle in the image", AppKind::Switch,
         [](Rig& t) {
             fs::remove_all(t.tmp / "images/switch/CC Switch.app");
             test::make_bundle(t.tmp / "images/switch/CC Switch.app", {.identifier = "com.other"});
         },
         "CC Switch 镜像未包含唯一的正确应用，已停止安装。", true, true},
        {"the image does not attach", AppKind::Desktop,
         [](Rig& t) { t.service->reply(codex_path, 200, "garbage", "application/octet-stream"); },
         "无法挂载下载镜像，请检查文件或磁盘空间后重试。", true, true},
        {"the copy fails", AppKind::Desktop,
         [](Rig& t) { t.tools.fail_program("/usr/bin/ditto", "macOS 组件执行失败（退出码 1）。"); },
         "应用复制失败，请检查磁盘空间和目录权限后重试。", true, true},
        {"the quarantine cannot be written", AppKind::Switch,
         [](Rig& t) {
             t.tools.fail_program("/usr/bin/xattr", "macOS 安装或检测超时，请检查应用状态后重试。");
         },
         "无法保留 macOS 首次打开安全检查，已停止安装。", true, true},
        {"Gatekeeper rejects the copy", AppKind::Desktop,
         [](Rig& t) {
             t.tools.fail_program("/usr/sbin/spctl", "macOS 组件执行失败（退出码 3）。");
         },
         "Codex 未通过 macOS 安全检查。请从官方渠道安装并在系统设置中允许打开后重试。", true, true},
        {"the target appears between the check and the rename", AppKind::Desktop,
         [](Rig& t) {
             t.tools.set_hook(
                 [&t](const test::ToolCall& call) -> std::optional<Result<std::string>> {
                     if (call.program == "/usr/sbin/spctl")
                         fs::create_directories(t.user_apps / "ChatGPT.app");
                     return std::nullopt;
                 });
         },
         "应用目录已存在或无法写入，NB 未覆盖已有应用，请检查后重试。", true, true},
    };
}

TEST(InstallFailures, EachStepFailsWithItsMessageAndLeavesNothingBehind) {
    for (const auto& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        Rig t;  // a fresh machine for each case
        c.setup(t);
        const bool had_target = fs::exists(fs::symlink_status(t.user_apps / "ChatGPT.app")) ||
                                fs::exists(fs::symlink_status(t.user_apps / "CC Switch.app"));
        EXPECT_EQ(t.install(c.kind), fail(c.message));
        const std::string name(properties(c.kind).display_name);
        const auto phases = t.phases(name);
        ASSERT_FALSE(phases.empty());
        EXPECT_EQ(phases.front(), "检查中");
        EXPECT_EQ(phases.back(), "失败");
        EXPECT_EQ(t.service->count(c.kind == AppKind::Desktop ? codex_path : switch_path) > 0,
                  c.downloads);
        int attaches = 0, detaches = 0;
        for (const auto& call : t.tools.calls_of("/usr/bin/hdiutil")) {
            attaches += call.args[0] == "attach";
            detaches += call.args[0] == "detach";
        }
        EXPECT_EQ(attaches, c.mounts ? 1 : 0);
        // Every attach attempt, even a failed one, is followed by a detach (retried when the
        // image was never attached, as a timed-out attach may still have attached it).
        EXPECT_EQ(detaches > 0, attaches > 0);
        if (attaches > 0) {
            EXPECT_EQ(t.tools.calls_of("/usr/bin/hdiutil").back().args[0], "detach");
        }
        if (c.name == std::string("the target appears between the check and the rename")) {
            // The directory made by the other program is left alone and holds nothing of ours.
            EXPECT_TRUE(fs::is_empty(t.user_apps / "ChatGPT.app"));
        } else if (!had_target) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(t.user_apps / "ChatGPT.app")));
            EXPECT_FALSE(fs::exists(fs::symlink_status(t.user_apps / "CC Switch.app")));
        }
        t.expect_clean();
    }
}

TEST_F(Install, OversizeAnnouncementIsRefusedBeforeTheFileIsCreated) {
    service->lying_length(codex_path, max_image_bytes + 1, "x");
    EXPECT_EQ(install(AppKind::Desktop), fail("下载文件过大，已停止安装。"));
    // "下载中" goes out only once the file exists.
    EXPECT_EQ(phases("Codex"), (std::vector<std::string>{"检查中", "准备下载", "失败"}));
}

// A volume that is busy for a moment after the copy is detached again after a wait, then by
// force; a detach that never succeeds does not undo an installation whose copy is in place.
TEST(InstallDetach, BusyImagesAreRetriedThenForcedAndNeverFailACompletedCopy) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        int plain_failures;  // plain detaches that answer "Resource busy" before one succeeds
        bool force_works;
        int detach_calls;
        std::vector<milliseconds> waits;
    };
    const Case cases[] = {
        {"free at once", 0, true, 1, {}},
        {"busy once", 1, true, 2, {milliseconds(1000)}},
        {"busy twice", 2, true, 3, {milliseconds(1000), milliseconds(3000)}},
        {"busy until forced", 99, true, 4, {milliseconds(1000), milliseconds(3000)}},
        {"never lets go", 99, false, 4, {milliseconds(1000), milliseconds(3000)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        int plain = 0;
        t.tools.set_hook([&](const test::ToolCall& call) -> std::optional<Result<std::string>> {
            if (call.program != "/usr/bin/hdiutil" || call.args[0] != "detach") return std::nullopt;
            const bool forced = call.args.size() == 3 && call.args[2] == "-force";
            if (!forced && plain++ < c.plain_failures)
                return Result<std::string>(fail("macOS 组件执行失败（退出码 16）。"));
            if (forced && !c.force_works)
                return Result<std::string>(fail("macOS 组件执行失败（退出码 16）。"));
            return std::nullopt;  // the stand-in detaches
        });
        EXPECT_TRUE(t.install(AppKind::Switch));
        EXPECT_TRUE(bundle_matches(t.user_apps / "CC Switch.app", AppKind::Switch));
        std::vector<std::vector<std::string>> detaches;
        for (const auto& call : t.tools.calls_of("/usr/bin/hdiutil")) {
            if (call.args[0] != "detach") continue;
            detaches.push_back(call.args);
            EXPECT_EQ(call.limit, 30u);
        }
        ASSERT_EQ(detaches.size(), static_cast<std::size_t>(c.detach_calls));
        const auto mount_point = detaches.front()[1];
        for (std::size_t i = 0; i < detaches.size(); ++i) {
            if (i == 3)
                EXPECT_EQ(detaches[i], args({"detach", mount_point, "-force"}));
            else
                EXPECT_EQ(detaches[i], args({"detach", mount_point}));
        }
        EXPECT_EQ(t.sleeps, c.waits);
    }
}

// The image is detached by the disk its attach named (the stand-in answers as for an APFS image,
// the synthesized container's disk listed first): detaching an APFS image by its mount point, or
// the container, has been observed in public reports to leave the image's own disk attached. An
// attach whose answer names no disk leaves the detach to the mount point.
TEST(InstallDetach, AnImageIsDetachedByItsOwnDisk) {
    for (const bool answer_names_a_disk : {true, false}) {
        SCOPED_TRACE(answer_names_a_disk ? "a plist answer" : "no answer");
        Rig t;
        if (!answer_names_a_disk)
            t.tools.set_hook(
                [&t](const test::ToolCall& call) -> std::optional<Result<std::string>> {
                    if (call.program != "/usr/bin/hdiutil" || call.args.back() != "-plist")
                        return std::nullopt;
                    auto plain = call.args;
                    plain.pop_back();
                    (void)t.tools.run(call.program, plain, call.limit);  // attaches, answers text
                    return Result<std::string>(std::string());
                });
        ASSERT_TRUE(t.install(AppKind::Switch));
        std::vector<std::vector<std::string>> calls;
        for (const auto& call : t.tools.calls_of("/usr/bin/hdiutil")) calls.push_back(call.args);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front().back(), "-plist");
        const std::string mount_point = calls.front()[5];
        EXPECT_EQ(calls.back(),
                  args({"detach", answer_names_a_disk ? std::string("/dev/disk4") : mount_point}));
        EXPECT_TRUE(t.tools.attached().empty());
    }
}

// macOS hands a detached disk's number to the next image attached, so before each further
// attempt on the image's disk hdiutil's list is asked again. The first detach answers "busy"; what
// happened meanwhile decides: an image that let go after all is detached, and the number another
// image (the other product's, a user's) took meanwhile is never detached, least of all by force;
// with no list to go by nothing more is tried; a disk that still lists the image, by its file
// alone (its volume already unmounted) or by its volume alone, is tried again.
TEST(InstallDetach, AFurtherAttemptGoesOnlyToADiskThatIsStillTheImages) {
    // hdiutil's list holding one image on /dev/disk4, attached from `image` and, unless empty,
    // mounted at `mount_point`.
    const auto listing = [](const std::string& image, const std::string& mount_point) {
        std::string volume;
        if (!mount_point.empty())
            volume =
                "<dict><key>dev-entry</key><string>/dev/disk4s1</string>"
                "<key>mount-point</key><string>" +
                mount_point + "</string></dict>";
        return Result<std::string>(
            "<plist version=\"1.0\"><dict><key>images</key><array><dict>"
            "<key>image-path</key><string>" +
            image +
            "</string><key>system-entities</key><array><dict><key>content-hint</key>"
            "<string>GUID_partition_scheme</string><key>dev-entry</key><string>/dev/disk4</string>"
            "</dict>" +
            volume + "</array></dict></array></dict></plist>");
    };
    using Info = std::function<std::optional<Result<std::string>>(const std::string& image,
                                                                  const std::string& mount)>;
    struct Case {
        const char* name;
        int busy;                             // plain detaches that answer "busy"
        std::function<void(Rig&)> meanwhile;  // beside the last "busy"
        Info info;                            // hdiutil's list, unless the stand-in's
        std::vector<std::string> calls;       // the installer's hdiutil calls
        bool ours_stays;                      // the image the installer attached
        bool other_stays;                     // the image that took the number
        bool detached;                        // what the detach answers
    };
    const auto lets_go = [](Rig& t) {
        EXPECT_TRUE(t.tools.run("/usr/bin/hdiutil", args({"detach", "/dev/disk4"}), 30));
    };
    const auto take_the_number = [&](Rig& t) {
        lets_go(t);
        test::write_file(t.tmp / "other.dmg", Rig::image_body(t.tmp / "images/codex"));
        fs::create_directories(t.tmp / "Volumes/Other");
        auto other =
            t.tools.run("/usr/bin/hdiutil",
                        args({"attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                              t.tmp / "Volumes/Other", t.tmp / "other.dmg"}),
                        120);
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->starts_with("/dev/disk4\t")) << *other;
    };
    const Info no_list = [](const std::string&, const std::string&) {
        return Result<std::string>(fail("macOS 组件执行失败（退出码 1）。"));
    };
    const Info by_file = [&](const std::string& image, const std::string&) {
        return listing(image, {});
    };
    const Info by_volume = [&](const std::string&, const std::string& mount) {
        return listing("/Users/me/Downloads/renamed.dmg", mount);
    };
    const std::vector<std::string> once = {"attach", "detach", "info"};
    const std::vector<std::string> twice = {"attach", "detach", "info", "detach"};
    const Case cases[] = {
        {"the image let go after all", 1, lets_go, nullptr, once, false, false, true},
        {"another image took the number", 1, take_the_number, nullptr, once, false, true, false},
        {"another image took the number before the forced detach",
         3,
         take_the_number,
         nullptr,
         {"attach", "detach", "info", "detach", "info", "detach", "info"},
         false,
         true,
         false},
        {"no list to go by", 1, nullptr, no_list, once, true, false, false},
        {"listed by its file alone", 1, nullptr, by_file, twice, false, false, true},
        {"listed by its volume alone", 1, nullptr, by_volume, twice, false, false, true},
    };
    // Each through a whole install, which names the disk and the image's file, and through the
    // guard alone, whose answer the install does not show.
    for (const auto& c : cases)
        for (const bool whole_install : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (whole_install ? ", whole install" : ", guard alone"));
            Rig t(whole_install);
            bool nested = false;
            int detaches = 0;
            std::vector<std::string> calls;
            std::string image, mount_point;
            t.tools.set_hook([&](const test::ToolCall& call) -> std::optional<Result<std::string>> {
                if (call.program != "/usr/bin/hdiutil" || nested) return std::nullopt;
                calls.push_back(call.args[0] + (call.args.back() == "-force" ? " -force" : ""));
                if (call.args[0] == "attach") {
                    mount_point = call.args[5];
                    image = call.args[6];
                }
                if (call.args[0] == "info" && c.info) return c.info(image, mount_point);
                if (call.args[0] != "detach" || detaches++ >= c.busy) return std::nullopt;
                EXPECT_EQ(call.args, args({"detach", "/dev/disk4"}));
                nested = true;
                if (c.meanwhile && detaches == c.busy) c.meanwhile(t);
                nested = false;
                return Result<std::string>(fail("macOS 组件执行失败（退出码 16）。"));
            });
            if (whole_install) {
                EXPECT_TRUE(t.install(AppKind::Switch));
                EXPECT_TRUE(bundle_matches(t.user_apps / "CC Switch.app", AppKind::Switch));
            } else {
                fs::create_directories(t.temp / "volume");
                test::write_file(t.temp / "image.dmg", Rig::image_body(t.tmp / "images/switch"));
                Mounted mounted(t.temp / "volume", t.tools, t.env.sleep);
                ASSERT_TRUE(t.tools.run(
                    "/usr/bin/hdiutil",
                    args({"attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                          t.temp / "volume", t.temp / "image.dmg", "-plist"}),
                    120));
                mounted.attached_as("/dev/disk4", t.temp / "image.dmg");
                EXPECT_EQ(mounted.detach().has_value(), c.detached);
            }
            EXPECT_EQ(calls, c.calls);
            std::vector<std::chrono::milliseconds> waits = {std::chrono::milliseconds(1000),
                                                            std::chrono::milliseconds(3000)};
            waits.resize(static_cast<std::size_t>(std::min(c.busy, 2)));
            EXPECT_EQ(t.sleeps, waits);
            std::vector<std::string> attached;
            if (c.ours_stays) attached.push_back(mount_point);
            if (c.other_stays) attached.push_back((t.tmp / "Volumes/Other").string());
            EXPECT_EQ(t.tools.attached(), attached);
        }
}

// An installation that fails after the attach lets go of a busy image the same way.
TEST(InstallDetach, AFailedInstallationAlsoForcesABusyImage) {
    Rig t;
    t.tools.set_hook([&](const test::ToolCall& call) -> std::optional<Result<std::string>> {
        if (call.program == "/usr/sbin/spctl")
            return Result<std::string>(fail("macOS 组件执行失败（退出码 3）。"));
        if (call.program == "/usr/bin/hdiutil" && call.args == args({"detach", call.args[1]}))
            return Result<std::string>(fail("macOS 组件执行失败（退出码 16）。"));
        return std::nullopt;
    });
    EXPECT_EQ(t.install(AppKind::Desktop),
              fail("Codex 未通过 macOS 安全检查。请从官方渠道安装并在系统设置中允许打开后重试。"));
    const auto hdiutil = t.tools.calls_of("/usr/bin/hdiutil");
    // The attach, three plain detaches, one forced, the list asked again before all but the first.
    ASSERT_EQ(hdiutil.size(), 8u);
    EXPECT_EQ(hdiutil.back().args.back(), "-force");
    EXPECT_FALSE(fs::exists(t.user_apps / "ChatGPT.app"));
    t.expect_clean();
}

TEST(DownloadProgressRule, EmitsOnChangeAndOncePerLossOfPercent) {
    // What each update answers: "-" for no event, "n" for no percent, else the percent.
    auto run = [](DownloadProgress& rule, std::vector<std::uint64_t> totals) {
        std::vector<std::string> out;
        for (auto total : totals) {
            if (!rule.update(total))
                out.push_back("-");
            else
                out.push_back(rule.percent() ? std::to_string(*rule.percent()) : "n");
        }
        return out;
    };
    using V = std::vector<std::string>;
    // Percents 0, 0, 1, 1, 1, 2 over six pieces: events 0, 1 and 2 (after the response's 0);
    // then more than announced: one event without percent, then silence.
    DownloadProgress known(1000);
    EXPECT_EQ(run(known, {1, 5, 10, 12, 19, 20, 1001, 1002}),
              (V{"0", "-", "1", "-", "-", "2", "n", "-"}));
    DownloadProgress unknown(std::nullopt);
    EXPECT_EQ(run(unknown, {1, 100, 100000}), (V{"-", "-", "-"}));
    DownloadProgress zero(0);
    EXPECT_EQ(run(zero, {1, 100}), (V{"-", "-"}));
}

TEST(ProgressJson, HasExactlyThreeMembersWithNullForNoPercent) {
    EXPECT_EQ(to_json({"Codex", "下载中", 42}).dump(),
              R"({"product":"Codex","phase":"下载中","percent":42})");
    EXPECT_EQ(to_json({"CC Switch", "检查中", std::nullopt}).dump(),
              R"({"product":"CC Switch","phase":"检查中","percent":null})");
}

// The flags keep a downloaded app's (0x0083: Gatekeeper checks it on first opening) and add
// 0x0100, which tells macOS to run the app where it lies instead of from a translocated copy.
TEST(Quarantine, RunsInPlaceWithTheSecondsInLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(quarantine_value(0x675a1b2c), "0183;675a1b2c;NB Agent;");
    EXPECT_EQ(quarantine_value(0xABC), "0183;abc;NB Agent;");
    EXPECT_EQ(quarantine_value(0), "0183;0;NB Agent;");
}

TEST(SafeApplications, RealDirectoryOnly) {
    test::TempDir tmp;
    const std::string link_message = "用户 Applications 目录是链接或不是文件夹，请先检查目录。";
    fs::create_directories(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    test::write_file(tmp / "file", "x");
    EXPECT_TRUE(safe_applications(tmp / "real"));
    EXPECT_EQ(safe_applications(tmp / "link"), fail(link_message));
    EXPECT_EQ(safe_applications(tmp / "file"), fail(link_message));
    EXPECT_TRUE(safe_applications(tmp / "missing"));
    EXPECT_TRUE(fs::is_directory(tmp / "missing"));
    EXPECT_EQ(safe_applications(tmp / "absent/Applications"),
              fail("无法创建用户 Applications 目录。"));
    EXPECT_EQ(safe_applications(tmp / "file/Applications"),
              fail("无法检查用户 Applications 目录。"));
}

TEST(SafeApplications, ConcurrentCreationBothSucceed) {
    // Two installs reaching a missing folder together: whichever loses the race must still
    // accept the folder the other made.
    for (int round = 0; round < 50; ++round) {
        test::TempDir tmp;
        Status a, b;
        std::thread first([&] { a = safe_applications(tmp / "Applications"); });
        std::thread second([&] { b = safe_applications(tmp / "Applications"); });
        first.join();
        second.join();
        ASSERT_TRUE(a && b) << round;
    }
}

TEST(Activate, NeverReplacesAnything) {
    test::TempDir tmp;
    fs::create_directories(tmp / "staged/App.app/Contents");
    fs::create_directories(tmp / "taken.app");
    EXPECT_EQ(activate(tmp / "staged/App.app", tmp / "taken.app"),
              fail("应用目录已存在或无法写入，NB 未覆盖已有应用，请检查后重试。"));
    EXPECT_TRUE(fs::is_directory(tmp / "staged/App.app/Contents"));
    EXPECT_EQ(activate(fs::path(std::string("/tmp/a\0b", 8)), tmp / "x.app"),
              fail("安装路径无效。"));
    EXPECT_TRUE(activate(tmp / "staged/App.app", tmp / "App.app"));
    EXPECT_TRUE(fs::is_directory(tmp / "App.app/Contents"));
    EXPECT_FALSE(fs::exists(tmp / "staged/App.app"));
}

}  // namespace
}  // namespace nb::platform

namespace nb::platform {
namespace {

TEST(DownloadImage, DigestsWhatItWritesAndStopsPastTheCap) {
    test::TempDir tmp;
    test::HttpsService service;
    std::string body(300 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 % 251);
    service.chunked("/image", body, 10'000);
    std::vector<std::optional<std::uint8_t>> events;
    const DownloadSink sink = [&](std::optional<std::uint8_t> p) { events.push_back(p); };

    DownloadSettings settings{service.url("/image")};
    auto image = download_image(settings, tmp.path(), "Codex", sink);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->file, tmp / "installer.dmg");
    EXPECT_EQ(image->size, body.size());
    EXPECT_EQ(test::read_file(image->file), body);
    EXPECT_EQ(image->sha256, sha256_hex(body));
    EXPECT_EQ(events, (std::vector<std::optional<std::uint8_t>>{std::nullopt}));

    // A body of unknown length that breaks off is an interruption.
    service.route("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& out) {
                                             if (offset > 0)
                                                 return false;  // drops the connection mid-body
                                             return out.write("partial", 7);
                                         });
    });
    DownloadSettings broken{service.url("/broken")};
    EXPECT_EQ(download_image(broken, tmp.path(), "CC Switch", sink),
              fail("CC Switch 下载中断，请检查网络后重试。"));

    // With an announced length, a connection that is reset or stalls until the time limit is
    // an interruption too, however much had arrived; only a body the server ended in good
    // order short of its length is an incomplete file.
    const std::string part(200 * 1024, 'p');
    service.reset_mid_body("/reset", 1'000'000, part);
    service.slow("/stalled", std::string(1'000'000, 's'), std::chrono::seconds(60), part.size());
    service.lying_length("/ended", 1'000'000, part);
    const std::pair<const char*, const char*> cut_short[] = {
        {"/reset", "CC Switch 下载中断，请检查网络后重试。"},
        {"/stalled", "CC Switch 下载中断，请检查网络后重试。"},
        {"/ended", "下载文件不完整，请重试。"},
    };
    for (const auto& [path, message] : cut_short) {
        DownloadSettings cut{service.url(path)};
        cut.total_timeout_seconds = 2;
        EXPECT_EQ(download_image(cut, tmp.path(), "CC Switch", sink), fail(message)) << path;
    }

    // Without an announced length only the received count can stop an oversize image.
    settings.max_bytes = 200 * 1024;
    EXPECT_EQ(download_image(settings, tmp.path(), "Codex", sink), fail("下载文件超过大小限制。"));
}

}  // namespace
}  // namespace nb::platform
