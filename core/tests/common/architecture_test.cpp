#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "common/architecture.hpp"

namespace nb {
namespace {

// The build's answer agrees with the kernel's name for the machine this test runs on.
TEST(Architecture, RunningArchitectureIsTheMachines) {
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    const std::string name = machine.machine;
    if (name == "x86_64")
        EXPECT_EQ(running_architecture(), Architecture::X86_64);
    else if (name == "aarch64" || name == "arm64")
        EXPECT_EQ(running_architecture(), Architecture::Arm64);
    else
        FAIL() << "a machine the launcher is not built for: " << name;
}

}  // namespace
}  // namespace nb
