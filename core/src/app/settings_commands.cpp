#include "app/settings_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/command_support.hpp"
#include "common/json.hpp"
#include "common/operation.hpp"

namespace nb::app {

nlohmann::ordered_json to_json(const Settings& settings) {
    nlohmann::ordered_json out;
    out["configured"] = settings.configured;
    out["masked_key"] = or_null(settings.masked_key);
    return out;
}

nlohmann::ordered_json to_json(const ActionResult& result) {
    nlohmann::ordered_json out;
    out["message"] = result.message;
    out["masked_key"] = or_null(result.masked_key);
    return out;
}

Result<Settings> load_settings(keys::KeyStore& store, optional_models::Cache& policies) {
    auto stored = keys::read_key(store);
    if (!stored) return fail(stored.error());
    if (!stored->has_value()) return Settings{};
    const std::string& key = **stored;
    Settings settings{keys::key_format_ok(key), keys::mask_key(key)};
    if (settings.configured) policies.start(key);
    return settings;
}

Result<ActionResult> save_blocking(AppHandle& app, keys::KeyStore& store, const std::string& key,
                                   bool confirmed, optional_models::Cache& policies) {
    auto operation = OPERATION.try_lock();
    if (!operation) return fail(operation_busy_message);
    if (!confirmed) return fail("请先确认使用此 API Key。");
    // Shown before the key is checked, so the page sees the attempt even for a rejected key.
    progress(app, "正在保存 API Key…");
    if (!keys::key_format_ok(key)) return fail("API Key 格式不正确，请检查后重试。");
    auto handle = keys::credential(store);
    if (!handle) return fail(handle.error());
    if (!(*handle)->set(key))
        return fail("API Key 无法保存到系统密钥存储，请检查凭据管理器或钥匙串权限。");
    handle->reset();
    policies.start(key);
    return ActionResult{"API Key 已保存。", keys::mask_key(key)};
}

}  // namespace nb::app
