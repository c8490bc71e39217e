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
    const json tool = {{"description", "d"}, {"parameters", "p"}};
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
        {"guardian_v2",
         {{"async_classifier_mode", "conversation"},
          {"async_classifier_conversation_token_limit", 100000},
          {"classifier_instructions", "c"},
          {"review_threshold_basis_points", 65535},
          {"max_tool_call_lag", 2},
          {"reasoning_effort", "low"},
          {"transcript",
           {{"sources", {"user", "tool"}},
            {"include_images", true},
            {"max_message_entry_tokens", 1},
            {"max_tool_entry_tokens", 2},
            {"max_message_transcript_tokens", 3},
            {"max_tool_transcript_tokens", 4},
            {"max_recent_non_user_entries", 0}}},
          {"max_action_tokens", UINT64_MAX},
          {"max_classifier_instruction_tokens", 5},
          {"reuse_parent_compaction", false},
          {"max_parent_compaction_tokens", 6}}},
        {"multi_agent",
         {{"role", {{"root", "r"}, {"subagent", "s"}}},
          {"mode", {{"explicit", "e"}, {"proactive", "p"}, {"hint_text", "h"}}}}},
        {"permissions",
         {{"danger_full_access", "d"},
          {"read_only", "r"},
          {"workspace_write", "w"},
          {"approved_prefixes", "a"},
          {"approved_command_prefix_saved", "s"},
          {"writable_root", "w"},
          {"writable_roots", "w"},
          {"omitted_paths", "o"},
          {"denied_reads", "d"}}},
        {"apps", {{"usage_instructions", "u"}}},
        {"plugins",
         {{"generic", {{"intro", "i"}, {"usage_instructions", "u"}}},
          {"selected",
           {{"intro", "i"},
            {"search_tools", "s"},
            {"skill_namespace", "n"},
            {"apps", "a"},
            {"mcp_servers", "m"},
            {"closing", "c"},
            {"omitted", "o"}}},
          {"recommendations", {{"intro", "i"}}}}},
        {"tools",
         {{"history", {{"namespace_description", "h"}, {"read_item", tool}}},
          {"notes", {{"namespace_description", "n"}, {"write_file", tool}}},
          {"context_management", {{"new_context", tool}, {"get_context_remaining", tool}}},
          {"incremental_tools",
           {{"removed_tools_header", "r"},
            {"removed_namespaces_header", "r"},
            {"namespace_instructions_prefix", "p"},
            {"namespace_instructions_cleared", "c"},
            {"exec_tools_update_hint", "e"},
            {"exec_tools_removed_definitions_header", "e"},
            {"tool_update_hint", "t"}}},
          {"functions_namespace_functions_description_prefixes", {{"fs", "Files: "}}},
          {"description_prefix_budget_bytes", 4096},
          {"indirect_description_prefixes",
           {{"namespaces", {{"fs", "f"}}},
            {"mcp_servers", {{"docs", "d"}}},
            {"builtin_tool_namespaces", {{"web", "w"}}}}},
          {"send_user_message_async", tool},
          {"send_message_to_user_async", tool},
          {"multi_agent", {{"spawn_agent", tool}, {"followup_task", tool}, {"stop_agent", tool}}},
          {"code_mode",
           {{"wait", tool},
            {"exec", tool},
            {"deferred_nested_tools_guidance", "g"},
            {"mcp_typescript_preamble", "p"}}},
          {"mcp_resources", {{"list_mcp_resources", tool}, {"read_mcp_resource", tool}}}}},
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
    // Members of the records that the check once passed over, each of the wrong type.
    const struct {
        const char* name;
        json messages;
    } wrong_members[] = {
        {"an approved-prefixes message as a number", {{"permissions", {{"approved_prefixes", 5}}}}},
        {"a writable-root message as a number", {{"permissions", {{"writable_root", 5}}}}},
        {"a denied-reads message as a number", {{"permissions", {{"denied_reads", 5}}}}},
        {"content filter guidance as a number", {{"content_filter_guidance", 5}}},
        {"plugin messages as text", {{"plugins", "p"}}},
        {"a generic plugin intro as a number", {{"plugins", {{"generic", {{"intro", 5}}}}}}},
        {"a selected-plugins closing as a number", {{"plugins", {{"selected", {{"closing", 5}}}}}}},
        {"a plugin recommendation intro as a number",
         {{"plugins", {{"recommendations", {{"intro", 5}}}}}}},
        {"a review threshold past 16 bits",
         {{"guardian_v2", {{"review_threshold_basis_points", 70000}}}}},
        {"an unknown classifier mode", {{"guardian_v2", {{"async_classifier_mode", "x"}}}}},
        {"negative action tokens", {{"guardian_v2", {{"max_action_tokens", -1}}}}},
        {"a guardian transcript as a number", {{"guardian_v2", {{"transcript", 5}}}}},
        {"an empty guardian reasoning effort", {{"guardian_v2", {{"reasoning_effort", ""}}}}},
        {"parent compaction reuse as text",
         {{"guardian_v2", {{"reuse_parent_compaction", "yes"}}}}},
        {"a transcript source that is not a string",
         {{"guardian_v2", {{"transcript", {{"sources", {5}}}}}}}},
        {"transcript images as text",
         {{"guardian_v2", {{"transcript", {{"include_images", "yes"}}}}}}},
    };
    for (const auto& wrong : wrong_members)
        add(wrong.name, catalog_with_messages(wrong.messages), false);
    add(
        "content filter guidance, and a null one in a second entry",
        [] {
            json c = catalog_with_messages({{"content_filter_guidance", "Offer another way."}});
            c["models"].push_back(codex_model("gpt-5.1"));
            c["models"][1]["model_messages"] = {{"content_filter_guidance", nullptr}};
            return c;
        }(),
        true);
    add("app instructions that are not a string",
        catalog_with_messages({{"apps", {{"usage_instructions", 5}}}}), false);
    add("tool history messages as text", catalog_with_messages({{"tools", {{"history", "h"}}}}),
        false);
    add("a tool description that is not a string",
        catalog_with_messages(
            {{"tools", {{"multi_agent", {{"spawn_agent", {{"description", 5}}}}}}}}),
        false);
    add("a null namespace prefix",
        catalog_with_messages(
            {{"tools", {{"indirect_description_prefixes", {{"namespaces", {{"fs", nullptr}}}}}}}}),
        false);
    add("an agent tool that 0.177.4 reads, as text",
        catalog_with_messages({{"tools", {{"multi_agent", {{"stop_agent", "stop"}}}}}}), false,
        older);
    add("a tool description budget as text",
        catalog_with_messages({{"tools", {{"description_prefix_budget_bytes", "4096"}}}}), false,
        older);

    // Members of the entry that one release reads and the other passes over.
    add("a deferred message tools flag as text", catalog_with("deferred_message_user_tools", "yes"),
        false, older);
    add("a null deferred message tools flag", catalog_with("deferred_message_user_tools", nullptr),
        false, older);
    add("agent tools in code mode as a number", catalog_with("multi_agent_tools_in_code_mode", 1),
        false, older);
    add(
        "both flags of 0.177.4, the tools flag null",
        [] {
            json c = catalog_with("deferred_message_user_tools", true);
            c["models"][0]["multi_agent_tools_in_code_mode"] = nullptr;
            return c;
        }(),
        true);
    add("a web search provider that 0.169.0 does not know",
        catalog_with("web_search_provider", "bing"), false, {"0.177.4"});
    add("the search MCP as web search provider", catalog_with("web_search_provider", "search_mcp"),
        true);
    add("cyber access programs",
        catalog_with("available_access_programs", {{"cyber", {"trusted"}}}), true);
    add("a Daybreak availability Codex does not know",
        catalog_with("available_access_programs",
                     {{"cyber", json::array()}, {"daybreak_availability", "later"}}),
        true);
    add("a null Daybreak availability",
        catalog_with("available_access_programs",
                     {{"cyber", json::array()}, {"daybreak_availability", nullptr}}),
        false, older);
    add("a Daybreak availability as a number",
        catalog_with("available_access_programs",
                     {{"cyber", json::array()}, {"daybreak_availability", 5}}),
        false, older);
    add("an upgrade with a retirement of any kind",
        catalog_with(
            "upgrade",
            {{"model", "gpt-6"}, {"migration_markdown", "m"}, {"retirement_at", {1, "x"}}}),
        true);

    // The guardian's policy: every member, none, review modes Codex does not know; and refused
    // with a mode of the wrong type, a null mode where Codex wants one, or a flag as a number.
    add("a guardian policy with every member",
        catalog_with("guardian", {{"computer_use", "adaptive"},
                                  {"shell", "synchronous"},
                                  {"file_changes", "disabled"},
                                  {"mcp", "adaptive"},
                                  {"network", "disabled"},
                                  {"permissions", "synchronous"},
                                  {"other_tools", "synchronous"},
                                  {"unscored_action", "age_score"},
                                  {"initial_cua_call", true},
                                  {"sandboxed_exec_commands", false}}),
        true);
    add(
        "an empty guardian policy, and null scopes",
        [] {
            json c = catalog_with("guardian", json::object());
            c["models"].push_back(codex_model("gpt-5.1"));
            c["models"][1]["guardian"] = {{"shell", nullptr}, {"initial_cua_call", nullptr}};
            return c;
        }(),
        true);
    add("guardian modes Codex does not know",
        catalog_with("guardian", {{"shell", "later"}, {"unscored_action", "later"}}), true);
    add("a guardian MCP mode as a number", catalog_with("guardian", {{"mcp", 5}}), false);
    add("a null guardian mode for other tools",
        catalog_with("guardian", {{"other_tools", nullptr}}), false);
    add("the first guardian call flag as a number",
        catalog_with("guardian", {{"initial_cua_call", 5}}), false);
    add("a guardian policy as text", catalog_with("guardian", "adaptive"), false);
    add("access programs without cyber", catalog_with("available_access_programs", json::object()),
        false);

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

// A record of a catalog entry, for counting its members: `path` as
// optional_models::codex_catalog_record_members takes it, `at` the JSON pointer to write the record
// at (a list's first element for a list), and `head` the values of its leading members that may
// not be null, in the order Codex declares them. Written as an array (serde reads a record from
// an array of its members in order) of `head` then nulls, 64 values in all, the record is too
// long, and Codex's error gives the number of members its reader knows.
struct CodexRecord {
    std::string path;
    std::string at;
    nlohmann::json head = nlohmann::json::array();
};

inline std::vector<CodexRecord> codex_records() {
    using nlohmann::json;
    std::vector<CodexRecord> records = {
        {"supported_reasoning_levels", "/supported_reasoning_levels/0", {"low", "d"}},
        {"truncation_policy", "", {"tokens", 1}},
        {"service_tiers", "/service_tiers/0", {"a", "b", "c"}},
        {"availability_nux", "", {"m"}},
        {"upgrade", "", {"m", "m"}},
        // Only 0.177.4 reads Daybreak's availability, which may not be null.
        {"available_access_programs", "", {json::array(), "x"}},
        {"guardian", "", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "x", "x"}},
        {"model_messages.token_budget", "", {false, false, 1, "r", "g", "p", 1}},
        {"model_messages.persistent_turn_budget", "", {"i", "d", 1}},
    };
    for (const char* path : {"model_messages",
                             "model_messages.approvals",
                             "model_messages.approvals.granular",
                             "model_messages.collaboration_modes",
                             "model_messages.auto_review",
                             "model_messages.permissions",
                             "model_messages.multi_agent",
                             "model_messages.multi_agent.role",
                             "model_messages.multi_agent.mode",
                             "model_messages.apps",
                             "model_messages.plugins",
                             "model_messages.plugins.generic",
                             "model_messages.plugins.selected",
                             "model_messages.plugins.recommendations",
                             "model_messages.tools",
                             "model_messages.tools.history",
                             "model_messages.tools.notes",
                             "model_messages.tools.context_management",
                             "model_messages.tools.incremental_tools",
                             "model_messages.tools.indirect_description_prefixes",
                             "model_messages.tools.send_user_message_async",
                             "model_messages.tools.multi_agent",
                             "model_messages.tools.code_mode",
                             "model_messages.tools.mcp_resources",
                             "model_messages.guardian_v2",
                             "model_messages.guardian_v2.transcript",
                             "model_messages.confirmation_policies"})
        records.push_back({path, ""});
    for (auto& record : records)
        if (record.at.empty()) {
            record.at = "/" + record.path;
            for (char& c : record.at)
                if (c == '.') c = '/';
        }
    return records;
}

}  // namespace nb::test
