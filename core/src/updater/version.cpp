#include "updater/version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace nb::updater {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Leading zeros are not allowed in numeric identifiers ("01" is not a number here).
    if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool valid_identifier(std::string_view s) {
    if (s.empty()) return false;
    bool ok = std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
    return ok && (!all_digits(s) || parse_number(s).has_value());
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Equal-length digit strings without leading zeros order like their numbers.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (id.empty() || !std::ranges::all_of(id, [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                }))
                return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    std::string_view pre;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    Version v;
    auto major = parse_number(numbers[0]);
    auto minor = parse_number(numbers[1]);
    auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            if (!valid_identifier(id)) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
    }
    return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release outranks any of its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    auto n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace nb::updater
