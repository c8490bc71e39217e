#include "app/key_store.hpp"

#include <algorithm>

namespace nb::keys {

namespace {

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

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
        if (!valid_utf8(*data)) return fail("无法读取保存的 API Key，请检查系统凭据管理器。");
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
