#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "updater/minisign.hpp"
#include "updater/release_fixture.hpp"

namespace nb::updater {
namespace {

using test::base64;
using test::read_file;
using test::unbase64;

// Edits one line (0-based) of the .minisig file carried in base64.
std::string edit_line(const std::string& sig_b64, int line,
                      const std::function<void(std::string&)>& edit) {
    auto text = unbase64(sig_b64);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    edit(lines.at(line));
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return base64(joined);
}

// Flips one bit inside a base64 line's decoded bytes at `offset`.
void flip_byte(std::string& b64_line, std::size_t offset) {
    auto raw = unbase64(b64_line);
    raw.at(offset) ^= 0x01;
    b64_line = base64(raw);
}

class Minisign : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::SigningKey key{dir / "k"};
    test::SigningKey other{dir / "other"};
    std::filesystem::path file = dir / "release.tar.gz";
    std::string data = std::string("release bytes\n") + std::string(5000, 'x');

    void SetUp() override { test::write_file(file, data); }
    PublicKey ours() const { return *parse_public_key(key.public_key()); }
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesAndAnswersTheTrustedComment) {
    ASSERT_EQ(key.public_key().size(), 152u);
    for (bool legacy : {false, true}) {
        auto sig = key.sign(file, legacy, "nimbara-ai-assistant 0.6.3 linux-x86_64");
        auto ok = verify_signature(data, sig, ours());
        ASSERT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
        EXPECT_EQ(*ok, "nimbara-ai-assistant 0.6.3 linux-x86_64") << "the signed trusted comment";
    }
}

TEST_F(Minisign, RefusesEveryAlteration) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        auto sig = key.sign(file, legacy);
        auto tampered_data = data;
        tampered_data[100] ^= 0x20;
        EXPECT_FALSE(verify_signature(tampered_data, sig, ours()));
        EXPECT_FALSE(verify_signature(data + "!", sig, ours()));
        // The signature itself, past the algorithm and key id.
        EXPECT_FALSE(
            verify_signature(data, edit_line(sig, 1, [](auto& l) { flip_byte(l, 20); }), ours()));
        // The trusted comment, whose global signature then fails.
        EXPECT_FALSE(verify_signature(
            data, edit_line(sig, 2, [](auto& l) { l = "trusted comment: nb release 9.9.9"; }),
            ours()));
        // The global signature.
        EXPECT_FALSE(
            verify_signature(data, edit_line(sig, 3, [](auto& l) { flip_byte(l, 5); }), ours()));
        // The untrusted comment is not signed; changing it is harmless.
        EXPECT_TRUE(verify_signature(
            data, edit_line(sig, 0, [](auto& l) { l = "untrusted comment: anything"; }), ours()));
    }
}

TEST_F(Minisign, RefusesAReleaseSignedByAnotherKey) {
    auto foreign = other.sign(file);
    auto refused = verify_signature(data, foreign, ours());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("another key"), std::string::npos);
    // Even with our key id written over the foreign one, the signature does not hold.
    auto ours_raw = read_file(dir / "k" / "key.pub");
    auto disguised = edit_line(foreign, 1, [&](std::string& line) {
        auto our_line = ours_raw.substr(ours_raw.find('\n') + 1);
        our_line = our_line.substr(0, our_line.find('\n'));
        auto our_bytes = unbase64(our_line);
        auto sig_bytes = unbase64(line);
        std::copy_n(our_bytes.begin() + 2, 8, sig_bytes.begin() + 2);
        line = base64(sig_bytes);
    });
    EXPECT_FALSE(verify_signature(data, disguised, ours()));
}

TEST_F(Minisign, RefusesMalformedKeysAndSignatures) {
    EXPECT_FALSE(parse_public_key("%%%"));
    EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\n")));
    EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\nRWQ=\n")));
    EXPECT_FALSE(parse_public_key(base64("no comment\n" + read_file(dir / "k" / "key.pub"))));
    EXPECT_FALSE(verify_signature(data, "", ours()));
    EXPECT_FALSE(verify_signature(data, "not base64!", ours()));
    EXPECT_FALSE(verify_signature(data, base64("untrusted comment: x\n"), ours()));
}

}  // namespace
}  // namespace nb::updater
