#include "usage/usage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ostream>
#include <string>

#include "net/http.hpp"
#include "support/https_service.hpp"

namespace nb::usage {
namespace {

using nlohmann::json;

constexpr const char* wallet = "钱包余额（未设置总额度）";

struct ParseCase {
    const char* name;
    const char* answer;
    Usage expected;
};

// Test listings and failures name the case instead of dumping the record's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReducesTheAnswer) {
    const auto& c = GetParam();
    EXPECT_EQ(parse(json::parse(c.answer)), c.expected) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(
    Usage, ParseTable,
    ::testing::Values(
        ParseCase{"OnlyIsValid",
                  R"({"isValid":true})",
                  {std::nullopt, std::nullopt, std::nullopt, wallet}},
        ParseCase{"DailySubscriptionBelowQuota",
                  R"({"quota":{"limit":100,"remaining":25},
                      "subscription":{"daily_limit_usd":10,"daily_usage_usd":9}})",
                  {1.0, 10.0, std::nullopt, "日限额"}},
        ParseCase{"TieGoesToTheQuota",
                  R"({"quota":{"limit":100,"remaining":5},
                      "rate_limits":[{"window":"5h","limit":10,"remaining":5}]})",
                  {5.0, 5.0, std::nullopt, "总额度"}},
        ParseCase{"TightestByDollarsNotPercent",
                  R"({"quota":{"limit":1000,"remaining":20},
                      "rate_limits":[{"window":"7d","limit":40,"remaining":30}]})",
                  {20.0, 2.0, std::nullopt, "总额度"}},
        ParseCase{"NegativeRemainingIsZero",
                  R"({"rate_limits":[{"window":"1d","limit":10,"remaining":-3}]})",
                  {0.0, 0.0, std::nullopt, "日限额"}},
        ParseCase{"RemainingAboveLimitIsTheLimit",
                  R"({"rate_limits":[{"window":"7d","limit":10,"remaining":15}]})",
                  {10.0, 100.0, std::nullopt, "周限额"}},
        ParseCase{"UsageOverTheLimit",
                  R"({"subscription":{"weekly_limit_usd":10,"weekly_usage_usd":12,
                                      "monthly_limit_usd":50,"monthly_usage_usd":1}})",
                  {0.0, 0.0, std::nullopt, "周限额"}},
        ParseCase{"MonthlySubscription",
                  R"({"subscription":{"monthly_limit_usd":50,"monthly_usage_usd":10}})",
                  {40.0, 80.0, std::nullopt, "月限额"}},
        ParseCase{"ZeroOrNegativeLimitsAndMissingPartnersAddNothing",
                  R"({"quota":{"limit":0,"remaining":5},
                      "rate_limits":[{"window":"5h","limit":-1,"remaining":1},
                                     {"window":"5h","limit":10}],
                      "subscription":{"daily_limit_usd":10},
                      "balance":7})",
                  {7.0, std::nullopt, std::nullopt, wallet}},
        ParseCase{"WindowLabels",
                  R"({"rate_limits":[{"window":"5H","limit":10,"remaining":9},
                                     {"window":"24h","limit":10,"remaining":8},
                                     {"limit":10,"remaining":7},
                                     {"window":5,"limit":10,"remaining":6},
                                     {"window":"5h","limit":10,"remaining":6.5}]})",
                  {6.0, 60.0, std::nullopt, "当前限额"}},
        ParseCase{"FiveHourLabel",
                  R"({"rate_limits":[{"window":"5h","limit":10,"remaining":2}, "junk"]})",
                  {2.0, 20.0, std::nullopt, "5 小时限额"}},
        ParseCase{
            "NegativeBalance", R"({"balance":-2.5})", {0.0, std::nullopt, std::nullopt, wallet}},
        ParseCase{"BalanceBeforeTopLevelRemaining",
                  R"({"remaining":9,"balance":3})",
                  {3.0, std::nullopt, std::nullopt, wallet}},
        ParseCase{"TopLevelRemaining",
                  R"({"remaining":9,"balance":"3"})",
                  {9.0, std::nullopt, std::nullopt, wallet}},
        ParseCase{"NegativeCost",
                  R"({"usage":{"today":{"actual_cost":-1}}})",
                  {std::nullopt, std::nullopt, 0.0, wallet}},
        ParseCase{"TextCost",
                  R"({"usage":{"today":{"actual_cost":"1.5"}}})",
                  {std::nullopt, std::nullopt, std::nullopt, wallet}},
        ParseCase{"CostAsFraction",
                  R"({"usage":{"today":{"actual_cost":0.75}}})",
                  {std::nullopt, std::nullopt, 0.75, wallet}},
        ParseCase{"IntegersAndFractionsAlike",
                  R"({"quota":{"limit":100.0,"remaining":25},
                      "subscription":{"daily_limit_usd":10,"daily_usage_usd":9.0}})",
                  {1.0, 10.0, std::nullopt, "日限额"}},
        ParseCase{"HugeUnsignedIsANumber",
                  R"({"quota":{"limit":18446744073709551615,"remaining":1}})",
                  {1.0, 1.0 / 18446744073709551615.0 * 100, std::nullopt, "总额度"}},
        ParseCase{"NonNumbersAreAbsent",
                  R"({"quota":{"limit":"100","remaining":1},"balance":null,"remaining":[1]})",
                  {std::nullopt, std::nullopt, std::nullopt, wallet}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(UsageParse, NonFiniteNumbersAreAbsent) {
    // JSON text cannot carry them, but a reduction must not pass one on if it ever gets one.
    json answer = {{"quota", {{"limit", INFINITY}, {"remaining", 1}}}, {"balance", NAN}};
    EXPECT_EQ(parse(answer), (Usage{std::nullopt, std::nullopt, std::nullopt, wallet}));
}

TEST(UsageJson, KeepsFieldOrderAndWritesNulls) {
    EXPECT_EQ(to_json(Usage{1.5, std::nullopt, 0.0, "总额度"}).dump(),
              R"({"remaining_usd":1.5,"remaining_percent":null,"today_usd":0.0,"basis":"总额度"})");
}

class UsageFetch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::global_init(); }
    Result<Usage> get(long total_timeout = total_timeout_seconds) {
        return fetch("sk-test-key-123", service.url("/v1"), total_timeout);
    }
    test::HttpsService service;
};

TEST_F(UsageFetch, SendsTheExactRequestAndReducesTheAnswer) {
    service.reply("/v1/usage", 200,
                  R"({"isValid":true,"quota":{"limit":100,"remaining":40},
                      "usage":{"today":{"actual_cost":2.25}}})");
    auto usage = get();
    ASSERT_TRUE(usage) << usage.error();
    EXPECT_EQ(*usage, (Usage{40.0, 40.0, 2.25, "总额度"}));

    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1/usage?days=1&timezone=Asia%2FShanghai");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-test-key-123");
    EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].header("User-Agent"), "NB-Agent/0.6.2");
}

TEST_F(UsageFetch, BadStatusesAreRefusedAndRedirectsNotFollowed) {
    service.redirect("/v1/usage", 302, service.url("/elsewhere"));
    service.reply("/elsewhere", 200, R"({"isValid":true})");
    EXPECT_EQ(get(), fail("用量暂不可用，请检查 API Key 或网络。"));
    EXPECT_EQ(service.count("/elsewhere"), 0u);

    service.reply("/v1/usage", 404, R"({"isValid":true})");
    EXPECT_EQ(get(), fail("用量暂不可用，请检查 API Key 或网络。"));

    // The status is judged before the body: an oversized error page is still a bad status.
    service.route("/v1/usage", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(std::string(2 << 20, 'e'), "text/plain");
    });
    EXPECT_EQ(get(), fail("用量暂不可用，请检查 API Key 或网络。"));
}

// A valid answer padded with spaces to exactly `size` bytes.
std::string padded_answer(std::size_t size) {
    std::string body = R"({"isValid":true,"balance":12.5})";
    body.append(size - body.size(), ' ');
    return body;
}

TEST_F(UsageFetch, BodyLimitIsOneMebibyte) {
    service.reply("/v1/usage", 200, padded_answer(1048576));
    auto exact = get();
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->remaining_usd, 12.5);

    service.reply("/v1/usage", 200, padded_answer(1048577));
    EXPECT_EQ(get(), fail("用量响应过大。"));
}

TEST_F(UsageFetch, AnswersThatCannotBeUsed) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"<html>busy</html>", "用量格式不兼容。"},
        {"", "用量格式不兼容。"},
        {R"({"isValid":"true","balance":1})", "无法读取此 API Key 的用量。"},
        {R"({"balance":1})", "无法读取此 API Key 的用量。"},
        {R"({"isValid":false})", "无法读取此 API Key 的用量。"},
        {R"([true])", "无法读取此 API Key 的用量。"},
    };
    for (const auto& c : cases) {
        service.reply("/v1/usage", 200, c.body);
        EXPECT_EQ(get(), fail(c.message)) << c.body;
    }
}

TEST_F(UsageFetch, TransportAndReadFailures) {
    const std::string plain = "http://127.0.0.1:" + std::to_string(service.port()) + "/v1";
    EXPECT_EQ(fetch("sk-test-key-123", plain), fail("用量暂不可用，请稍后重试。"));
    EXPECT_EQ(service.requests().size(), 0u);

    service.stall("/v1/usage");
    EXPECT_EQ(get(1), fail("用量暂不可用，请稍后重试。"));

    service.lying_length("/v1/usage", 500, R"({"isValid":true})");
    EXPECT_EQ(get(), fail("无法读取用量。"));
}

}  // namespace
}  // namespace nb::usage
