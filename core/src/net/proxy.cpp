#include "net/proxy.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nb::net {
namespace {

bool usable(const ProxyOffer& offer, bool https_proxy_supported) {
    if (offer.kind == ProxyKind::direct) return true;
    if (offer.host.empty() || offer.port < 1 || offer.port > 65535) return false;
    return offer.kind != ProxyKind::https || https_proxy_supported;
}

// libcurl's scheme for each kind, which also tells it where host names are resolved:
// socks4a and socks5h hand the name to the proxy, socks4 and socks5 resolve it here.
std::string_view curl_scheme(const ProxyOffer& offer) {
    switch (offer.kind) {
        case ProxyKind::http:
            return "http";
        case ProxyKind::https:
            return "https";
        case ProxyKind::socks4:
            return offer.proxy_resolves_names ? "socks4a" : "socks4";
        case ProxyKind::socks5:
            return offer.proxy_resolves_names ? "socks5h" : "socks5";
        case ProxyKind::direct:
            break;
    }
    return {};
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlText {
    char* text = nullptr;
    CurlText() = default;
    CurlText(const CurlText&) = delete;
    CurlText& operator=(const CurlText&) = delete;
    ~CurlText() { curl_free(text); }
};

// One part of a parsed URI, percent-decoded when asked; absent when the URI lacks it.
std::optional<std::string> uri_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    CurlText out;
    if (curl_url_get(url, part, &out.text, flags) != CURLUE_OK || out.text == nullptr)
        return std::nullopt;
    return std::string(out.text);
}

// The host as the URI writes it, percent-encoding and an IPv6 address's zone kept: libcurl
// answers the host decoded and without its zone, and the proxy string made from the host is
// read by libcurl as a URL again. The scheme ends at the first ':' and "//" must follow it
// directly, then the host: libcurl also takes one or three slashes there, and a host looked for
// after some later "://" would come out of the path. Empty when the URI is not written so.
// Otherwise the URI is one libcurl has accepted, so its authority ends at the first "/", "?" or
// "#" and holds at most one "@".
std::string_view written_host(std::string_view uri) {
    const auto scheme_end = uri.find(':');
    if (scheme_end == std::string_view::npos || !uri.substr(scheme_end + 1).starts_with("//"))
        return {};
    auto authority = uri.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.find('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

// Reduces a parsed URI to its host as libcurl understood it, an IPv6 address's zone included,
// and answers the URL libcurl then writes, "http://host/". The URI itself is reduced because a
// copy of it (curl_url_dup) loses the zone in libcurl 7.88.
std::optional<std::string> reduced_to_host(CURLU* parsed) {
    if (curl_url_set(parsed, CURLUPART_SCHEME, "http", 0) != CURLUE_OK) return std::nullopt;
    for (const CURLUPart part :
         {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_PORT, CURLUPART_PATH,
          CURLUPART_QUERY, CURLUPART_FRAGMENT})
        curl_url_set(parsed, part, nullptr, 0);
    return uri_part(parsed, CURLUPART_URL);
}

// Whether libcurl, reading `host` as a URL's host, finds the host and zone it found in the
// whole URI, which is reduced to its host on the way. Taking the host out of the URI by hand
// must not name another host than libcurl's parse does; should the two ever disagree, the offer
// is dropped rather than sent elsewhere.
bool names_the_host_libcurl_parsed(CURLU* parsed, std::string_view host) {
    std::unique_ptr<CURLU, UrlDeleter> alone(curl_url());
    if (!alone) return false;
    const std::string text = "http://" + std::string(host) + "/";
    if (curl_url_set(alone.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    const auto expected = reduced_to_host(parsed);
    return expected && uri_part(alone.get(), CURLUPART_URL) == expected;
}

}  // namespace

std::optional<ProxyChoice> choose_proxy(std::span<const ProxyOffer> offers,
                                        bool https_proxy_supported) {
    for (const ProxyOffer& offer : offers) {
        if (!usable(offer, https_proxy_supported)) continue;
        if (offer.kind == ProxyKind::direct) return ProxyChoice{};
        // An IPv6 address goes into the proxy's URL in brackets; CFNetwork gives it bare.
        const bool bare_ipv6 = offer.host.find(':') != std::string::npos && offer.host[0] != '[';
        const std::string host = bare_ipv6 ? "[" + offer.host + "]" : offer.host;
        return ProxyChoice{
            std::string(curl_scheme(offer)) + "://" + host + ":" + std::to_string(offer.port),
            offer.user, offer.password};
    }
    return std::nullopt;
}

std::vector<CurlOption> proxy_options(const ProxyChoice& choice) {
    std::vector<CurlOption> options{{CURLOPT_PROXY, choice.proxy}};
    if (choice.proxy.empty()) return options;
    options.push_back({CURLOPT_NOPROXY, std::string()});
    options.push_back({CURLOPT_HTTPPROXYTUNNEL, 1L});
    if (!choice.user.empty()) {
        options.push_back({CURLOPT_PROXYUSERNAME, choice.user});
        options.push_back({CURLOPT_PROXYPASSWORD, choice.password});
    }
    return options;
}

std::optional<ProxyOffer> offer_from_uri(std::string_view uri) {
    if (uri == "direct://") return ProxyOffer{};
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    const std::string text(uri);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = uri_part(url.get(), CURLUPART_SCHEME);
    const auto host = written_host(uri);
    const auto port = uri_part(url.get(), CURLUPART_PORT);
    if (!scheme || host.empty() || !port) return std::nullopt;
    // libcurl's proxy code decodes the host of its proxy string once more than a URL's host
    // ("proxy%2541.lan" is resolved as "proxyA.lan"), so a name that holds a '%' once decoded
    // cannot be handed to it as itself. No DNS name holds one either: such an offer is no
    // offer, as one without a host. An IPv6 address's zone is kept apart and not affected.
    if (const auto name = uri_part(url.get(), CURLUPART_HOST);
        !name || name->find('%') != std::string::npos)
        return std::nullopt;

    ProxyOffer offer;
    if (*scheme == "http") {
        offer.kind = ProxyKind::http;
    } else if (*scheme == "https") {
        offer.kind = ProxyKind::https;
    } else if (*scheme == "socks" || *scheme == "socks5") {
        offer.kind = ProxyKind::socks5;
    } else if (*scheme == "socks4a") {
        offer.kind = ProxyKind::socks4;
    } else if (*scheme == "socks4") {
        offer.kind = ProxyKind::socks4;
        offer.proxy_resolves_names = false;
    } else {
        return std::nullopt;
    }
    offer.host = std::string(host);
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), offer.port);
    if (ec != std::errc() || end != port->data() + port->size()) return std::nullopt;
    offer.user = uri_part(url.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
    offer.password = uri_part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
    if (!names_the_host_libcurl_parsed(url.get(), host)) return std::nullopt;
    return offer;
}

bool curl_supports_https_proxy() {
    // The first form of the record already has the feature bits, and every libcurl answers it;
    // CURLVERSION_NOW would name a form newer than the system libcurl of older Macs knows.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_FIRST);
    return info != nullptr && (info->features & CURL_VERSION_HTTPS_PROXY) != 0;
}

}  // namespace nb::net
