#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <curl/curl.h>

namespace nb::net {

// The kinds of route the operating system may name for a URL. An HTTP proxy is spoken to in
// plain HTTP and tunnels https with CONNECT; an HTTPS proxy is spoken to over TLS and tunnels
// the same way; a SOCKS proxy relays the connection.
enum class ProxyKind { direct, http, https, socks4, socks5 };

// One route the system offers for a URL, in the order it offers them.
struct ProxyOffer {
    ProxyKind kind = ProxyKind::direct;
    // The proxy's name or address as it goes into libcurl's proxy URL: as GIO's URIs write it
    // (percent-encoding kept, an IPv6 address in brackets with its zone; a name that holds a '%'
    // once decoded makes no offer, as libcurl would decode it again), or as CFNetwork names it
    // (an IPv6 address bare).
    std::string host;
    long port = 0;
    // SOCKS only: whether the proxy is given the host name to resolve (SOCKS4a, SOCKS5 with a
    // domain name) rather than an address resolved here first.
    bool proxy_resolves_names = true;
    std::string user;  // credentials the system keeps for the proxy, when it has any
    std::string password;
};

// What the request hands libcurl about proxies. Absent (std::nullopt from choose_proxy): the
// system said nothing usable, and libcurl's own lookup in the environment stays as it is.
struct ProxyChoice {
    // libcurl's proxy string: empty for a direct connection (which also turns libcurl's
    // environment lookup off), otherwise scheme://host:port.
    std::string proxy;
    std::string user;
    std::string password;
};

// The first offer this request can use: a direct connection, an HTTP proxy, an HTTPS proxy
// when libcurl can speak TLS to a proxy (https_proxy_supported), or a SOCKS proxy. Offers
// without a host or with a port outside 1-65535 are passed over, as are HTTPS proxies libcurl
// cannot use. Nothing usable answers std::nullopt.
std::optional<ProxyChoice> choose_proxy(std::span<const ProxyOffer> offers,
                                        bool https_proxy_supported);

// One libcurl option and its value, so the options a choice makes can be checked as data.
struct CurlOption {
    CURLoption option;
    std::variant<long, std::string> value;
};

// The libcurl options for a choice. A proxy is always a CONNECT tunnel (nothing of the request
// reaches an HTTP proxy in the clear) and the system's own bypass list has already decided, so
// libcurl's no_proxy variable is set aside. The https-only rule, the certificate checks and
// the time limits are the request's own and untouched here; an HTTPS proxy's certificate is
// checked by libcurl's defaults.
std::vector<CurlOption> proxy_options(const ProxyChoice& choice);

// Reads one proxy URI as GIO's resolver writes them: "direct://", "http://host:port",
// "https://…", "socks://…" (GIO tries SOCKS5 first), "socks5://…", "socks4a://…",
// "socks4://…", each with optional percent-encoded "user:password@". Anything else (another
// scheme, anything but "//" between the scheme and the host, no host, a host name that holds a
// '%' once decoded, a bad port) answers std::nullopt.
std::optional<ProxyOffer> offer_from_uri(std::string_view uri);

// The routes the operating system names for `url`, in its order; empty when it has no answer
// (no settings, a lookup that failed). macOS asks CFNetwork (PAC and WPAD included); Linux
// asks GIO's default proxy resolver (GNOME's settings, the environment).
std::vector<ProxyOffer> system_proxies(const std::string& url);

// Whether the linked libcurl can speak TLS to a proxy.
bool curl_supports_https_proxy();

}  // namespace nb::net
