#include "optional_models/policy.hpp"

#include <array>
#include <limits>
#include <set>
#include <unordered_set>

#include "common/json.hpp"
#include "net/http.hpp"
#include "optional_models/codex_catalog.hpp"

namespace nb::optional_models {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool valid_revision(const std::string& revision) {
    if (revision.size() != 64) return false;
    for (char c : revision)
        if (!is_hex(c)) return false;
    return true;
}

bool string_member(const nlohmann::json& object, const char* name, std::string& out) {
    const auto& value = object.at(name);
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

}  // namespace

bool valid_slug(std::string_view slug) {
    if (slug.size() < 4 || slug.size() > 104 || !slug.starts_with("gpt-")) return false;
    for (char c : slug) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::optional<Policy> parse(std::string_view document) {
    static constexpr std::array<std::string_view, 6> members = {
        "schema", "service_url", "codex_base_url", "default_model", "catalog", "revision"};

    // nlohmann keeps the last of a repeated member silently; the callback sees every member
    // name of the top-level object, so a repeat or a stranger is caught while parsing.
    std::set<std::string, std::less<>> seen;
    bool unreadable = false;
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const auto& name = value.get_ref<const std::string&>();
            const bool known = std::find(members.begin(), members.end(), name) != members.end();
            if (!known || !seen.insert(name).second) unreadable = true;
        }
        return true;
    };
    nlohmann::json root = nb::parse_json(document, watch);
    if (root.is_discarded() || unreadable || !root.is_object() || seen.size() != members.size())
        return std::nullopt;

    Policy policy;
    const auto& schema = root.at("schema");
    if (schema.is_number_unsigned()) {
        const auto value = schema.get<std::uint64_t>();
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        policy.schema = static_cast<std::uint32_t>(value);
    } else if (schema.is_number_integer() && schema.get<std::int64_t>() == 0) {
        policy.schema = 0;  // "-0" is still the integer zero
    } else {
        return std::nullopt;
    }
    if (!string_member(root, "service_url", policy.service_url) ||
        !string_member(root, "codex_base_url", policy.codex_base_url) ||
        !string_member(root, "default_model", policy.default_model) ||
        !string_member(root, "revision", policy.revision))
        return std::nullopt;
    policy.catalog = std::move(root.at("catalog"));
    return policy;
}

bool validate(const Policy& policy) {
    if (policy.schema != 1 || policy.service_url != nb::build::service_address ||
        policy.codex_base_url != nb::build::service_base_url || !valid_revision(policy.revision))
        return false;
    if (!policy.catalog.is_object()) return false;
    const auto models = policy.catalog.find("models");
    if (models == policy.catalog.end() || !models->is_array()) return false;
    if (models->empty()) return false;
    std::unordered_set<std::string> slugs;
    for (const auto& model : *models) {
        if (!model.is_object()) return false;
        const auto slug = model.find("slug");
        if (slug == model.end() || !slug->is_string()) return false;
        const auto& text = slug->get_ref<const std::string&>();
        if (!valid_slug(text) || !slugs.insert(text).second) return false;
    }
    // A catalog Codex cannot read stops Codex from starting at all, and every launch would
    // write it again: such a policy is no policy.
    if (codex_catalog_fault(policy.catalog)) return false;
    return slugs.contains(policy.default_model);
}

std::string policy_address() {
    return std::string(nb::build::service_address) + "/nimbara/client-config";
}

std::optional<Policy> fetch(std::string_view key, std::string_view url) {
    net::Request request;
    request.url = std::string(url);
    request.headers = {{"Authorization", "Bearer " + std::string(key)}};
    request.connect_timeout_seconds = connect_timeout_seconds;
    request.total_timeout_seconds = total_timeout_seconds;
    request.follow_redirects = false;
    auto response = net::fetch(request, body_limit, [](long status) { return status < 400; });
    if (!response) return std::nullopt;
    auto policy = parse(response->body);
    if (!policy || !validate(*policy)) return std::nullopt;
    return policy;
}

}  // namespace nb::optional_models
