// The install and update checks with the real macOS tools: hdiutil, codesign and the Security
// framework, and renamex_np; the architecture check on executables that lipo thinned.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <utility>

#include "fixture.hpp"
#include "nb_build_settings.hpp"
#include "platform/bundle.hpp"
#include "platform/commands.hpp"
#include "platform/install.hpp"
#include "platform/rename.hpp"
#include "updater/platform.hpp"

namespace {

namespace fs = std::filesystem;
using nb::platform::AppKind;
using nb::test::read_file;
using nb::test::write_file;
using nb::test::macos::make_bundle;
using nb::test::macos::shell;
using nb::test::macos::shell_quoted;

const std::string switch_identifier(nb::platform::properties(AppKind::Switch).bundle_identifier);

// An image of the file system `file_system` holding a CC Switch bundle, in `dir`, and an empty
// folder to mount it at: {image, mount point}.
std::pair<fs::path, fs::path> switch_image(const nb::test::TempDir& dir,
                                           const std::string& file_system) {
    const auto content = dir / "content";
    EXPECT_FALSE(make_bundle(content, "CC Switch", switch_identifier).empty());
    const auto image = dir / "image.dmg";
    EXPECT_TRUE(shell("/usr/bin/hdiutil create -quiet -fs " + file_system +
                      " -volname NBTest -srcfolder " + shell_quoted(content) + " " +
                      shell_quoted(image)));
    const auto mount_point = dir / "volume";
    fs::create_directory(mount_point);
    return {image, mount_point};
}

TEST(MacosDiskImage, AttachesFindsTheBundleAndDetaches) {
    nb::test::TempDir dir;
    const auto [image, mount_point] = switch_image(dir, "HFS+");

    const auto& tools = nb::platform::system_commands();
    nb::platform::Mounted mounted(mount_point, tools);
    ASSERT_TRUE(tools.run("/usr/bin/hdiutil",
                          nb::platform::args({"attach", "-readonly", "-nobrowse", "-noautoopen",
                                              "-mountpoint", mount_point, image}),
                          120));
    auto found = nb::platform::find_in_image(mount_point, AppKind::Switch);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->filename(), "CC Switch.app");
    ASSERT_TRUE(mounted.detach());
    EXPECT_TRUE(fs::is_empty(mount_point));
}

// An APFS image lists the container disk macOS synthesizes for its partition beside its own
// disk. Detached by the disk its attach names, the whole image goes: `hdiutil info` no longer
// lists it (detached by its mount point, the image's own disk has been observed in public
// reports to stay attached on some releases).
TEST(MacosDiskImage, AnApfsImageGoesWholeWhenDetachedByItsOwnDisk) {
    nb::test::TempDir dir;
    const auto [image, mount_point] = switch_image(dir, "APFS");

    const auto& tools = nb::platform::system_commands();
    nb::platform::Mounted mounted(mount_point, tools);
    auto answer = tools.run("/usr/bin/hdiutil",
                            nb::platform::args({"attach", "-readonly", "-nobrowse", "-noautoopen",
                                                "-mountpoint", mount_point, image, "-plist"}),
                            120);
    ASSERT_TRUE(answer) << answer.error();
    auto entities = nb::platform::parse_plist_value(*answer);
    ASSERT_TRUE(entities);
    auto device = nb::platform::image_disk(*entities);
    ASSERT_TRUE(device);
    EXPECT_NE(answer->find("EF57347C-0000-11AA-AA11-00306543ECAC"), std::string::npos);
    mounted.attached_as(*device, image);
    ASSERT_TRUE(mounted.detach());
    auto info = tools.run("/usr/bin/hdiutil", nb::platform::args({"info"}), 30);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->find(image.string()), std::string::npos) << *info;
}

// Both architectures through the architecture argument, on real executables thinned by lipo: a
// bundle with one slice is accepted for it and refused for the other, with a message naming the
// one required.
TEST(MacosArchitectureCheck, AcceptsTheRequiredSliceAndRefusesABundleWithout) {
    nb::test::TempDir dir;
    const auto& tools = nb::platform::system_commands();
    struct Case {
        const char* slice;
        nb::Architecture matching;
        nb::Architecture other;
        const char* refusal;
    };
    const Case cases[] = {
        {"x86_64", nb::Architecture::X86_64, nb::Architecture::Arm64,
         "应用不支持当前版本所需的 arm64 架构，请使用匹配的 Mac 版本。"},
        {"arm64", nb::Architecture::Arm64, nb::Architecture::X86_64,
         "应用不支持当前版本所需的 x86_64 架构，请使用匹配的 Mac 版本。"},
    };
    for (const auto& c : cases) {
        const auto bundle = make_bundle(dir / c.slice, "CC Switch", switch_identifier, c.slice);
        ASSERT_FALSE(bundle.empty()) << c.slice;
        auto accepted = nb::platform::verify_bundle(tools, bundle, AppKind::Switch, c.matching);
        EXPECT_TRUE(accepted) << c.slice << ": " << (accepted ? "" : accepted.error());
        auto refused = nb::platform::verify_bundle(tools, bundle, AppKind::Switch, c.other);
        ASSERT_FALSE(refused) << c.slice;
        EXPECT_EQ(refused.error(), c.refusal);
    }
}

TEST(MacosCodeSignature, AcceptsAnIdenticalSignedCopyAndRefusesATamperedOne) {
    nb::test::TempDir dir;
    const std::string identifier(nb::build::identifier);
    const auto current = make_bundle(dir / "current", "Nimbara AI Assistant", identifier);
    ASSERT_FALSE(current.empty());
    ASSERT_TRUE(shell("/usr/bin/codesign --force --sign - " + shell_quoted(current)));
    ASSERT_TRUE(shell("/usr/bin/ditto " + shell_quoted(current) + " " +
                      shell_quoted(dir / "good/Nimbara AI Assistant.app")));
    ASSERT_TRUE(shell("/usr/bin/ditto " + shell_quoted(current) + " " +
                      shell_quoted(dir / "tampered/Nimbara AI Assistant.app")));
    const auto tampered = dir / "tampered/Nimbara AI Assistant.app";
    write_file(tampered / "Contents/Info.plist",
               read_file(tampered / "Contents/Info.plist") + "<!-- changed -->\n");

    EXPECT_TRUE(
        nb::updater::platform::check_candidate(dir / "good/Nimbara AI Assistant.app", current));
    auto refused = nb::updater::platform::check_candidate(tampered, current);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the new bundle does not meet the running bundle's code requirement");
}

TEST(MacosRename, ExclusiveRenameNeverReplacesAndSwapExchangesBoth) {
    nb::test::TempDir dir;
    write_file(dir / "a", "first");
    write_file(dir / "b", "second");

    EXPECT_EQ(nb::platform::rename_exclusive((dir / "a").c_str(), (dir / "b").c_str()), EEXIST);
    EXPECT_EQ(read_file(dir / "b"), "second");
    ASSERT_EQ(nb::platform::rename_exclusive((dir / "a").c_str(), (dir / "c").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "c"), "first");

    ASSERT_EQ(renamex_np((dir / "b").c_str(), (dir / "c").c_str(), RENAME_SWAP), 0);
    EXPECT_EQ(read_file(dir / "b"), "first");
    EXPECT_EQ(read_file(dir / "c"), "second");
}

}  // namespace
