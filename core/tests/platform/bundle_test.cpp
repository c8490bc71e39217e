// Bundle lookup and verification on fixture bundle folders, with the scripted codesign.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bundle.hpp"
#include "platform/environment.hpp"
#include "platform/fake_macos_tools.hpp"
#include "support/temp_dir.hpp"

namespace nb::platform {
namespace {

namespace fs = std::filesystem;
using test::BundleSpec;
using test::make_bundle;

class Bundles : public ::testing::Test {
  protected:
    test::TempDir tmp;
    test::FakeMacTools tools;
    fs::path system_apps = tmp / "Applications";
    fs::path user_apps = tmp / "home/Applications";
    std::vector<fs::path> dirs{system_apps, user_apps};
    void SetUp() override {
        fs::create_directories(system_apps);
        fs::create_directories(user_apps);
    }
};

TEST_F(Bundles, SymbolicLinkNamedCodexIsNeitherFoundNorVerified) {
    make_bundle(tmp / "elsewhere/ChatGPT.app", test::genuine_codex());
    fs::create_directory_symlink(tmp / "elsewhere/ChatGPT.app", system_apps / "ChatGPT.app");
    EXPECT_EQ(find_existing(dirs, AppKind::Desktop), std::nullopt);
    EXPECT_EQ(verify_bundle(tools, system_apps / "ChatGPT.app", AppKind::Desktop),
              fail("应用标识不匹配，已停止安装或启动。"));
    // The link is refused by its own metadata, before anything is read through it.
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(Bundles, SearchOrderIsDirectoryThenName) {
    make_bundle(user_apps / "ChatGPT.app", test::genuine_codex());
    EXPECT_EQ(find_existing(dirs, AppKind::Desktop), user_apps / "ChatGPT.app");
    make_bundle(system_apps / "Codex.app", test::legacy_codex());
    EXPECT_EQ(find_existing(dirs, AppKind::Desktop), system_apps / "Codex.app");
    make_bundle(system_apps / "ChatGPT.app", test::genuine_codex());
    EXPECT_EQ(find_existing(dirs, AppKind::Desktop), system_apps / "ChatGPT.app");

    make_bundle(user_apps / "CC-Switch.app", test::genuine_switch());
    EXPECT_EQ(find_existing(dirs, AppKind::Switch), user_apps / "CC-Switch.app");
    make_bundle(user_apps / "CC Switch.app", test::genuine_switch());
    EXPECT_EQ(find_existing(dirs, AppKind::Switch), user_apps / "CC Switch.app");
}

TEST_F(Bundles, IdentityMustMatchExactly) {
    make_bundle(system_apps / "NoId.app", {.identifier = ""});
    make_bundle(system_apps / "Upper.app", {.identifier = "com.openai.Codex"});
    make_bundle(system_apps / "Longer.app", {.identifier = "com.openai.codex.helper"});
    make_bundle(system_apps / "Switch.app", test::genuine_switch());
    make_bundle(system_apps / "Real.app", test::genuine_codex());
    test::write_file(system_apps / "File.app", "CFBundleIdentifier=com.openai.codex\n");
    for (auto name : {"NoId.app", "Upper.app", "Longer.app", "Switch.app", "File.app", "Gone.app"})
        EXPECT_FALSE(bundle_matches(system_apps / name, AppKind::Desktop)) << name;
    EXPECT_TRUE(bundle_matches(system_apps / "Real.app", AppKind::Desktop));
    EXPECT_TRUE(bundle_matches(system_apps / "Switch.app", AppKind::Switch));
}

TEST_F(Bundles, PlistReadsTheStringValueTrimmedWithoutATool) {
    make_bundle(system_apps / "A.app", {.identifier = "\u3000 com.ccswitch.desktop\u00a0\t"});
    EXPECT_EQ(plist(system_apps / "A.app", "CFBundleIdentifier"), "com.ccswitch.desktop");
    EXPECT_TRUE(tools.calls().empty());
    // A missing key, a value that is not a string and an unreadable file all fail.
    test::write_file(
        system_apps / "B.app/Contents/Info.plist",
        "<plist><dict><key>CFBundleExecutable</key><integer>3</integer></dict></plist>");
    const auto missing = [](const char* key) {
        return fail("应用信息（Info.plist）无法读取或缺少 " + std::string(key) +
                    "，已停止安装或启动。");
    };
    EXPECT_EQ(plist(system_apps / "A.app", "Missing"), missing("Missing"));
    EXPECT_EQ(plist(system_apps / "B.app", "CFBundleExecutable"), missing("CFBundleExecutable"));
    EXPECT_EQ(plist(system_apps / "Gone.app", "CFBundleIdentifier"), missing("CFBundleIdentifier"));
}

TEST_F(Bundles, UnsafeExecutableNamesAreRefusedBeforeTheSignatureCheck) {
    for (const std::string name : {"", ".", "..", "../../evil", "a/b"}) {
        const auto bundle = system_apps / "ChatGPT.app";
        fs::remove_all(bundle);
        make_bundle(bundle, {.identifier = "com.openai.codex", .executable = name});
        tools.clear_calls();
        EXPECT_EQ(verify_bundle(tools, bundle, AppKind::Desktop),
                  fail("应用可执行文件名称不安全。"))
            << name;
        EXPECT_TRUE(tools.calls_of("/usr/bin/codesign").empty()) << name;
    }
}

TEST_F(Bundles, ArchitectureAndSignatureOutcomes) {
    const std::string arch = "应用不支持当前版本所需的 x86_64 架构，请使用匹配的 Mac 版本。";
    const std::string signature = "Codex 未通过 OpenAI 签名验证，已停止安装或启动。";
    struct Case {
        const char* name;
        BundleSpec spec;
        Status expected;
    };
    const Case cases[] = {
        {"universal and signed", test::genuine_codex(), {}},
        {"x86_64 only",
         {"com.openai.codex", "ChatGPT", "x86_64", "com.openai.codex 2DC432GLL2"},
         {}},
        {"arm64 only",
         {"com.openai.codex", "ChatGPT", "arm64", "com.openai.codex 2DC432GLL2"},
         fail(arch)},
        {"unsigned", {"com.openai.codex", "ChatGPT", "x86_64", std::nullopt}, fail(signature)},
        {"another team",
         {"com.openai.codex", "ChatGPT", "x86_64", "com.openai.codex ABCDE12345"},
         fail(signature)},
        {"another identifier",
         {"com.openai.codex", "ChatGPT", "x86_64", "com.evil.codex 2DC432GLL2"},
         fail(signature)},
    };
    for (const auto& c : cases) {
        const auto bundle = system_apps / "ChatGPT.app";
        fs::remove_all(bundle);
        make_bundle(bundle, c.spec);
        EXPECT_EQ(verify_bundle(tools, bundle, AppKind::Desktop, Architecture::X86_64), c.expected)
            << c.name;
    }
    const auto codesign = tools.calls_of("/usr/bin/codesign").back();
    EXPECT_EQ(
        codesign.args,
        args(
            {"--verify", "--deep", "--strict",
             R"(-R=identifier "com.openai.codex" and anchor apple generic and certificate leaf[subject.OU] = "2DC432GLL2")",
             system_apps / "ChatGPT.app"}));
    EXPECT_EQ(codesign.limit, 120u);
}

// The slice an app must carry is the one the launcher itself runs as, read from the
// executable's headers, and the refusal names it. arm64e and x86_64h are other slices: macOS
// runs arm64e only for its own code, x86_64h only on some Intel processors.
TEST_F(Bundles, TheExecutableNeedsASliceForTheRunningArchitecture) {
    struct Case {
        Architecture running;
        const char* slices;
        bool accepted;
    };
    const Case cases[] = {
        {Architecture::X86_64, "x86_64", true},
        {Architecture::X86_64, "arm64 x86_64", true},
        {Architecture::X86_64, "arm64", false},
        {Architecture::X86_64, "x86_64h", false},
        {Architecture::X86_64, "x86_64h arm64", false},
        {Architecture::Arm64, "arm64", true},
        {Architecture::Arm64, "x86_64 arm64", true},
        {Architecture::Arm64, "arm64e x86_64 arm64", true},
        {Architecture::Arm64, "x86_64", false},
        {Architecture::Arm64, "arm64e", false},
        {Architecture::Arm64, "arm64e x86_64", false},
        {Architecture::Arm64, "not-a-slice", false},
    };
    const auto bundle = user_apps / "ChatGPT.app";
    for (const auto& c : cases) {
        const std::string name(slice_name(c.running));
        SCOPED_TRACE(name + " running, slices " + c.slices);
        fs::remove_all(bundle);
        make_bundle(bundle,
                    {"com.openai.codex", "ChatGPT", c.slices, "com.openai.codex 2DC432GLL2"});
        auto verified = verify_bundle(tools, bundle, AppKind::Desktop, c.running);
        if (c.accepted)
            EXPECT_TRUE(verified) << verified.error();
        else
            EXPECT_EQ(verified,
                      fail("应用不支持当前版本所需的 " + name + " 架构，请使用匹配的 Mac 版本。"));
    }
    // An executable that is a link, even to a good file, is refused.
    fs::remove_all(bundle);
    make_bundle(bundle,
                {"com.openai.codex", "Real", "x86_64 arm64", "com.openai.codex 2DC432GLL2"});
    test::write_file(bundle / "Contents/Info.plist",
                     test::xml_plist({{"CFBundleIdentifier", "com.openai.codex"},
                                      {"CFBundleExecutable", "ChatGPT"}}));
    fs::create_symlink("Real", bundle / "Contents/MacOS/ChatGPT");
    EXPECT_EQ(verify_bundle(tools, bundle, AppKind::Desktop, Architecture::X86_64),
              fail("应用不支持当前版本所需的 x86_64 架构，请使用匹配的 Mac 版本。"));
    // CC Switch's universal bundle passes on both.
    make_bundle(user_apps / "CC Switch.app", {"com.ccswitch.desktop", "CC Switch", "x86_64 arm64"});
    for (auto running : {Architecture::X86_64, Architecture::Arm64})
        EXPECT_TRUE(verify_bundle(tools, user_apps / "CC Switch.app", AppKind::Switch, running));
}

// The executable checked is the one Info.plist names, whatever the bundle and any other
// program in Contents/MacOS are called: ChatGPT.app runs "ChatGPT", the former Codex.app
// "Codex", and a bundle may name a program after neither.
TEST_F(Bundles, TheExecutableCheckedIsTheOneInfoPlistNames) {
    struct Case {
        const char* bundle;
        BundleSpec spec;
        const char* decoy;  // another program in Contents/MacOS
        const char* decoy_slices;
        bool accepted;
    };
    const auto codex = [](const char* executable, const char* slices) {
        return BundleSpec{"com.openai.codex", executable, slices, "com.openai.codex 2DC432GLL2"};
    };
    const Case cases[] = {
        {"ChatGPT.app", test::genuine_codex(), nullptr, nullptr, true},
        {"Codex.app", test::legacy_codex(), nullptr, nullptr, true},
        {"ChatGPT.app", codex("Codex Desktop", "x86_64"), "ChatGPT", "arm64", true},
        {"Codex.app", codex("ChatGPT", "x86_64"), "Codex", "arm64", true},
        {"ChatGPT.app", codex("Codex Desktop", "arm64"), "ChatGPT", "x86_64", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " running " + c.spec.executable);
        const auto bundle = user_apps / c.bundle;
        fs::remove_all(bundle);
        make_bundle(bundle, c.spec);
        if (c.decoy != nullptr)
            test::write_file(bundle / "Contents/MacOS" / c.decoy,
                             test::executable_bytes(c.decoy_slices));
        const auto verified = verify_bundle(tools, bundle, AppKind::Desktop, Architecture::X86_64);
        EXPECT_EQ(verified.has_value(), c.accepted);
    }
}

TEST_F(Bundles, AFailingSignatureToolGivesTheSignatureMessage) {
    make_bundle(system_apps / "ChatGPT.app", test::genuine_codex());
    tools.fail_program("/usr/bin/codesign", "macOS 安装或检测超时，请检查应用状态后重试。");
    EXPECT_EQ(verify_bundle(tools, system_apps / "ChatGPT.app", AppKind::Desktop),
              fail("Codex 未通过 OpenAI 签名验证，已停止安装或启动。"));
}

TEST_F(Bundles, SwitchNeedsNoSignature) {
    make_bundle(user_apps / "CC Switch.app", test::genuine_switch());
    EXPECT_TRUE(verify_bundle(tools, user_apps / "CC Switch.app", AppKind::Switch));
    EXPECT_TRUE(tools.calls_of("/usr/bin/codesign").empty());
    // A Codex bundle is not a CC Switch bundle, however genuine.
    make_bundle(user_apps / "CC-Switch.app", test::genuine_codex());
    EXPECT_EQ(verify_bundle(tools, user_apps / "CC-Switch.app", AppKind::Switch),
              fail("应用标识不匹配，已停止安装或启动。"));
}

TEST(VerifyHash, OnlyTheExactPinnedDigestPasses) {
    const std::string pinned(64, 'a');
    const std::string refused = "CC Switch 下载校验失败，已停止安装，请重试。";
    EXPECT_TRUE(verify_hash(pinned, pinned));
    EXPECT_EQ(verify_hash(std::string(64, 'A'), pinned), fail(refused));
    EXPECT_EQ(verify_hash(std::string(63, 'a'), pinned), fail(refused));
    EXPECT_EQ(verify_hash(std::string(63, 'a'), std::string(63, 'a')), fail(refused));
    EXPECT_EQ(verify_hash("", pinned), fail(refused));
}

TEST(ApplicationDirs, SystemFolderThenTheUserFolderUnderHome) {
    Environment env;
    env.home = [] { return Result<fs::path>("/Users/ann"); };
    EXPECT_EQ(application_dirs(env),
              (std::vector<fs::path>{"/Applications", "/Users/ann/Applications"}));
    env.home = [] { return Result<fs::path>(fail("无法读取当前用户目录。")); };
    EXPECT_EQ(application_dirs(env), fail("无法读取当前用户目录。"));
}

}  // namespace
}  // namespace nb::platform
