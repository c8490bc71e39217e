#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nb::test {

// The service's base URL that the tests write into Codex's configuration.
inline constexpr std::string_view base_url = "https://api.nimbara.test/v1";

// Valid TOML 1.0 documents shaped like Codex configuration files, made from a seed so that a
// failure can be reproduced: dotted and quoted keys, inline tables, arrays of tables, multi-line
// strings holding look-alike headers and keys, comments and blank lines everywhere, odd spacing,
// CRLF line ends, a missing final line break, a byte-order mark; and all the shapes in which
// model_provider, model_catalog_json, profile and model_providers (with or without a custom
// entry) can appear, including the ones that must be refused.
std::vector<std::string> generated_toml_corpus(std::uint32_t seed, int count);

// Hand-written documents like the ones found in the wild.
std::vector<std::string> gathered_toml_corpus();

}  // namespace nb::test
