#include <gtest/gtest.h>

#include <string>

#include "app/key_store.hpp"
#include "support/memory_key_store.hpp"

namespace {

using nb::keys::key_format_ok;
using nb::keys::mask_key;

TEST(KeyFormat, AcceptsOnlyPrintableAsciiOfTwelveTo2048Bytes) {
    struct Case {
        std::string key;
        bool ok;
    };
    const Case cases[] = {
        {std::string(11, 'a'), false},
        {std::string(12, 'a'), true},
        {std::string(2048, 'a'), true},
        {std::string(2049, 'a'), false},
        {"sk-abc def-123456", false},
        {"sk-abc\tdef-123456", false},
        {"sk-abc\x7f"
         "def-123456",
         false},
        {"sk-abcdéf-123456", false},
        {"!\"#$%&'()*+,-./0123456789:;<=>?@AZ[\\]^_`az{|}~", true},
    };
    for (const auto& c : cases) EXPECT_EQ(key_format_ok(c.key), c.ok) << c.key.size();
}

TEST(KeyMask, ShowsFirstThreeAndLastFourOfLongAsciiKeys) {
    EXPECT_EQ(mask_key("sk-123456789"), "sk-••••6789");
    EXPECT_EQ(mask_key(std::string(11, 'a')), "••••••••");
    EXPECT_EQ(mask_key("sk-ключ-1234567"), "••••••••");
    // Looser than the format rule: spaces and over-long ASCII keys keep the short form.
    EXPECT_EQ(mask_key("abc with space xyz1"), "abc••••xyz1");
    EXPECT_EQ(mask_key("abc" + std::string(3000, 'x') + "wxyz"), "abc••••wxyz");
}

TEST(ReadKey, TellsNotFoundFromFailures) {
    nb::test::MemoryKeyStore store;
    EXPECT_EQ(nb::keys::read_key(store).value(), std::nullopt);

    store.put_key("sk-stored-key-1");
    EXPECT_EQ(nb::keys::read_key(store).value(), "sk-stored-key-1");

    store.read_fails = true;
    EXPECT_EQ(nb::keys::read_key(store).error(), "无法读取保存的 API Key，请检查系统凭据管理器。");

    store.read_fails = false;
    store.put_key("sk-\xff\xfe-not-utf8");
    EXPECT_EQ(nb::keys::read_key(store).error(), "无法读取保存的 API Key，请检查系统凭据管理器。");

    store.open_fails = true;
    EXPECT_EQ(nb::keys::read_key(store).error(),
              "无法访问系统密钥存储（Windows 凭据管理器 / macOS 钥匙串）。");
}

}  // namespace
