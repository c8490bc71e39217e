#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb::platform {

// The top-level dictionary of a property list: every key, with its value when that value is a
// string and none when it is anything else (a number, an array, a dictionary...).
using PlistEntries = std::map<std::string, std::optional<std::string>, std::less<>>;

// Largest Info.plist read; real ones are a few kilobytes.
inline constexpr std::size_t max_plist_bytes = 1024 * 1024;

// Parses a property list in either of the forms bundles ship: XML ("<plist>") or binary
// ("bplist00"). None when the bytes are neither, are malformed, the top level is not a
// dictionary, a key appears twice, or a string is not valid Unicode. The XML form is read as
// parse_plist_value reads it, so the two accept the same documents.
std::optional<PlistEntries> parse_plist(std::string_view bytes);

// A whole property list as far as the launcher reads one whole (a tool's -plist answer):
// strings, arrays and dictionaries, with every other value (a number, a date, data, a boolean)
// kept as `other`.
struct PlistValue {
    enum class Kind { string, array, dictionary, other };
    Kind kind = Kind::other;
    std::string text;                // a string's text
    std::vector<PlistValue> values;  // an array's items, or a dictionary's values
    std::vector<std::string> keys;   // a dictionary's keys, one per value

    // A dictionary's value for the key, of the kind asked for; none for anything else.
    const PlistValue* member(std::string_view key, Kind kind) const;
};

// Parses the XML form of a property list whole. None when the bytes are not XML, are
// malformed, nest deeper than 64 levels, a dictionary holds a key twice, or a string is not
// valid Unicode.
std::optional<PlistValue> parse_plist_value(std::string_view xml);

// Reads and parses the regular file at path (a symbolic link is not followed), at most
// max_plist_bytes long.
std::optional<PlistEntries> read_plist(const std::filesystem::path& path);

}  // namespace nb::platform
