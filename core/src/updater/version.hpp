#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb::updater {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+". Build metadata takes no part in ordering.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
};

// Parses a version; a single leading "v" is accepted because feeds often write "v1.2.3".
std::optional<Version> parse_version(std::string_view text);

// Semantic-version precedence: a pre-release sorts before its release, numeric identifiers
// compare as numbers and before alphanumeric ones, a shorter identifier list sorts first.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace nb::updater
