#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nb::shell {

// The origin of a URL as "scheme://host" or "scheme://host:port": scheme and host in lower
// case, the default port of http and https left out. Nothing for a URL without a host of its
// own (about:, data:, blob:, javascript:, file:), for one that carries user information, and
// for anything malformed; such a URL is never the launcher's own.
std::optional<std::string> origin_of(std::string_view url);

// The origin written from a security origin's parts, as the web views report them (port 0 or
// negative when the scheme's default applies).
std::string origin_from_parts(std::string_view scheme, std::string_view host, int port);

// Whether the window may show `url`: only documents of the launcher's own origin. Links,
// script changes of `location`, dropped files and pages opened by the automation all pass
// through this one test.
[[nodiscard]] bool allows_navigation(std::string_view own_origin, std::string_view url);

}  // namespace nb::shell
