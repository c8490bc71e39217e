#include "usage/usage.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/json.hpp"
#include "net/http.hpp"

namespace nb::usage {
namespace {

struct Candidate {
    double remaining;
    double limit;
    std::string label;
};

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A number of any JSON form that is finite; anything else counts as absent.
std::optional<double> number(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double x = value->get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    return x;
}

std::optional<double> number_at(const nlohmann::json& object, const char* outer,
                                const char* inner) {
    const nlohmann::json* parent = member(object, outer);
    return parent == nullptr ? std::nullopt : number(member(*parent, inner));
}

// max(x, 0) without a negative zero, so nothing "never negative" prints as -0.
double non_negative(double x) {
    return std::max(x, 0.0) + 0.0;
}

void add(std::vector<Candidate>& list, std::optional<double> limit, std::optional<double> remaining,
         const char* label) {
    if (!limit || !remaining || !(*limit > 0)) return;
    list.push_back({std::min(*limit, non_negative(*remaining)), *limit, label});
}

const char* window_label(const nlohmann::json* window) {
    if (window == nullptr || !window->is_string()) return "当前限额";
    const auto& text = window->get_ref<const std::string&>();
    if (text == "5h") return "5 小时限额";
    if (text == "1d") return "日限额";
    if (text == "7d") return "周限额";
    return "当前限额";
}

}  // namespace

nlohmann::ordered_json to_json(const Usage& usage) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["remaining_usd"] = or_null(usage.remaining_usd);
    out["remaining_percent"] = or_null(usage.remaining_percent);
    out["today_usd"] = or_null(usage.today_usd);
    out["basis"] = usage.basis;
    return out;
}

Usage parse(const nlohmann::json& answer) {
    std::vector<Candidate> candidates;
    add(candidates, number_at(answer, "quota", "limit"), number_at(answer, "quota", "remaining"),
        "总额度");
    if (const nlohmann::json* limits = member(answer, "rate_limits");
        limits != nullptr && limits->is_array()) {
        for (const auto& entry : *limits)
            add(candidates, number(member(entry, "limit")), number(member(entry, "remaining")),
                window_label(member(entry, "window")));
    }
    static constexpr struct {
        const char* limit;
        const char* used;
        const char* label;
    } periods[] = {{"daily_limit_usd", "daily_usage_usd", "日限额"},
                   {"weekly_limit_usd", "weekly_usage_usd", "周限额"},
                   {"monthly_limit_usd", "monthly_usage_usd", "月限额"}};
    for (const auto& period : periods) {
        const auto limit = number_at(answer, "subscription", period.limit);
        const auto used = number_at(answer, "subscription", period.used);
        if (limit && used) add(candidates, limit, *limit - *used, period.label);
    }

    Usage usage;
    if (!candidates.empty()) {
        const Candidate* best = &candidates.front();
        for (const auto& c : candidates)
            if (std::strong_order(c.remaining, best->remaining) < 0) best = &c;  // first wins ties
        usage.remaining_usd = best->remaining;
        usage.remaining_percent = best->remaining / best->limit * 100;
        usage.basis = best->label;
    } else {
        auto wallet = number(member(answer, "balance"));
        if (!wallet) wallet = number(member(answer, "remaining"));
        if (wallet) usage.remaining_usd = non_negative(*wallet);
        usage.basis = "钱包余额（未设置总额度）";
    }
    if (const nlohmann::json* used = member(answer, "usage"); used != nullptr)
        if (auto cost = number_at(*used, "today", "actual_cost"))
            usage.today_usd = non_negative(*cost);
    return usage;
}

Result<Usage> fetch(std::string_view key, std::string_view base_url, long total_timeout) {
    net::Request request;
    request.url = std::string(base_url) + "/usage?days=1&timezone=Asia%2FShanghai";
    request.headers = {{"Authorization", "Bearer " + std::string(key)},
                       {"Cache-Control", "no-cache"}};
    request.connect_timeout_seconds = connect_timeout_seconds;
    request.total_timeout_seconds = total_timeout;
    request.follow_redirects = false;

    // The status is judged before any of the body is read, and the body is read through a cap
    // of one byte more than the limit, so an oversized answer is never read in full.
    auto response =
        net::fetch(request, body_limit, [](long status) { return status >= 200 && status <= 299; });
    if (!response) {
        switch (response.error().kind) {
            case net::ErrorKind::client:
                return fail("无法连接用量服务。");
            case net::ErrorKind::transport:
                return fail("用量暂不可用，请稍后重试。");
            case net::ErrorKind::status:
                return fail("用量暂不可用，请检查 API Key 或网络。");
            case net::ErrorKind::too_large:
                return fail("用量响应过大。");
            case net::ErrorKind::read:
            case net::ErrorKind::aborted:
                return fail("无法读取用量。");
        }
        return fail("无法读取用量。");
    }

    const nlohmann::json answer = nb::parse_json(response->body);
    if (answer.is_discarded()) return fail("用量格式不兼容。");
    const nlohmann::json* valid = member(answer, "isValid");
    if (valid == nullptr || !valid->is_boolean() || !valid->get<bool>())
        return fail("无法读取此 API Key 的用量。");
    return parse(answer);
}

}  // namespace nb::usage
