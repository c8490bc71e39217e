#include <gtest/gtest.h>

#include "common/fingerprint.hpp"

namespace {

TEST(Fingerprint, IsLowerCaseHexSha256) {
    EXPECT_EQ(nb::fingerprint(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(nb::fingerprint("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(nb::fingerprint("密钥\"\\"),
              "c47889ed8b80a55d3781482cc7d46de962ebe0a42b10bc71ee18412faf989302");
}

}  // namespace
