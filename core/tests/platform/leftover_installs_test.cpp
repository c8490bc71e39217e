// What cut-off installs leave behind, cleared at the next start: the download, the attached
// image and the staged copy, and only the installer's own folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/install_rig.hpp"
#include "platform/leftover_installs.hpp"
#include "support/fault_sim.hpp"

namespace nb::platform {
namespace {

// The names in a folder, sorted; none for a missing folder.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        out.insert(entry.path().filename().string());
    return out;
}

// An `hdiutil info -plist` answer as macOS writes it: the framework's details, then one
// dictionary per attached image with its file, its owner and its device entries (the whole disk
// and its slices, a mounted slice with its mount point). An APFS image lists the container disk
// that macOS synthesizes for its partition as well, a whole disk too, with its volume; nothing
// promises the order of the entries. A release that names a content hint it knows keeps the GUID
// in the unmapped content hint (the name of the container's hint here is made up).
constexpr const char* hdiutil_info = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>framework</key>
	<string>671.40.2</string>
	<key>images</key>
	<array>
		<dict>
			<key>image-path</key>
			<string>/private/var/folders/T/nb-download-aaaaaaaaaa/installer.dmg</string>
			<key>owner-uid</key>
			<integer>501</integer>
			<key>system-entities</key>
			<array>
				<dict>
					<key>content-hint</key>
					<string>Apple_HFS</string>
					<key>dev-entry</key>
					<string>/dev/disk4s1</string>
					<key>mount-point</key>
					<string>/private/var/folders/T/nb-mount-aaaaaaaaaa/volume</string>
				</dict>
				<dict>
					<key>content-hint</key>
					<string>GUID_partition_scheme</string>
					<key>dev-entry</key>
					<string>/dev/disk4</string>
				</dict>
			</array>
			<key>writeable</key>
			<false/>
		</dict>
		<dict>
			<key>image-path</key>
			<string>/private/var/folders/T/nb-download-bbbbbbbbbb/installer.dmg</string>
			<key>system-entities</key>
			<array>
				<dict>
					<key>dev-entry</key>
					<string>/dev/disk5</string>
				</dict>
			</array>
		</dict>
		<dict>
			<key>image-path</key>
			<string>/Users/me/Downloads/Other.dmg</string>
			<key>system-entities</key>
			<array>
				<dict>
					<key>dev-entry</key>
					<string>/dev/disk6</string>
				</dict>
				<dict>
					<key>dev-entry</key>
					<string>/dev/disk6s1</string>
					<key>mount-point</key>
					<string>/Volumes/Other</string>
				</dict>
			</array>
		</dict>
		<dict>
			<key>image-path</key>
			<string>/private/var/folders/T/nb-download-dddddddddd/installer.dmg</string>
			<key>system-entities</key>
			<array>
				<dict>
					<key>content-hint</key>
					<string>EF57347C-0000-11AA-AA11-00306543ECAC</string>
					<key>dev-entry</key>
					<string>/dev/disk8</string>
				</dict>
				<dict>
					<key>content-hint</key>
					<string>41504653-0000-11AA-AA11-00306543ECAC</string>
					<key>dev-entry</key>
					<string>/dev/disk8s1</string>
					<key>mount-point</key>
					<string>/private/var/folders/T/nb-mount-dddddddddd/volume</string>
				</dict>
				<dict>
					<key>content-hint</key>
					<string>GUID_partition_scheme</string>
					<key>dev-entry</key>
					<string>/dev/disk7</string>
				</dict>
				<dict>
					<key>content-hint</key>
					<string>Apple_APFS</string>
					<key>dev-entry</key>
					<string>/dev/disk7s1</string>
				</dict>
			</array>
		</dict>
		<dict>
			<key>image-path</key>
			<string>/private/var/folders/T/nb-download-eeeeeeeeee/installer.dmg</string>
			<key>system-entities</key>
			<array>
				<dict>
					<key>content-hint</key>
					<string>Apple_APFS_Container</string>
					<key>dev-entry</key>
					<string>/dev/disk10</string>
					<key>unmapped-content-hint</key>
					<string>EF57347C-0000-11AA-AA11-00306543ECAC</string>
				</dict>
				<dict>
					<key>content-hint</key>
					<string>GUID_partition_scheme</string>
					<key>dev-entry</key>
					<string>/dev/disk9</string>
					<key>unmapped-content-hint</key>
					<string>GUID_partition_scheme</string>
				</dict>
			</array>
		</dict>
		<dict>
			<key>image-path</key>
			<string>/private/var/folders/T/nb-download-cccccccccc/installer.dmg</string>
			<key>system-entities</key>
			<array>
				<dict>
					<key>dev-entry</key>
					<string>-force</string>
				</dict>
			</array>
		</dict>
	</array>
</dict>
</plist>
)";

// Only the leftovers' images, each by its whole disk: one found by its mount point, one only by
// its file (attached, never mounted: the attach was cut off), never another program's image, and
// never a device entry that is not a device.
TEST(HdiutilInfo, TheLeftoversImagesAreFoundByMountPointOrImageFile) {
    const auto info = parse_plist_value(hdiutil_info);
    ASSERT_TRUE(info);
    const std::string t = "/private/var/folders/T/";
    const struct {
        const char* name;
        std::set<std::string> mount_points;
        std::set<std::string> image_files;
        std::vector<std::string> devices;
    } cases[] = {
        {"mounted at a leftover mount folder",
         {t + "nb-mount-aaaaaaaaaa/volume"},
         {},
         {"/dev/disk4"}},
        {"attached from a leftover download",
         {},
         {t + "nb-download-aaaaaaaaaa/installer.dmg", t + "nb-download-bbbbbbbbbb/installer.dmg"},
         {"/dev/disk4", "/dev/disk5"}},
        {"no leftover of its own", {"/Volumes/Elsewhere"}, {"/tmp/x.dmg"}, {}},
        {"its device entry is not a device", {}, {t + "nb-download-cccccccccc/installer.dmg"}, {}},
        {"an APFS image, by its own disk and not the synthesized container",
         {t + "nb-mount-dddddddddd/volume"},
         {},
         {"/dev/disk7"}},
        {"an APFS image whose container's hint is named, the GUID kept unmapped",
         {},
         {t + "nb-download-eeeeeeeeee/installer.dmg"},
         {"/dev/disk9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attached_images(*info, c.mount_points, c.image_files), c.devices) << c.name;

    // A malformed answer is no answer: nothing is detached on its word.
    for (const char* broken : {"<plist><dict><key>a</key><string>1</string><key>a</key><string>2"
                               "</string></dict></plist>",
                               "<plist><dict><key>images</key><array></dict></plist>", "bplist00"})
        EXPECT_FALSE(parse_plist_value(broken)) << broken;
}

class LeftoverInstalls : public ::testing::Test, protected Rig {
  protected:
    LeftoverInstalls() : Rig(false) {}

    void folder(const fs::path& path) { fs::create_directories(path / "content"); }
};

// Only what the installer could have made goes: its names (the prefix and ten lower-case letters
// and digits), folders of this user that no running install holds locked, never through a link.
TEST_F(LeftoverInstalls, OnlyTheInstallersOwnFoldersGo) {
    test::write_file(temp / "nb-download-abcdefghij/installer.dmg", "image");
    folder(temp / "nb-mount-abcdefgh12/volume");
    test::make_bundle(user_apps / ".nb-install-0123456789/ChatGPT.app", test::genuine_codex());
    // A read-only folder in the copy does not keep its contents.
    fs::permissions(user_apps / ".nb-install-0123456789/ChatGPT.app/Contents",
                    fs::perms::owner_read | fs::perms::owner_exec);
    const std::set<std::string> kept_temp = {
        "nb-download-ABCDEFGHIJ",  // upper case: not a name the installer makes
        "nb-download-abcdefghi",   // nine characters
        "nb-mount-abcdefghijk",    // eleven
        "nb-mount-0123456789",     // a file, not a folder
        "nb-mount-1111111111",     // a link to a folder elsewhere
        "nb-download-2222222222",  // locked: an install at work
        "other-abcdefghij",
    };
    for (const auto& name : {"nb-download-ABCDEFGHIJ", "nb-download-abcdefghi",
                             "nb-mount-abcdefghijk", "nb-download-2222222222", "other-abcdefghij"})
        folder(temp / name);
    test::write_file(temp / "nb-mount-0123456789", "a file");
    folder(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", temp / "nb-mount-1111111111");
    const int lock = ::open((temp / "nb-download-2222222222").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    test::make_bundle(user_apps / "ChatGPT.app", test::genuine_codex());
    folder(user_apps / ".nb-install-short");
    std::set<std::string> kept_apps = {"ChatGPT.app", ".nb-install-short"};
    if (::geteuid() == 0) {
        // Another user's folder, which only root can make here.
        folder(user_apps / ".nb-install-9999999999");
        ASSERT_EQ(::chown((user_apps / ".nb-install-9999999999").c_str(), 65534, 65534), 0);
        kept_apps.insert(".nb-install-9999999999");
    }

    remove_leftover_installs(env);
    ::close(lock);
    EXPECT_EQ(names_in(temp), kept_temp);
    EXPECT_EQ(names_in(user_apps), kept_apps);
    EXPECT_EQ(names_in(tmp / "elsewhere"), (std::set<std::string>{"content"}));
}

// A user Applications folder that is a link is not looked in: nothing the installer made can be
// there, since it never installs through one.
TEST_F(LeftoverInstalls, AUserApplicationsFolderThatIsALinkIsNotLookedIn) {
    folder(tmp / "real-apps/.nb-install-0123456789");
    fs::create_directory_symlink(tmp / "real-apps", user_apps);
    remove_leftover_installs(env);
    EXPECT_EQ(names_in(tmp / "real-apps"), (std::set<std::string>{".nb-install-0123456789"}));
    // With no leftover download or mount folder no tool is started.
    EXPECT_TRUE(tools.calls().empty());
}

// The images attached at leftover mount folders are detached before the folders go; an image
// another program attached, and one at the mount folder of an install at work, stay. The
// temporary directory may be reached through a link of the system's (macOS's /var).
TEST_F(LeftoverInstalls, ImagesAttachedAtLeftoverMountFoldersAreDetached) {
    fs::rename(temp, tmp / "real-tmp");
    fs::create_directory_symlink(tmp / "real-tmp", temp);
    test::write_file(tmp / "image.dmg", "fixture:" + (tmp / "images/codex").string() + "\n");
    const fs::path ours = temp / "nb-mount-abcdefghij/volume";
    const fs::path working = temp / "nb-mount-klmnopqrst/volume";
    const fs::path others = tmp / "Volumes/Other";
    for (const auto& mount_point : {ours, working, others}) {
        fs::create_directories(mount_point);
        ASSERT_TRUE(tools.run("/usr/bin/hdiutil",
                              args({"attach", "-readonly", "-nobrowse", "-noautoopen",
                                    "-mountpoint", mount_point, tmp / "image.dmg"}),
                              120));
    }
    const int lock = ::open(working.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    remove_leftover_installs(env);
    ::close(lock);
    const auto attached = tools.attached();
    EXPECT_EQ(std::set<std::string>(attached.begin(), attached.end()),
              (std::set<std::string>{working.string(), others.string()}));
    EXPECT_EQ(names_in(temp), (std::set<std::string>{"nb-mount-klmnopqrst"}));
}

// A leftover image that is busy for a moment is detached on a further attempt, its disk found
// still its own in hdiutil's list by the leftover's folders.
TEST_F(LeftoverInstalls, ABusyLeftoverImageIsDetachedOnAFurtherAttempt) {
    test::write_file(temp / "nb-download-abcdefghij/installer.dmg",
                     Rig::image_body(tmp / "images/codex"));
    const fs::path mount_point = temp / "nb-mount-abcdefghij/volume";
    fs::create_directories(mount_point);
    ASSERT_TRUE(tools.run("/usr/bin/hdiutil",
                          args({"attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                                mount_point, temp / "nb-download-abcdefghij/installer.dmg"}),
                          120));
    tools.clear_calls();
    bool busy = true;
    tools.set_hook([&](const test::ToolCall& call) -> std::optional<Result<std::string>> {
        if (call.args[0] != "detach" || !std::exchange(busy, false)) return std::nullopt;
        return Result<std::string>(fail("macOS 组件执行失败（退出码 16）。"));
    });

    remove_leftover_installs(env);
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : tools.calls_of("/usr/bin/hdiutil")) calls.push_back(call.args);
    const std::vector<std::string> info = {"info", "-plist"};
    const std::vector<std::string> detach = {"detach", "/dev/disk4"};
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{info, detach, info, detach}));
    EXPECT_TRUE(tools.attached().empty());
    EXPECT_TRUE(names_in(temp).empty());
}

#if defined(__linux__)
// The crash test forks after installs of its own have run in this process (each check ends with
// the next launch's install). On Linux every download first asks GIO's default proxy resolver,
// here libproxy's, which answers on a worker thread of GLib's; a forked child has none of its
// parent's threads, so its lookup would wait forever. GIO's own fallback resolver answers on the
// caller's thread and names a direct connection for every URL, as libproxy does with no proxy
// set. This program tests installs, not proxies, so all of it uses that one; it is chosen before
// main, so before any test can have made the default resolver.
[[maybe_unused]] const bool direct_proxy_resolver =
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1) == 0;
#endif

// The installer killed at each of its steps, as by a crash or a forced quit: before each tool
// it runs and at each phase it reports (the download folder made, the image partly or wholly
// saved, attached, copied, verified, marked, moved into place). After every kill the next start
// leaves no download, no attached image and no staged copy, and the next launch installs.
TEST(InstallCrash, TheNextStartClearsWhatAKilledInstallLeftAndTheNextLaunchInstalls) {
    Rig rig;
    rig.tools.keep_attachments_in(rig.tmp / "attached-images");
    rig.tools.set_hook([](const test::ToolCall&) -> std::optional<Result<std::string>> {
        (void)test::fault_here();
        return std::nullopt;
    });
    const ProgressSink emit = [](const Progress&) { (void)test::fault_here(); };
    int attached = 0;
    int staged = 0;
    int downloaded = 0;
    int installed = 0;

    const long points = test::kill_at_each_point(
        [&] {
            fs::remove_all(rig.user_apps);
            for (const auto& name : names_in(rig.temp)) fs::remove_all(rig.temp / name);
            fs::remove(rig.tmp / "attached-images");
        },
        [&] { return install_image(AppKind::Desktop, rig.env, emit).has_value(); },
        [&](long) {
            if (!rig.tools.attached().empty()) ++attached;
            for (const auto& name : names_in(rig.user_apps)) {
                if (name.starts_with(staging_prefix)) ++staged;
                if (name == "ChatGPT.app") ++installed;
            }
            for (const auto& name : names_in(rig.temp))
                if (name.starts_with(download_prefix)) ++downloaded;

            remove_leftover_installs(rig.env);  // the next start
            EXPECT_TRUE(rig.tools.attached().empty()) << "an image stays attached";
            rig.expect_clean();
            EXPECT_TRUE(install_image(AppKind::Desktop, rig.env, emit));  // the next launch
            EXPECT_TRUE(fs::exists(rig.user_apps / "ChatGPT.app/Contents/Info.plist"));
            EXPECT_TRUE(rig.tools.attached().empty());
            rig.expect_clean();
        });
    std::cout << "kill points exercised: " << points << " (" << downloaded << " with a download, "
              << attached << " with the image attached, " << staged << " with a staged copy, "
              << installed << " after the move into place)\n";
    EXPECT_GE(points, 10);
    // The kills fell where each kind of leftover was there to clear.
    EXPECT_GT(attached, 0);
    EXPECT_GT(staged, 0);
    EXPECT_GT(downloaded, 0);
    EXPECT_GT(installed, 0);
}

}  // namespace
}  // namespace nb::platform
