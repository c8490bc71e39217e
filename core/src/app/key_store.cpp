#include "app/key_store.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace nb::keys {

Result<std::unique_ptr<Credential>> credential(KeyStore& store) {
    auto handle = store.open(service_name, account_name);
    if (!handle) return fail("无法访问系统密钥存储（Windows 凭据管理器 / macOS 钥匙串）。");
    return handle;
}

Result<std::optional<std::string>> read_key(KeyStore& store) {
    auto handle = credential(store);
    if (!handle) return fail(handle.error());
    auto data = (*handle)->get();
    if (data) {
        if (!utf8::valid(*data)) return fail("无法读取保存的 API Key，请检查系统凭据管理器。");
        return std::optional<std::string>(std::move(*data));
    }
    if (data.error() == Credential::ReadFailure::not_found) return std::optional<std::string>();
    return fail("无法读取保存的 API Key，请检查系统凭据管理器。");
}

bool key_format_ok(std::string_view key) {
    if (key.size() < 12 || key.size() > 2048) return false;
    return std::ranges::all_of(key, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
}

std::string mask_key(std::string_view key) {
    const bool ascii =
        std::ranges::all_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (key.size() < 12 || !ascii) return "••••••••";
    return std::string(key.substr(0, 3)) + "••••" + std::string(key.substr(key.size() - 4));
}

}  // namespace nb::keys
