#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb::optional_models {

// The Codex releases whose model-catalog readers the table in codex_catalog.cpp was checked
// against, oldest first: the oldest release the launcher supports and the newest stable one,
// the releases that scripts/codex pins. Codex refuses to start, with any command, when the file
// that `model_catalog_json` names is a catalog it cannot read, and a user may run any release
// from the oldest on; moving a pin means reading that release's reader again and bringing the
// table and this list along.
inline constexpr std::array<std::string_view, 2> codex_catalog_version = {"0.169.0", "0.177.4"};

// Whether every release in codex_catalog_version can read the catalog: an object whose
// `models` is a non-empty array of model entries, each with every member Codex cannot do
// without, of its JSON type, an enumeration member holding one of the values Codex knows, and an
// instruction text (`base_instructions` or `model_messages.instructions_template`). Members that
// Codex knows but can do without are checked for their type only where they are present, the
// records of `model_messages` and the guardian's policy member by member; members Codex does not
// know are not looked at.
// Answers the first fault found, naming the entry and the member, or nothing when Codex can read
// the catalog.
std::optional<std::string> codex_catalog_fault(const nlohmann::json& catalog);

// The members that `release` reads, as the check knows them, of the record that `path` names
// within a catalog entry: member names joined by dots ("model_messages.guardian_v2"), a list
// standing for its elements ("service_tiers"). Nothing when the check knows no such record, or
// the release does not read one of the members on the way. The tests hold these lists to the
// member counts that each release's reader gives.
std::optional<std::vector<std::string_view>> codex_catalog_record_members(std::string_view path,
                                                                          std::string_view release);

}  // namespace nb::optional_models
