#include "optional_models/codex_catalog.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace nb::optional_models {
namespace {
// Its own namespace, so that the short names of the table hide nothing of the module's other
// files when they are compiled as one.
namespace codex_form {

// What Codex's catalog reader (the ModelInfo record of openai/codex
// codex-rs/protocol/src/openai_models.rs, deserialised by serde_json) accepts, written as data.
// It follows every release in codex_catalog_version at once, as their binaries read catalogs:
// each rule below was tried against each of them, member by member. Where the releases differ,
// the table takes the stricter rule, so that every supported release reads what it accepts: a
// member that only a newer release reads is checked as that release reads it (an older one
// passes over it), and a rule that a newer release relaxed stays as the older one has it. A
// member that only one of the releases reads is marked with that release: the check does not
// look at the mark, but the tests count each record's members per release against the count
// that release's reader gives, so that a member a new release brings is seen.
//
// A member is required (present and not null), defaulted (may be absent, but a null is refused:
// serde fills in a default only for a missing member) or optional (absent or null). Integers
// must be JSON integers in range: serde refuses 1.0 where it wants an integer, and a negative
// number where it wants an unsigned one.
//
// serde also reads a record from an array of its members in their declared order; the table
// takes records as objects only, the form catalogs are written in.

enum class Kind {
    text,
    effort,
    boolean,
    int32,
    int64,
    uint16,
    uint32,
    uint64,
    choice,
    list,
    record,
    text_map,
    any
};
enum class Need { required, defaulted, optional };

struct Shape;

struct Member {
    std::string_view name;
    Need need;
    const Shape* shape;
    std::string_view only_in{};  // the one release that reads it, when the others do not
};

struct Shape {
    Kind kind;
    std::span<const std::string_view> choices{};  // choice: the values Codex knows
    const Shape* element = nullptr;               // list: the shape of every element
    std::span<const Member> members{};            // record: the members Codex knows
};

constexpr Shape text{Kind::text};
// Codex reads a reasoning effort as any non-empty string (values it does not know are kept as
// the model's own).
constexpr Shape effort{Kind::effort};
constexpr Shape boolean{Kind::boolean};
constexpr Shape int32{Kind::int32};
constexpr Shape int64{Kind::int64};
constexpr Shape uint16{Kind::uint16};
constexpr Shape uint32{Kind::uint32};
constexpr Shape uint64{Kind::uint64};
// An object whose every member, of any name, is a string (not null).
constexpr Shape text_map{Kind::text_map};
// Any JSON value: Codex reads the member but takes whatever it holds.
constexpr Shape any{Kind::any};

constexpr std::array<std::string_view, 5> shell_types = {"default", "local", "shell_command",
                                                         "unified_exec", "disabled"};
constexpr std::array<std::string_view, 3> visibilities = {"list", "hide", "none"};
constexpr std::array<std::string_view, 2> truncation_modes = {"bytes", "tokens"};
constexpr std::array<std::string_view, 4> summaries = {"auto", "concise", "detailed", "none"};
constexpr std::array<std::string_view, 3> verbosities = {"low", "medium", "high"};
constexpr std::array<std::string_view, 1> patch_tools = {"freeform"};
constexpr std::array<std::string_view, 2> web_search_tools = {"text", "text_and_image"};
constexpr std::array<std::string_view, 2> web_search_providers = {"standalone", "search_mcp"};
constexpr std::array<std::string_view, 3> modalities = {"text", "image", "audio"};
constexpr std::array<std::string_view, 2> classifier_modes = {"snapshot", "conversation"};

constexpr Shape shell_type{Kind::choice, shell_types};
constexpr Shape visibility{Kind::choice, visibilities};
constexpr Shape truncation_mode{Kind::choice, truncation_modes};
constexpr Shape summary{Kind::choice, summaries};
constexpr Shape verbosity{Kind::choice, verbosities};
constexpr Shape patch_tool{Kind::choice, patch_tools};
constexpr Shape web_search_tool{Kind::choice, web_search_tools};
// 0.169.0 also reads a provider as an object with one of these as its one member; 0.177.4 does
// not look at it. The table takes the string alone.
constexpr Shape web_search_provider{Kind::choice, web_search_providers};
constexpr Shape modality{Kind::choice, modalities};
constexpr Shape classifier_mode{Kind::choice, classifier_modes};

constexpr std::array reasoning_level_members = {
    Member{"effort", Need::required, &effort},
    Member{"description", Need::required, &text},
};
constexpr Shape reasoning_level{Kind::record, {}, nullptr, reasoning_level_members};

constexpr std::array truncation_members = {
    Member{"mode", Need::required, &truncation_mode},
    Member{"limit", Need::required, &int64},
};
constexpr Shape truncation{Kind::record, {}, nullptr, truncation_members};

constexpr std::array service_tier_members = {
    Member{"id", Need::required, &text},
    Member{"name", Need::required, &text},
    Member{"description", Need::required, &text},
};
constexpr Shape service_tier{Kind::record, {}, nullptr, service_tier_members};

constexpr std::array availability_nux_members = {Member{"message", Need::required, &text}};
constexpr Shape availability_nux{Kind::record, {}, nullptr, availability_nux_members};

constexpr std::array upgrade_members = {
    Member{"model", Need::required, &text},
    Member{"migration_markdown", Need::required, &text},
    Member{"retirement_at", Need::optional, &any},
};
constexpr Shape upgrade{Kind::record, {}, nullptr, upgrade_members};

constexpr std::array token_budget_members = {
    Member{"enabled", Need::defaulted, &boolean},
    Member{"use_history_notes_extension", Need::defaulted, &boolean},
    Member{"reminder_threshold_tokens", Need::required, &int64},
    Member{"reminder_message_template", Need::required, &text},
    Member{"guidance_message", Need::required, &text},
    Member{"auto_compact_fallback_prompt", Need::required, &text},
    Member{"auto_compact_fallback_buffer_tokens", Need::required, &int64},
};
constexpr Shape token_budget{Kind::record, {}, nullptr, token_budget_members};

// The message records of model_messages. Each of their texts may be absent or null.
constexpr std::array granular_approval_members = {
    Member{"intro", Need::optional, &text},
    Member{"prompted_categories", Need::optional, &text},
    Member{"rejected_categories", Need::optional, &text},
};
constexpr Shape granular_approval{Kind::record, {}, nullptr, granular_approval_members};

constexpr std::array approval_members = {
    Member{"never", Need::optional, &text},
    Member{"on_request", Need::optional, &text},
    Member{"on_request_auto_review", Need::optional, &text},
    Member{"unless_trusted", Need::optional, &text},
    Member{"auto_review_suffix", Need::optional, &text},
    Member{"request_permissions", Need::optional, &text},
    Member{"granular", Need::optional, &granular_approval},
};
constexpr Shape approvals{Kind::record, {}, nullptr, approval_members};

constexpr std::array auto_review_members = {
    Member{"policy_template", Need::optional, &text},
    Member{"policy", Need::optional, &text},
    Member{"node_repl_policy", Need::optional, &text},
    Member{"rejection_instructions", Need::optional, &text},
    Member{"timeout_instructions", Need::optional, &text},
    Member{"deny_threshold_basis_points", Need::optional, &uint16, "0.177.4"},
};
constexpr Shape auto_review{Kind::record, {}, nullptr, auto_review_members};

constexpr std::array collaboration_mode_members = {
    Member{"default", Need::optional, &text},
    Member{"plan", Need::optional, &text},
    Member{"initial", Need::optional, &text, "0.177.4"},
};
constexpr Shape collaboration_modes{Kind::record, {}, nullptr, collaboration_mode_members};

constexpr std::array confirmation_policy_members = {
    Member{"browser_use", Need::optional, &text},
    Member{"computer_use", Need::optional, &text},
};
constexpr Shape confirmation_policies{Kind::record, {}, nullptr, confirmation_policy_members};

constexpr Shape texts{Kind::list, {}, &text};

// Which parts of the conversation the guardian's classifier sees, and how much of each.
constexpr std::array guardian_transcript_members = {
    Member{"sources", Need::optional, &texts},
    Member{"include_images", Need::optional, &boolean},
    Member{"max_message_entry_tokens", Need::optional, &uint64},
    Member{"max_tool_entry_tokens", Need::optional, &uint64},
    Member{"max_message_transcript_tokens", Need::optional, &uint64},
    Member{"max_tool_transcript_tokens", Need::optional, &uint64},
    Member{"max_recent_non_user_entries", Need::optional, &uint64},
};
constexpr Shape guardian_transcript{Kind::record, {}, nullptr, guardian_transcript_members};

// Its counts are sizes (usize), read here as unsigned 64-bit integers, as on the Macs the
// launcher runs on.
constexpr std::array guardian_v2_members = {
    Member{"async_classifier_mode", Need::optional, &classifier_mode},
    Member{"async_classifier_conversation_token_limit", Need::optional, &uint64},
    Member{"classifier_instructions", Need::optional, &text},
    Member{"review_threshold_basis_points", Need::optional, &uint16},
    Member{"max_tool_call_lag", Need::optional, &uint64},
    Member{"reasoning_effort", Need::optional, &effort},
    Member{"transcript", Need::optional, &guardian_transcript},
    Member{"max_action_tokens", Need::optional, &uint64},
    Member{"max_classifier_instruction_tokens", Need::optional, &uint64},
    Member{"reuse_parent_compaction", Need::optional, &boolean},
    Member{"max_parent_compaction_tokens", Need::optional, &uint64},
};
constexpr Shape guardian_v2{Kind::record, {}, nullptr, guardian_v2_members};

constexpr std::array multi_agent_role_members = {
    Member{"root", Need::optional, &text},
    Member{"subagent", Need::optional, &text},
};
constexpr Shape multi_agent_role{Kind::record, {}, nullptr, multi_agent_role_members};
constexpr std::array multi_agent_mode_members = {
    Member{"explicit", Need::optional, &text},
    Member{"proactive", Need::optional, &text},
    Member{"hint_text", Need::optional, &text},
};
constexpr Shape multi_agent_mode{Kind::record, {}, nullptr, multi_agent_mode_members};
constexpr std::array multi_agent_members = {
    Member{"role", Need::optional, &multi_agent_role},
    Member{"mode", Need::optional, &multi_agent_mode},
};
constexpr Shape multi_agent{Kind::record, {}, nullptr, multi_agent_members};

constexpr std::array permission_members = {
    Member{"danger_full_access", Need::optional, &text},
    Member{"workspace_write", Need::optional, &text},
    Member{"read_only", Need::optional, &text},
    Member{"approved_prefixes", Need::optional, &text},
    Member{"approved_command_prefix_saved", Need::optional, &text},
    Member{"writable_root", Need::optional, &text},
    Member{"writable_roots", Need::optional, &text},
    Member{"omitted_paths", Need::optional, &text},
    Member{"denied_reads", Need::optional, &text},
};
constexpr Shape permissions{Kind::record, {}, nullptr, permission_members};

constexpr std::array apps_members = {Member{"usage_instructions", Need::optional, &text}};
constexpr Shape apps{Kind::record, {}, nullptr, apps_members};

// What the model is told about plugins: in general, about the ones the user picked, and about
// recommending one.
constexpr std::array generic_plugin_members = {
    Member{"intro", Need::optional, &text},
    Member{"usage_instructions", Need::optional, &text},
};
constexpr Shape generic_plugins{Kind::record, {}, nullptr, generic_plugin_members};
constexpr std::array selected_plugin_members = {
    Member{"intro", Need::optional, &text},           Member{"search_tools", Need::optional, &text},
    Member{"skill_namespace", Need::optional, &text}, Member{"apps", Need::optional, &text},
    Member{"mcp_servers", Need::optional, &text},     Member{"closing", Need::optional, &text},
    Member{"omitted", Need::optional, &text},
};
constexpr Shape selected_plugins{Kind::record, {}, nullptr, selected_plugin_members};
constexpr std::array plugin_recommendation_members = {Member{"intro", Need::optional, &text}};
constexpr Shape plugin_recommendations{Kind::record, {}, nullptr, plugin_recommendation_members};
constexpr std::array plugin_members = {
    Member{"generic", Need::optional, &generic_plugins},
    Member{"selected", Need::optional, &selected_plugins},
    Member{"recommendations", Need::optional, &plugin_recommendations},
};
constexpr Shape plugins{Kind::record, {}, nullptr, plugin_members};

// The tools' texts: each tool's description and parameters, grouped by the tools' families.
constexpr std::array tool_message_members = {
    Member{"description", Need::optional, &text},
    Member{"parameters", Need::optional, &text},
};
constexpr Shape tool_message{Kind::record, {}, nullptr, tool_message_members};

constexpr std::array history_tool_members = {
    Member{"namespace_description", Need::optional, &text},
    Member{"search_contents", Need::optional, &tool_message},
    Member{"list_windows", Need::optional, &tool_message},
    Member{"list_items", Need::optional, &tool_message},
    Member{"read_item", Need::optional, &tool_message},
};
constexpr Shape history_tools{Kind::record, {}, nullptr, history_tool_members};

constexpr std::array notes_tool_members = {
    Member{"namespace_description", Need::optional, &text},
    Member{"list_files_by_prefix", Need::optional, &tool_message},
    Member{"read_file", Need::optional, &tool_message},
    Member{"search_contents", Need::optional, &tool_message},
    Member{"append_to_file", Need::optional, &tool_message},
    Member{"write_file", Need::optional, &tool_message},
};
constexpr Shape notes_tools{Kind::record, {}, nullptr, notes_tool_members};

constexpr std::array context_tool_members = {
    Member{"new_context", Need::optional, &tool_message},
    Member{"get_context_remaining", Need::optional, &tool_message},
};
constexpr Shape context_tools{Kind::record, {}, nullptr, context_tool_members};

constexpr std::array incremental_tool_members = {
    Member{"removed_tools_header", Need::optional, &text},
    Member{"removed_namespaces_header", Need::optional, &text},
    Member{"namespace_instructions_prefix", Need::optional, &text},
    Member{"namespace_instructions_cleared", Need::optional, &text},
    Member{"exec_tools_update_hint", Need::optional, &text},
    Member{"exec_tools_removed_definitions_header", Need::optional, &text},
    Member{"tool_update_hint", Need::optional, &text},
};
constexpr Shape incremental_tools{Kind::record, {}, nullptr, incremental_tool_members};

constexpr std::array indirect_prefix_members = {
    Member{"namespaces", Need::optional, &text_map},
    Member{"mcp_servers", Need::optional, &text_map},
    Member{"builtin_tool_namespaces", Need::optional, &text_map, "0.177.4"},
};
constexpr Shape indirect_prefixes{Kind::record, {}, nullptr, indirect_prefix_members};

constexpr std::array multi_agent_tool_members = {
    Member{"spawn_agent", Need::optional, &tool_message},
    Member{"send_message", Need::optional, &tool_message},
    Member{"wait_agent", Need::optional, &tool_message},
    Member{"interrupt_agent", Need::optional, &tool_message},
    Member{"list_agents", Need::optional, &tool_message},
    Member{"create_channel", Need::optional, &tool_message},
    Member{"get_channels", Need::optional, &tool_message},
    Member{"search_posts", Need::optional, &tool_message},
    Member{"read_post", Need::optional, &tool_message},
    Member{"unsubscribe", Need::optional, &tool_message},
    Member{"post", Need::optional, &tool_message},
    Member{"subscribe", Need::optional, &tool_message},
    Member{"list_threads", Need::optional, &tool_message},
    Member{"read_thread", Need::optional, &tool_message},
    Member{"followup_task", Need::optional, &tool_message},
    Member{"stop_agent", Need::optional, &tool_message, "0.177.4"},
};
constexpr Shape multi_agent_tools{Kind::record, {}, nullptr, multi_agent_tool_members};

constexpr std::array code_mode_tool_members = {
    Member{"wait", Need::optional, &tool_message},
    Member{"exec", Need::optional, &tool_message},
    Member{"deferred_nested_tools_guidance", Need::optional, &text},
    Member{"mcp_typescript_preamble", Need::optional, &text},
};
constexpr Shape code_mode_tools{Kind::record, {}, nullptr, code_mode_tool_members};

constexpr std::array mcp_resource_tool_members = {
    Member{"list_mcp_resources", Need::optional, &tool_message},
    Member{"list_mcp_resource_templates", Need::optional, &tool_message},
    Member{"read_mcp_resource", Need::optional, &tool_message},
};
constexpr Shape mcp_resource_tools{Kind::record, {}, nullptr, mcp_resource_tool_members};

constexpr std::array tool_members = {
    Member{"history", Need::optional, &history_tools},
    Member{"notes", Need::optional, &notes_tools},
    Member{"context_management", Need::optional, &context_tools},
    Member{"incremental_tools", Need::optional, &incremental_tools},
    Member{"functions_namespace_functions_description_prefixes", Need::optional, &text_map},
    Member{"description_prefix_budget_bytes", Need::optional, &uint64, "0.177.4"},
    Member{"indirect_description_prefixes", Need::optional, &indirect_prefixes},
    Member{"send_user_message_async", Need::optional, &tool_message},
    Member{"send_message_to_user_async", Need::optional, &tool_message, "0.177.4"},
    Member{"multi_agent", Need::optional, &multi_agent_tools},
    Member{"code_mode", Need::optional, &code_mode_tools},
    Member{"mcp_resources", Need::optional, &mcp_resource_tools},
};
constexpr Shape tools{Kind::record, {}, nullptr, tool_members};

// A time budget for the turns of a persistent session.
constexpr std::array persistent_turn_budget_members = {
    Member{"instructions", Need::required, &text},
    Member{"deadline_template", Need::required, &text},
    Member{"budget_seconds", Need::required, &uint32},
    Member{"refresh_interval_seconds", Need::optional, &uint32},
};
constexpr Shape persistent_turn_budget{Kind::record, {}, nullptr, persistent_turn_budget_members};

constexpr std::array model_messages_members = {
    Member{"instructions_template", Need::optional, &text},
    Member{"persistent_instructions", Need::optional, &text},
    Member{"content_filter_guidance", Need::optional, &text},
    Member{"approvals", Need::optional, &approvals},
    Member{"collaboration_modes", Need::optional, &collaboration_modes},
    Member{"auto_review", Need::optional, &auto_review},
    Member{"permissions", Need::optional, &permissions},
    Member{"multi_agent", Need::optional, &multi_agent},
    Member{"apps", Need::optional, &apps},
    Member{"plugins", Need::optional, &plugins},
    Member{"tools", Need::optional, &tools},
    Member{"guardian_v2", Need::optional, &guardian_v2},
    Member{"confirmation_policies", Need::optional, &confirmation_policies},
    Member{"token_budget", Need::optional, &token_budget},
    Member{"persistent_turn_budget", Need::optional, &persistent_turn_budget, "0.177.4"},
};
constexpr Shape model_messages{Kind::record, {}, nullptr, model_messages_members};

// Daybreak's availability: Codex reads a value it does not know as the default.
constexpr std::array access_program_members = {
    Member{"cyber", Need::required, &texts},
    Member{"daybreak_availability", Need::defaulted, &text, "0.177.4"},
};
constexpr Shape access_programs{Kind::record, {}, nullptr, access_program_members};
constexpr Shape reasoning_levels{Kind::list, {}, &reasoning_level};
constexpr Shape service_tiers{Kind::list, {}, &service_tier};
constexpr Shape input_modalities{Kind::list, {}, &modality};

// Which actions the guardian reviews, scope by scope. A review mode is read as a string (one
// Codex does not know counts as its own kind of review); Codex also reads it as an object with
// the mode as its one member, which the table does not take.
constexpr std::array guardian_members = {
    Member{"computer_use", Need::optional, &text},
    Member{"shell", Need::optional, &text},
    Member{"file_changes", Need::optional, &text},
    Member{"mcp", Need::optional, &text},
    Member{"network", Need::optional, &text},
    Member{"permissions", Need::optional, &text},
    Member{"other_tools", Need::defaulted, &text},
    Member{"unscored_action", Need::defaulted, &text},
    Member{"initial_cua_call", Need::optional, &boolean},
    Member{"sandboxed_exec_commands", Need::optional, &boolean},
};
constexpr Shape guardian{Kind::record, {}, nullptr, guardian_members};

// One entry of `models`.
constexpr std::array model_members = {
    // What Codex cannot do without.
    Member{"slug", Need::required, &text},
    Member{"display_name", Need::required, &text},
    Member{"supported_reasoning_levels", Need::required, &reasoning_levels},
    Member{"shell_type", Need::required, &shell_type},
    Member{"visibility", Need::required, &visibility},
    Member{"supported_in_api", Need::required, &boolean},
    Member{"priority", Need::required, &int32},
    Member{"support_verbosity", Need::required, &boolean},
    Member{"truncation_policy", Need::required, &truncation},
    Member{"experimental_supported_tools", Need::required, &texts},
    // What it can do without but reads when it is there. The instructions: at least one of
    // base_instructions and model_messages.instructions_template (checked apart).
    Member{"base_instructions", Need::optional, &text},
    Member{"model_messages", Need::optional, &model_messages},
    Member{"description", Need::optional, &text},
    Member{"default_reasoning_level", Need::optional, &effort},
    Member{"availability_nux", Need::optional, &availability_nux},
    Member{"upgrade", Need::optional, &upgrade},
    Member{"default_verbosity", Need::optional, &verbosity},
    Member{"apply_patch_tool_type", Need::optional, &patch_tool},
    Member{"context_window", Need::optional, &int64},
    Member{"max_context_window", Need::optional, &int64},
    Member{"auto_compact_token_limit", Need::optional, &int64},
    Member{"comp_hash", Need::optional, &text},
    Member{"default_service_tier", Need::optional, &text},
    Member{"model_specialty", Need::optional, &text},
    Member{"auto_review_model_override", Need::optional, &text},
    // Read as a string; a value Codex does not know counts as none.
    Member{"tool_mode", Need::optional, &text},
    Member{"multi_agent_version", Need::optional, &text},
    Member{"multi_agent_reasoning_effort", Need::optional, &effort},
    Member{"guardian", Need::optional, &guardian},
    Member{"additional_speed_tiers", Need::defaulted, &texts},
    Member{"service_tiers", Need::defaulted, &service_tiers},
    Member{"default_reasoning_summary", Need::defaulted, &summary},
    Member{"web_search_tool_type", Need::defaulted, &web_search_tool},
    Member{"effective_context_window_percent", Need::defaulted, &int64},
    Member{"input_modalities", Need::defaulted, &input_modalities},
    Member{"include_skills_usage_instructions", Need::defaulted, &boolean},
    Member{"include_plugin_usage_instructions", Need::defaulted, &boolean},
    Member{"include_apps_usage_instructions", Need::defaulted, &boolean},
    Member{"supports_reasoning_summary_parameter", Need::defaulted, &boolean},
    Member{"supports_image_detail_original", Need::defaulted, &boolean},
    Member{"supports_search_tool", Need::defaulted, &boolean},
    Member{"supports_experimental_context", Need::defaulted, &boolean},
    Member{"supports_reasoning_effort_updates", Need::defaulted, &boolean},
    Member{"use_responses_lite", Need::defaulted, &boolean},
    Member{"node_repl_auto_review_required", Need::defaulted, &boolean},
    Member{"node_repl_disabled", Need::defaulted, &boolean},
    Member{"available_access_programs", Need::optional, &access_programs},
    Member{"web_search_provider", Need::optional, &web_search_provider, "0.169.0"},
    Member{"deferred_message_user_tools", Need::defaulted, &boolean, "0.177.4"},
    Member{"multi_agent_tools_in_code_mode", Need::optional, &boolean, "0.177.4"},
};
constexpr Shape model{Kind::record, {}, nullptr, model_members};

bool in_range(const nlohmann::json& value, std::int64_t low, std::int64_t high) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high);
    if (!value.is_number_integer()) return false;
    const auto n = value.get<std::int64_t>();
    return n >= low && n <= high;
}

std::optional<std::string> fault(const nlohmann::json& value, const Shape& shape,
                                 const std::string& where);

std::optional<std::string> record_fault(const nlohmann::json& value, const Shape& shape,
                                        const std::string& where) {
    if (!value.is_object()) return where + " is not an object";
    for (const Member& member : shape.members) {
        const std::string at = where + "." + std::string(member.name);
        const auto found = value.find(member.name);
        if (found == value.end()) {
            if (member.need == Need::required) return at + " is missing";
            continue;
        }
        if (found->is_null()) {
            if (member.need == Need::optional) continue;
            return at + " is null";
        }
        if (auto inner = fault(*found, *member.shape, at)) return inner;
    }
    return std::nullopt;
}

std::optional<std::string> fault(const nlohmann::json& value, const Shape& shape,
                                 const std::string& where) {
    constexpr auto i32_low = std::numeric_limits<std::int32_t>::min();
    constexpr auto i32_high = std::numeric_limits<std::int32_t>::max();
    constexpr auto i64_low = std::numeric_limits<std::int64_t>::min();
    constexpr auto i64_high = std::numeric_limits<std::int64_t>::max();
    constexpr auto u16_high = std::numeric_limits<std::uint16_t>::max();
    constexpr auto u32_high = std::numeric_limits<std::uint32_t>::max();
    switch (shape.kind) {
        case Kind::text:
            if (value.is_string()) return std::nullopt;
            return where + " is not a string";
        case Kind::effort:
            if (value.is_string() && !value.get_ref<const std::string&>().empty())
                return std::nullopt;
            return where + " is not a non-empty string";
        case Kind::boolean:
            if (value.is_boolean()) return std::nullopt;
            return where + " is not true or false";
        case Kind::int32:
            if (in_range(value, i32_low, i32_high)) return std::nullopt;
            return where + " is not a 32-bit integer";
        case Kind::int64:
            if (in_range(value, i64_low, i64_high)) return std::nullopt;
            return where + " is not a 64-bit integer";
        case Kind::uint16:
            if (in_range(value, 0, u16_high)) return std::nullopt;
            return where + " is not an unsigned 16-bit integer";
        case Kind::uint32:
            if (in_range(value, 0, u32_high)) return std::nullopt;
            return where + " is not an unsigned 32-bit integer";
        case Kind::uint64:
            if (value.is_number_unsigned() || in_range(value, 0, i64_high)) return std::nullopt;
            return where + " is not an unsigned 64-bit integer";
        case Kind::choice:
            if (value.is_string()) {
                const auto& text_value = value.get_ref<const std::string&>();
                for (std::string_view choice : shape.choices)
                    if (text_value == choice) return std::nullopt;
            }
            return where + " is not one of the values Codex knows";
        case Kind::list:
            if (!value.is_array()) return where + " is not an array";
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto inner =
                        fault(value[i], *shape.element, where + "[" + std::to_string(i) + "]"))
                    return inner;
            return std::nullopt;
        case Kind::record:
            return record_fault(value, shape, where);
        case Kind::text_map:
            if (!value.is_object()) return where + " is not an object";
            for (const auto& [name, member] : value.items())
                if (!member.is_string()) return where + "." + name + " is not a string";
            return std::nullopt;
        case Kind::any:
            return std::nullopt;
    }
    return where + " cannot be read";
}

// Codex takes a model's instructions from model_messages.instructions_template, else from
// base_instructions, and refuses an entry that has neither as a string.
bool has_instructions(const nlohmann::json& entry) {
    const auto base = entry.find("base_instructions");
    if (base != entry.end() && base->is_string()) return true;
    const auto messages = entry.find("model_messages");
    if (messages == entry.end() || !messages->is_object()) return false;
    const auto instructions = messages->find("instructions_template");
    return instructions != messages->end() && instructions->is_string();
}

// The record that `path` names from `shape` down, through lists to their elements, or nothing
// when there is none or a member on the way is one that `release` does not read.
const Shape* record_at(const Shape& shape, std::string_view path, std::string_view release) {
    const Shape* at = &shape;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const std::string_view name = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        const auto found = std::find_if(at->members.begin(), at->members.end(),
                                        [&](const Member& m) { return m.name == name; });
        if (found == at->members.end()) return nullptr;
        if (!found->only_in.empty() && found->only_in != release) return nullptr;
        at = found->shape;
        while (at->kind == Kind::list) at = at->element;
    }
    return at->kind == Kind::record ? at : nullptr;
}

}  // namespace codex_form
}  // namespace

std::optional<std::vector<std::string_view>> codex_catalog_record_members(
    std::string_view path, std::string_view release) {
    const codex_form::Shape* record = codex_form::record_at(codex_form::model, path, release);
    if (!record) return std::nullopt;
    std::vector<std::string_view> names;
    for (const codex_form::Member& member : record->members)
        if (member.only_in.empty() || member.only_in == release) names.push_back(member.name);
    return names;
}

std::optional<std::string> codex_catalog_fault(const nlohmann::json& catalog) {
    using codex_form::has_instructions;
    if (!catalog.is_object()) return "the catalog is not an object";
    const auto models = catalog.find("models");
    if (models == catalog.end() || !models->is_array()) return "models is not an array";
    if (models->empty()) return "models is empty";
    for (std::size_t i = 0; i < models->size(); ++i) {
        const std::string where = "models[" + std::to_string(i) + "]";
        const nlohmann::json& entry = (*models)[i];
        if (auto found = codex_form::fault(entry, codex_form::model, where)) return found;
        if (!has_instructions(entry))
            return where +
                   " has neither base_instructions nor model_messages.instructions_template";
    }
    return std::nullopt;
}

}  // namespace nb::optional_models
