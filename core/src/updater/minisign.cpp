#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace nb::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

Status ensure_sodium() {
    static const int rc = sodium_init();
    if (rc < 0) return fail("libsodium could not be initialised");
    return {};
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_pub_file) {
    auto file = decode_base64(base64_pub_file);
    if (!file) return fail("public key is not base64");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("public key file has no comment line and key line");
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return fail("public key line is not an Ed25519 minisign key");
    PublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

Result<std::string> verify_signature(std::string_view data, std::string_view base64_sig_file,
                                     const PublicKey& key) {
    if (auto ok = ensure_sodium(); !ok) return fail(ok.error());
    auto file = decode_base64(base64_sig_file);
    if (!file) return fail("signature is not base64");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix))
        return fail("signature file is not in minisign form");
    auto sig = decode_base64(lines[1]);
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES)
        return fail("signature line has the wrong size");
    bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy) return fail("unknown signature algorithm");
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
        return fail("signature was made with another key");
    const unsigned char* signature = sig->data() + 10;

    auto bytes = reinterpret_cast<const unsigned char*>(data.data());
    int rc;
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
        rc = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
    } else {
        rc = crypto_sign_verify_detached(signature, bytes, data.size(), key.key.data());
    }
    if (rc != 0) return fail("signature does not match the data");

    auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES)
        return fail("global signature has the wrong size");
    auto comment = lines[2].substr(trusted_prefix.size());
    std::vector<unsigned char> signed_part(signature, signature + crypto_sign_BYTES);
    signed_part.insert(signed_part.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(),
                                    key.key.data()) != 0)
        return fail("trusted comment signature does not match");
    return std::string(comment);
}

}  // namespace nb::updater
