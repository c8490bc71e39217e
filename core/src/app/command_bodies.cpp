#include "app/command_bodies.hpp"

#include "updates/updates.hpp"
#include "usage/usage.hpp"

namespace nb::app {

Answer load_usage(keys::KeyStore& store) {
    auto stored = keys::read_key(store);
    if (!stored) return fail(stored.error());
    if (!stored->has_value()) return fail("请先保存 API Key。");
    if (!keys::key_format_ok(**stored)) return fail("API Key 格式不正确，请检查后重试。");
    auto usage = usage::fetch(**stored);
    if (!usage) return fail(usage.error());
    return usage::to_json(*usage);
}

Answer check_update(AppHandle&) {
    auto info = updates::check_update();
    if (!info) return fail(info.error());
    return updates::to_json(*info);
}

Answer install_update(AppHandle& app) {
    auto installed = updates::install_update(app);
    if (!installed) return fail(installed.error());
    return nlohmann::ordered_json(nullptr);
}

}  // namespace nb::app
