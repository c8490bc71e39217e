#include "shell/context.hpp"

#include <zlib.h>

#include "nb_build_settings.hpp"
#include "shell/origin.hpp"

namespace nb::shell {

namespace {

Result<std::string> inflate_asset(const EmbeddedAsset& asset) {
    std::string out(asset.original_size, '\0');
    uLongf length = static_cast<uLongf>(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length, asset.data,
                              static_cast<uLong>(asset.size));
    if (rc != Z_OK || length != asset.original_size)
        return fail(std::string("page asset ") + asset.path + " is damaged");
    return out;
}

}  // namespace

std::string mime_type_for(std::string_view path) {
    auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
    if (ends(".html")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

Result<AppContext> build_context(const EmbeddedAsset* assets, std::size_t count) {
    AppContext context;
    context.product_name = std::string(build::product_name);
    context.content_security_policy = std::string(content_security_policy);
    context.entry_url = build::dev_server_url.empty() ? std::string(page_origin) + "/index.html"
                                                      : std::string(build::dev_server_url);
    // The window stays on the origin it starts on: the compiled-in page's, or the development
    // server's in builds that load the page from there.
    const auto origin = origin_of(context.entry_url);
    if (!origin) return fail("the page address " + context.entry_url + " has no origin");
    context.page_origin = *origin;
    context.developer_tools = build::development;
    context.context_menu = context.developer_tools;
    for (std::size_t i = 0; i < count; ++i) {
        auto bytes = inflate_asset(assets[i]);
        if (!bytes) return fail(bytes.error());
        context.assets[assets[i].path] = Asset{mime_type_for(assets[i].path), std::move(*bytes)};
    }
    if (!context.assets.contains("/index.html")) return fail("the page has no index.html");
    return context;
}

}  // namespace nb::shell
