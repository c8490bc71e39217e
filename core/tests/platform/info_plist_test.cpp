// The launcher's own Info.plist, as a release fills it in: nothing in it may make macOS choose
// a slice other than the Mac's own, and its minimum system is the one the build targets.
#include <gtest/gtest.h>

#include "platform/plist.hpp"

// The build names the filled file and its deployment target; a compilation without them (the
// macOS type-check) gets values that fail the test rather than pass it.
#ifndef NB_TEST_INFO_PLIST
#define NB_TEST_INFO_PLIST ""
#define NB_TEST_DEPLOYMENT_TARGET ""
#endif

namespace nb::platform {
namespace {

TEST(LauncherInfoPlist, RunsNativelyOnEveryMacFromTheDeploymentTarget) {
    const auto entries = read_plist(NB_TEST_INFO_PLIST);
    ASSERT_TRUE(entries) << "the filled Info.plist is not a property list";
    // LSArchitecturePriority with x86_64 first runs a universal app under Rosetta on Apple
    // silicon; LSRequiresNativeExecution takes the user's choice of Rosetta away; a minimum
    // version per architecture can shut one slice out of the Macs the deployment target admits.
    for (const char* key : {"LSArchitecturePriority", "LSRequiresNativeExecution",
                            "LSMinimumSystemVersionByArchitecture"})
        EXPECT_EQ(entries->count(key), 0u) << key;
    const auto minimum = entries->find("LSMinimumSystemVersion");
    ASSERT_NE(minimum, entries->end());
    EXPECT_EQ(minimum->second, std::optional<std::string>(NB_TEST_DEPLOYMENT_TARGET));
    EXPECT_EQ(entries->at("CFBundleExecutable"), "nimbara-ai-assistant");
    EXPECT_EQ(entries->at("CFBundleIdentifier"), "com.nimbara.ai-assistant");
}

// Since macOS 15 a connection to an address on the local network (the proxy on a router or on
// another Mac that System Settings names included) needs the user's permission, and the dialog
// that asks for it shows this purpose; Apple asks every app that reaches the local network to
// carry one.
TEST(LauncherInfoPlist, SaysWhyItReachesTheLocalNetwork) {
    const auto entries = read_plist(NB_TEST_INFO_PLIST);
    ASSERT_TRUE(entries) << "the filled Info.plist is not a property list";
    const auto purpose = entries->find("NSLocalNetworkUsageDescription");
    ASSERT_NE(purpose, entries->end());
    ASSERT_TRUE(purpose->second.has_value()) << "the purpose is not a string";
    EXPECT_NE(purpose->second->find("代理"), std::string::npos) << *purpose->second;
}

}  // namespace
}  // namespace nb::platform
