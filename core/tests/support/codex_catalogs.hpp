#pragma once

// Model catalogs for the tests of the catalog check: an entry in the form Codex reads, and a
// table of catalogs, each marked with whether every supported Codex release reads it, and, for
// one that some release refuses, which releases read it all the same. The optional_models tests
// hold the check to the marks; the real_codex tests hold each pinned release of the real Codex
// to the same marks, so that the check and Codex are seen to agree.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nb::test {

// A catalog entry with just what Codex cannot do without.
inline nlohmann::json codex_model(const std::string& slug) {
    return {
        {"slug", slug},
        {"display_name", slug},
        {"supported_reasoning_levels", {{{"effort", "medium"}, {"description", "Balanced"}}}},
        {"shell_type", "shell_command"},
        {"visibility", "list"},
        {"supported_in_api", true},
        {"priority", 1},
        {"support_verbosity", false},
        {"truncation_policy", {{"mode", "tokens"}, {"limit", 10000}}},
        {"experimental_supported_tools", nlohmann::json::array()},
        {"base_instructions", "You are a coding agent."},
    };
}

// A catalog of one entry (codex_model) with `change` applied to it: the changed member set,
// or removed when `value` is absent (a discarded JSON value).
inline nlohmann::json catalog_with(const std::string& member, nlohmann::json value) {
    nlohmann::json entry = codex_model("gpt-5.1-codex");
    if (value.is_discarded())
        entry.erase(member);
    else
        entry[member] = std::move(value);
    return {{"models", {entry}}};
}

inline const nlohmann::json removed = nlohmann::json(nlohmann::json::value_t::discarded);

struct CatalogCase {
    std::string name;
    nlohmann::json catalog;
    // Whether every supported release reads it: what the check answers.
    bool codex_reads;
    // For a catalog that some release refuses, the releases that read it nonetheless (a member
    // that only newer releases read, or a rule that newer releases relaxed).
    std::vector<std::string> also_read_by{};
};

// The catalog of one entry (codex_model) with this model_messages.
inline nlohmann::json catalog_with_messages(nlohmann::json messages) {
    return catalog_with("model_messages", std::move(messages));
}

inline std::vector<CatalogCase> codex_catalog_cases() {
    using nlohmann::json;
    std::vector<CatalogCase> cases;
    auto add = [&](std::string name, json catalog, bool reads,
                   std::vector<std::string> also_read_by = {}) {
        cases.push_back({std::move(name), std::move(catalog), reads, std::move(also_read_by)});
    };
    // A member or rule that 0.177.4 brought: 0.169.0 passes over what 0.177.4 refuses.
    const std::vector<std::string> older = {"0.169.0"};
    add("the minimal entry", {{"models", {codex_model("gpt-5.1-codex")}}}, true);
    for (const char* member :
         {"slug", "display_name", "supported_reasoning_levels", "shell_type", "visibility",
          "supported_in_api", "priority", "support_verbosity", "truncation_policy",
          "experimental_supported_tools", "base_instructions"})
        add(std::string("without ") + member, catalog_with(member, removed), false);

    // The instructions: from base_instructions or from the template, which may be empty.
    json template_only = catalog_with("base_instructions", removed);
    template_only["models"][0]["model_messages"] = {{"instructions_template", ""}};
    add("instructions from the template alone", template_only, true);
    json null_template = catalog_with("base_instructions", nullptr);
    null_template["models"][0]["model_messages"] = {{"instructions_template", nullptr}};
    add("a null template and null base instructions", null_template, false);
    add("empty base instructions", catalog_with("base_instructions", ""), true);

    // Types and the values of the enumerations.
    add("an effort Codex does not know",
        catalog_with("supported_reasoning_levels",
                     {{{"effort", "ultra-deep"}, {"description", ""}}}),
        true);
    add("an empty effort",
        catalog_with("supported_reasoning_levels", {{{"effort", ""}, {"description", "x"}}}),
        false);
    add("a level without its description",
        catalog_with("supported_reasoning_levels", {{{"effort", "low"}}}), false);
    add("no reasoning levels", catalog_with("supported_reasoning_levels", json::array()), true);
    add("every shell type", catalog_with("shell_type", "unified_exec"), true);
    add("an unknown shell type", catalog_with("shell_type", "bash"), false);
    add("a visibility in capitals", catalog_with("visibility", "List"), false);
    add("visibility hide", catalog_with("visibility", "hide"), true);
    add("truncation in bytes",
        catalog_with("truncation_policy", {{"mode", "bytes"}, {"limit", -1}}), true);
    add("an unknown truncation mode",
        catalog_with("truncation_policy", {{"mode", "lines"}, {"limit", 10}}), false);
    add("a truncation limit past 64 bits",
        catalog_with("truncation_policy", {{"mode", "bytes"}, {"limit", UINT64_C(1) << 63}}),
        false);
    add("a priority of 1.0", catalog_with("priority", 1.0), false);
    add("a priority past 32 bits", catalog_with("priority", INT64_C(2147483648)), false);
    add("the lowest 32-bit priority", catalog_with("priority", INT64_C(-2147483648)), true);
    add("supported_in_api as text", catalog_with("supported_in_api", "true"), false);
    add("a null display name", catalog_with("display_name", nullptr), false);
    add("a tool that is not a string", catalog_with("experimental_supported_tools", {1}), false);

    // Members Codex can do without: absent, null where it allows, of their type when present.
    add(
        "a null description and context window",
        [] {
            json c = catalog_with("description", nullptr);
            c["models"][0]["context_window"] = nullptr;
            return c;
        }(),
        true);
    add("a context window as text", catalog_with("context_window", "272000"), false);
    add("null input modalities", catalog_with("input_modalities", nullptr), false);
    add("audio input", catalog_with("input_modalities", {"text", "audio"}), true);
    add("an unknown reasoning summary", catalog_with("default_reasoning_summary", "brief"), false);
    add("a service tier without its name", catalog_with("service_tiers", {{{"id", "fast"}}}),
        false);
    add("an upgrade without its notes", catalog_with("upgrade", {{"model", "gpt-6"}}), false);
    add("approval messages as text", catalog_with("model_messages", {{"approvals", "ask"}}), false);
    add("an incomplete token budget",
        catalog_with("model_messages", {{"token_budget", {{"enabled", true}}}}), false);
    add("a complete token budget",
        catalog_with("model_messages", {{"token_budget",
                                         {{"reminder_threshold_tokens", 1000},
                                          {"reminder_message_template", "r"},
                                          {"guidance_message", "g"},
                                          {"auto_compact_fallback_prompt", "p"},
                                          {"auto_compact_fallback_buffer_tokens", 10}}}}),
        true);

    // The time budget of persistent turns, which 0.177.4 reads: absent, complete, or refused
    // there when incomplete or of the wrong type.
    const json budget = {{"instructions", "Finish within the budget."},
                         {"deadline_template", "Deadline: {deadline}"},
                         {"budget_seconds", 60}};
    auto budget_with = [&](const std::string& member, json value) {
        json changed = budget;
        if (value.is_discarded())
            changed.erase(member);
        else
            changed[member] = std::move(value);
        return catalog_with_messages({{"persistent_turn_budget", changed}});
    };
    add("messages without a turn budget",
        catalog_with_messages({{"instructions_template", "You are a coding agent."}}), true);
    add("a complete turn budget", catalog_with_messages({{"persistent_turn_budget", budget}}),
        true);
    add(
        "a turn budget with its refresh interval, and the largest budget",
        [&] {
            json c = budget_with("refresh_interval_seconds", 30);
            c["models"][0]["model_messages"]["persistent_turn_budget"]["budget_seconds"] =
                UINT64_C(4294967295);
            return c;
        }(),
        true);
    add(
        "a null turn budget and a null refresh interval",
        [&] {
            json c = budget_with("refresh_interval_seconds", nullptr);
            c["models"][0]["model_messages"]["token_budget"] = nullptr;
            c["models"].push_back(codex_model("gpt-5.1"));
            c["models"][1]["model_messages"] = {{"persistent_turn_budget", nullptr}};
            return c;
        }(),
        true);
    add("an empty turn budget", catalog_with_messages({{"persistent_turn_budget", json::object()}}),
        false, older);
    add("a turn budget without its instructions", budget_with("instructions", removed), false,
        older);
    add("a turn budget without its deadline", budget_with("deadline_template", removed), false,
        older);
    add("a turn budget with null instructions", budget_with("instructions", nullptr), false, older);
    add("budget seconds as text", budget_with("budget_seconds", "60"), false, older);
    add("negative budget seconds", budget_with("budget_seconds", -60), false, older);
    add("budget seconds past 32 bits", budget_with("budget_seconds", INT64_C(4294967296)), false,
        older);
    add("budget seconds of 60.0", budget_with("budget_seconds", 60.0), false, older);
    add("a negative refresh interval", budget_with("refresh_interval_seconds", -5), false, older);
    add("a turn budget as text", catalog_with_messages({{"persistent_turn_budget", "60s"}}), false,
        older);

    // The other message records, looked into member by member: each with every member set, each
    // null and with null members, and each with one member of the wrong type.
    const json every_record = {
        {"approvals",
         {{"never", "n"},
          {"on_request", "o"},
          {"on_request_auto_review", "a"},
          {"unless_trusted", "u"},
          {"auto_review_suffix", "s"},
          {"request_permissions", "r"},
          {"granular",
           {{"intro", "i"}, {"prompted_categories", "p"}, {"rejected_categories", "r"}}}}},
        {"auto_review",
         {{"policy_template", "t"},
          {"policy", "p"},
          {"node_repl_policy", "n"},
          {"rejection_instructions", "r"},
          {"timeout_instructions", "t"},
          {"deny_threshold_basis_points", 65535}}},
        {"collaboration_modes", {{"default", "d"}, {"plan", "p"}, {"initial", "i"}}},
        {"confirmation_policies", {{"browser_use", "b"}, {"computer_use", "c"}}},
        {"guardian_v2", {{"classifier_instructions", "c"}}},
        {"multi_agent",
         {{"role", {{"root", "r"}, {"subagent", "s"}}},
          {"mode", {{"explicit", "e"}, {"proactive", "p"}, {"hint_text", "h"}}}}},
        {"permissions",
         {{"danger_full_access", "d"}, {"read_only", "r"}, {"workspace_write", "w"}}},
        {"apps", {{"usage_instructions", "u"}}},
        {"tools",
         {{"functions_namespace_functions_description_prefixes", json::object()},
          {"indirect_description_prefixes", json::object()},
          {"mcp_resources", json::object()},
          {"history", json::object()},
          {"send_user_message_async", json::object()},
          {"description_prefix_budget_bytes", 4096}}},
    };
    add("every message record with every member", catalog_with_messages(every_record), true);
    json null_records = json::object();
    json null_members = json::object();
    for (const auto& [record, members] : every_record.items()) {
        null_records[record] = nullptr;
        null_members[record] = json::object();
        for (const auto& [member, value] : members.items())
            null_members[record][member] = value.is_object() && !value.empty() ? value : json();
    }
    add("every message record null", catalog_with_messages(null_records), true);
    add("every message record with null texts", catalog_with_messages(null_members), true);
    add("an approval message that is not a string",
        catalog_with_messages({{"approvals", {{"never", 5}}}}), false);
    add("a granular approval message that is not a string",
        catalog_with_messages({{"approvals", {{"granular", {{"intro", true}}}}}}), false);
    add("granular approval messages as text",
        catalog_with_messages({{"approvals", {{"granular", "all"}}}}), false);
    add("an auto-review policy that is not a string",
        catalog_with_messages({{"auto_review", {{"policy", true}}}}), false);
    add("an auto-review threshold past 16 bits",
        catalog_with_messages({{"auto_review", {{"deny_threshold_basis_points", 65536}}}}), false,
        older);
    add("a collaboration mode that is not a string",
        catalog_with_messages({{"collaboration_modes", {{"plan", json::object()}}}}), false);
    add("an initial collaboration mode that is not a string",
        catalog_with_messages({{"collaboration_modes", {{"initial", 5}}}}), false, older);
    add("a confirmation policy that is not a string",
        catalog_with_messages({{"confirmation_policies", {{"browser_use", json::array()}}}}),
        false);
    add("classifier instructions that are not a string",
        catalog_with_messages({{"guardian_v2", {{"classifier_instructions", json::object()}}}}),
        false);
    add("a multi-agent role that is not a string",
        catalog_with_messages({{"multi_agent", {{"role", {{"root", 5}}}}}}), false);
    add("multi-agent modes as text",
        catalog_with_messages({{"multi_agent", {{"mode", "explicit"}}}}), false);
    add("a permission message that is not a string",
        catalog_with_messages({{"permissions", {{"read_only", false}}}}), false);
    add("app instructions that are not a string",
        catalog_with_messages({{"apps", {{"usage_instructions", 5}}}}), false);
    add("tool history messages as text", catalog_with_messages({{"tools", {{"history", "h"}}}}),
        false);
    add("a tool description budget as text",
        catalog_with_messages({{"tools", {{"description_prefix_budget_bytes", "4096"}}}}), false,
        older);

    add("members Codex does not know", catalog_with("x-nimbara-tier", {{"gold", true}}), true);
    // Other releases of Codex read personality texts here; neither pinned release looks at them.
    add("instructions variables of any kind",
        catalog_with("model_messages", {{"instructions_variables", 5}}), true);

    // The catalog around the entries.
    json second_faulty = {{"models", {codex_model("gpt-5.1"), codex_model("gpt-5.1-mini")}}};
    second_faulty["models"][1].erase("visibility");
    add("a faulty second entry", second_faulty, false);
    add("no models", {{"models", json::array()}}, false);
    add("an entry that is not an object", {{"models", {"gpt-5.1"}}}, false);
    add("other members beside models",
        {{"models", {codex_model("gpt-5.1")}}, {"fetched_at", "2027-01-01T00:00:00Z"}}, true);
    return cases;
}

}  // namespace nb::test
