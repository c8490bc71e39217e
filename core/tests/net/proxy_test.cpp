#include "net/proxy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nb::net {

bool operator==(const CurlOption& a, const CurlOption& b) {
    return a.option == b.option && a.value == b.value;
}
void PrintTo(const CurlOption& option, std::ostream* out) {
    *out << "option " << option.option << " = ";
    if (const long* number = std::get_if<long>(&option.value)) {
        *out << *number;
    } else {
        *out << '"' << std::get<std::string>(option.value) << '"';
    }
}

namespace {

ProxyOffer offer(ProxyKind kind, std::string host = "proxy.lan", long port = 3128) {
    ProxyOffer out;
    out.kind = kind;
    out.host = std::move(host);
    out.port = port;
    return out;
}

ProxyOffer local_names(ProxyOffer socks) {
    socks.proxy_resolves_names = false;
    return socks;
}

ProxyOffer with_login(ProxyOffer proxy) {
    proxy.user = "me";
    proxy.password = "p@ss:word";
    return proxy;
}

std::vector<CurlOption> tunnel(const std::string& proxy) {
    return {
        {CURLOPT_PROXY, proxy}, {CURLOPT_NOPROXY, std::string()}, {CURLOPT_HTTPPROXYTUNNEL, 1L}};
}

// From the system's offers, in its order, to the options libcurl is given: none at all when
// nothing is usable, so that libcurl's environment lookup stays.
TEST(ProxyRoute, TheFirstUsableOfferBecomesLibcurlsOptions) {
    const auto direct = offer(ProxyKind::direct, "", 0);
    const std::vector<CurlOption> go_direct{{CURLOPT_PROXY, std::string()}};
    auto login = tunnel("http://proxy.lan:3128");
    login.push_back({CURLOPT_PROXYUSERNAME, std::string("me")});
    login.push_back({CURLOPT_PROXYPASSWORD, std::string("p@ss:word")});
    struct Case {
        const char* what;
        std::vector<ProxyOffer> offers;
        bool https_proxy_supported;
        std::optional<std::vector<CurlOption>> options;
    };
    const Case cases[] = {
        {"no answer", {}, true, std::nullopt},
        {"direct", {direct}, true, go_direct},
        {"direct before a proxy", {direct, offer(ProxyKind::http)}, true, go_direct},
        {"a proxy before direct",
         {offer(ProxyKind::http), direct},
         true,
         tunnel("http://proxy.lan:3128")},
        {"https proxy",
         {offer(ProxyKind::https, "tls.lan", 443)},
         true,
         tunnel("https://tls.lan:443")},
        {"https proxy libcurl cannot speak to",
         {offer(ProxyKind::https, "tls.lan", 443), offer(ProxyKind::socks5, "s.lan", 1080)},
         false,
         tunnel("socks5h://s.lan:1080")},
        {"only an unusable https proxy", {offer(ProxyKind::https)}, false, std::nullopt},
        {"an IPv6 proxy, bare as CFNetwork gives it",
         {offer(ProxyKind::http, "fd00::1", 3128)},
         true,
         tunnel("http://[fd00::1]:3128")},
        {"an IPv6 proxy in brackets, as GIO gives it",
         {offer(ProxyKind::http, "[fd00::1]", 3128)},
         true,
         tunnel("http://[fd00::1]:3128")},
        {"socks5, the proxy resolves",
         {offer(ProxyKind::socks5, "s.lan", 1080)},
         true,
         tunnel("socks5h://s.lan:1080")},
        {"socks5, resolved here",
         {local_names(offer(ProxyKind::socks5, "s.lan", 1080))},
         true,
         tunnel("socks5://s.lan:1080")},
        {"socks4a",
         {offer(ProxyKind::socks4, "s.lan", 1080)},
         true,
         tunnel("socks4a://s.lan:1080")},
        {"socks4",
         {local_names(offer(ProxyKind::socks4, "s.lan", 1080))},
         true,
         tunnel("socks4://s.lan:1080")},
        {"no host, port 0 and port 65536 passed over",
         {offer(ProxyKind::http, ""), offer(ProxyKind::http, "a", 0),
          offer(ProxyKind::http, "b", 65536), offer(ProxyKind::http, "[::1]", 65535)},
         true,
         tunnel("http://[::1]:65535")},
        {"credentials", {with_login(offer(ProxyKind::http))}, true, login},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto choice = choose_proxy(c.offers, c.https_proxy_supported);
        ASSERT_EQ(choice.has_value(), c.options.has_value());
        if (choice) {
            EXPECT_EQ(proxy_options(*choice), *c.options);
        }
    }
}

// GIO's resolver answers URIs; each becomes one offer, and what is not a proxy this client
// knows is no offer at all.
TEST(ProxyRoute, ReadsTheProxyUrisGioAnswers) {
    struct Case {
        const char* uri;
        std::optional<ProxyOffer> offer;
    };
    auto socks4 = offer(ProxyKind::socks4, "s.lan", 1080);
    const Case cases[] = {
        {"direct://", offer(ProxyKind::direct, "", 0)},
        {"http://proxy.lan:3128", offer(ProxyKind::http)},
        {"http://proxy.lan:3128/", offer(ProxyKind::http)},
        {"http://proxy.lan:3128/a@b:1", offer(ProxyKind::http)},
        {"https://tls.lan:443", offer(ProxyKind::https, "tls.lan", 443)},
        {"socks://s.lan:1080", offer(ProxyKind::socks5, "s.lan", 1080)},
        {"socks5://s.lan:1080", offer(ProxyKind::socks5, "s.lan", 1080)},
        {"socks4a://s.lan:1080", socks4},
        {"socks4://s.lan:1080", local_names(socks4)},
        {"http://[fd00::1]:8080", offer(ProxyKind::http, "[fd00::1]", 8080)},
        {"http://me:p%40ss%3Aword@proxy.lan:3128", with_login(offer(ProxyKind::http))},
        {"http://proxy%41.lan:3128", offer(ProxyKind::http, "proxy%41.lan")},
        {"http://proxy%2541.lan:3128", std::nullopt},
        {"http://[fe80::1%25eth0]:3128", offer(ProxyKind::http, "[fe80::1%25eth0]")},
        {"http://me:p%40ss%3Aword@[fe80::1%25eth0]:3128/?a@b#c",
         with_login(offer(ProxyKind::http, "[fe80::1%25eth0]"))},
        {"ftp://proxy.lan:21", std::nullopt},
        {"http://proxy.lan", std::nullopt},
        {"http://proxy.lan:http", std::nullopt},
        {"http://:3128", std::nullopt},
        {"http:/host:8080/x://evil.lan", std::nullopt},
        {"http:///host:8080/x://evil.lan", std::nullopt},
        {"http:/proxy.lan:3128/x://proxy.lan", std::nullopt},
        {"not a uri", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto got = offer_from_uri(c.uri);
        ASSERT_EQ(got.has_value(), c.offer.has_value());
        if (!got) continue;
        EXPECT_EQ(got->kind, c.offer->kind);
        EXPECT_EQ(got->host, c.offer->host);
        EXPECT_EQ(got->port, c.offer->port);
        EXPECT_EQ(got->proxy_resolves_names, c.offer->proxy_resolves_names);
        EXPECT_EQ(got->user, c.offer->user);
        EXPECT_EQ(got->password, c.offer->password);
    }
}

// A URL as libcurl reads it, written back out by libcurl.
std::string as_libcurl_reads(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* text = nullptr;
    std::string out;
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) == CURLUE_OK)
        out = text;
    curl_free(text);
    return out;
}

// The proxy string libcurl is given reads as the URI does, an IPv6 address's zone included,
// written encoded or not.
TEST(ProxyRoute, TheProxyStringNamesTheHostTheUriNames) {
    for (const char* uri :
         {"http://proxy.lan:3128", "http://proxy%41.lan:3128", "http://[fd00::1]:3128",
          "http://[fe80::1%25eth0]:3128", "http://[fe80::1%eth0]:3128"}) {
        SCOPED_TRACE(uri);
        const auto read = offer_from_uri(uri);
        ASSERT_TRUE(read);
        const std::vector<ProxyOffer> offers{*read};
        const auto choice = choose_proxy(offers, true);
        ASSERT_TRUE(choice);
        EXPECT_NE(as_libcurl_reads(uri), "");
        EXPECT_EQ(as_libcurl_reads(choice->proxy), as_libcurl_reads(uri));
    }
}

// The name libcurl's proxy code tries to resolve for a choice, read from its error message;
// the names are under .invalid, so none resolves and nothing is sent anywhere.
std::string name_libcurl_resolves(const ProxyChoice& choice) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                   curl_easy_cleanup);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(easy.get(), CURLOPT_URL, "https://localhost:1/");
    curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
    for (const CurlOption& option : proxy_options(choice)) {
        if (const long* number = std::get_if<long>(&option.value)) {
            curl_easy_setopt(easy.get(), option.option, *number);
        } else {
            curl_easy_setopt(easy.get(), option.option,
                             std::get<std::string>(option.value).c_str());
        }
    }
    curl_easy_perform(easy.get());
    const std::string_view text = error;
    const std::string_view prefix = "Could not resolve proxy: ";
    return text.starts_with(prefix) ? std::string(text.substr(prefix.size()))
                                    : "(" + std::string(text) + ")";
}

// libcurl's proxy code decodes its proxy string's host once more than a URL's host is decoded,
// so the name it resolves is what tells whether an offer names the URI's proxy. A name that
// holds a '%' once decoded would be resolved as another one, and makes no offer ("").
TEST(ProxyRoute, LibcurlResolvesTheProxyTheUriNames) {
    struct Case {
        const char* uri;
        const char* name;
    };
    const Case cases[] = {
        {"http://proxy.invalid:3128", "proxy.invalid"},
        {"http://proxy%41.invalid:3128", "proxyA.invalid"},
        {"http://me:p%40ss@proxy.invalid:3128/?a@b", "proxy.invalid"},
        {"https://tls.invalid:443", "tls.invalid"},
        {"http://proxy%2541.invalid:3128", ""},
        {"http://proxy%252541.invalid:3128", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string resolved;
        if (const auto read = offer_from_uri(c.uri)) {
            const std::vector<ProxyOffer> offers{*read};
            const auto choice = choose_proxy(offers, true);
            ASSERT_TRUE(choice);
            resolved = name_libcurl_resolves(*choice);
        }
        EXPECT_EQ(resolved, c.name);
    }
}

}  // namespace
}  // namespace nb::net
