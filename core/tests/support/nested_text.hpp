#pragma once

#include <cstddef>
#include <string>

// Documents nested to a chosen depth, for the readers' nesting limits.
namespace nb::test {

// `levels` empty JSON arrays, one inside the other.
inline std::string nested_json(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// A TOML value `levels` deep: an empty array in inline tables and arrays, taking turns, so that
// both of a reader's nesting paths are walked.
inline std::string nested_toml(std::size_t levels) {
    std::string value = "[]";
    for (std::size_t i = 1; i < levels; ++i)
        value = i % 2 == 1 ? "{ a = " + value + " }" : "[" + value + "]";
    return value;
}

}  // namespace nb::test
