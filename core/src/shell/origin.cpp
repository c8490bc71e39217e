#include "shell/origin.hpp"

#include <algorithm>
#include <cctype>

namespace nb::shell {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::ranges::all_of(scheme, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

bool is_host(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '[' || c == ']' ||
               c == ':';
    });
}

bool is_port(std::string_view port) {
    return !port.empty() && port.size() <= 5 &&
           std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); });
}

bool is_default_port(std::string_view scheme, std::string_view port) {
    return (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower(url.substr(0, colon));
    if (!is_scheme(scheme)) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // Parsers disagree on what a backslash ends; a URL that holds one there is not trusted.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find_first_of("@\\") != std::string_view::npos) return std::nullopt;

    std::string_view host = authority;
    std::string_view port;
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == authority.npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
        if (!is_port(port)) return std::nullopt;
    }
    if (!is_host(host)) return std::nullopt;
    std::string origin = scheme + "://" + lower(host);
    if (!port.empty() && !is_default_port(scheme, port)) origin += ":" + std::string(port);
    return origin;
}

std::string origin_from_parts(std::string_view scheme, std::string_view host, int port) {
    std::string url = std::string(scheme) + "://" + std::string(host);
    if (port > 0) url += ":" + std::to_string(port);
    return origin_of(url).value_or(std::string());
}

bool allows_navigation(std::string_view own_origin, std::string_view url) {
    const auto origin = origin_of(url);
    return origin && !own_origin.empty() && *origin == own_origin;
}

}  // namespace nb::shell
