#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace nb {

// The value, or null when there is none: how every optional field reaches the page.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// How deep arrays and objects may nest in JSON read from a file or the network: as deep as
// serde_json reads by default, which is what CC Switch and Codex read their files with (they
// refuse a 128th level), and far deeper than any real file (theirs, the policy, the usage answer
// and the update feed nest a few levels). Copying, comparing and writing a parsed value recurse
// once per level, so this bound is what keeps them well inside a thread's stack.
inline constexpr std::size_t max_json_depth = 127;

// True when no array or object in `text` lies more than `limit` levels deep. Counts brackets
// outside strings in one pass, without recursion; text that is not JSON may pass, for the parser
// to refuse.
[[nodiscard]] bool json_depth_within(std::string_view text, std::size_t limit = max_json_depth);

// The text parsed without exceptions: a discarded value when it is not JSON or nests deeper
// than max_json_depth, so that each reader refuses a deep document as it refuses a broken one.
// The callback is nlohmann's parser callback.
[[nodiscard]] nlohmann::json parse_json(
    std::string_view text, const nlohmann::json::parser_callback_t& callback = nullptr);

}  // namespace nb
