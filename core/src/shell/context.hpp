#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace nb::shell {

// One page file as compiled into the executable: its path under the page origin and its
// deflate-compressed bytes.
struct EmbeddedAsset {
    const char* path;
    const unsigned char* data;
    unsigned long size;
    unsigned long original_size;
};

struct Asset {
    std::string mime_type;
    std::string bytes;
};

struct WindowConfig {
    std::string label = "main";
    std::string title = "NB Agent";
    int width = 520;
    int height = 480;
    int min_width = 440;
    int min_height = 470;
    bool resizable = true;
    bool centered = true;
};

// Everything the shell needs to open the window, built once at start-up.
struct AppContext {
    std::string product_name;
    WindowConfig window;
    std::string page_origin;  // the only origin the window shows, e.g. "nb://localhost"
    std::string entry_url;    // the first page load
    std::string content_security_policy;
    std::map<std::string, Asset> assets;  // by path, e.g. "/index.html"
    bool developer_tools = false;
    bool context_menu = false;
};

// The page may load only what it shipped: scripts from its own origin, styles from its origin
// or inline, images also from data: URLs. The bridge travels through message handlers, which
// the policy does not govern, so the page needs no network connections beyond its origin.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'; object-src 'none'; base-uri 'self'; "
    "frame-ancestors 'none'; form-action 'none'";

inline constexpr std::string_view page_scheme = "nb";
inline constexpr std::string_view page_origin = "nb://localhost";

// Unpacks the compiled-in page and fills in the product name, window and policy settings.
// Fails when an asset does not unpack to its recorded size.
Result<AppContext> build_context(const EmbeddedAsset* assets, std::size_t count);

// The MIME type the asset server sends for a path.
std::string mime_type_for(std::string_view path);

}  // namespace nb::shell
