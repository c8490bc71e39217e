#include "service/dev_routes.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/fingerprint.hpp"
#include "nb_build_settings.hpp"

namespace nb::dev_service {
namespace {

bool authorized(const httplib::Request& request) {
    const std::string value = request.get_header_value("Authorization");
    return value.starts_with("Bearer ") && value.size() > 7;
}

void json_reply(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

}  // namespace

nlohmann::ordered_json usage_answer() {
    return {
        {"isValid", true},
        {"quota", {{"limit", 200}, {"remaining", 143.27}}},
        {"rate_limits",
         {{{"window", "5h"}, {"limit", 20}, {"remaining", 12.5}},
          {{"window", "7d"}, {"limit", 100}, {"remaining", 61.8}}}},
        {"subscription", {{"daily_limit_usd", 40}, {"daily_usage_usd", 6.42}}},
        {"balance", 143.27},
        {"usage", {{"today", {{"actual_cost", 6.42}, {"requests", 87}}}}},
    };
}

nlohmann::ordered_json policy_answer() {
    nlohmann::ordered_json catalog = {
        {"models",
         {{{"slug", "gpt-5.1-codex"},
           {"display_name", "GPT-5.1 Codex"},
           {"context_window", 272000}},
          {{"slug", "gpt-5.1-codex-mini"},
           {"display_name", "GPT-5.1 Codex Mini"},
           {"context_window", 272000}},
          {{"slug", "gpt-5.1"}, {"display_name", "GPT-5.1"}, {"context_window", 272000}}}},
    };
    return {
        {"schema", 1},
        {"service_url", std::string(nb::build::service_address)},
        {"codex_base_url", std::string(nb::build::service_base_url)},
        {"default_model", "gpt-5.1-codex"},
        {"catalog", catalog},
        {"revision", nb::fingerprint(catalog.dump())},
    };
}

namespace {

// Sends the image at `path` below the image folder in pieces, pacing them to the rate.
void send_image(const ImageSource& images, const std::string& request_path,
                httplib::Response& res) {
    namespace fs = std::filesystem;
    const fs::path relative = fs::path(request_path).relative_path();
    const bool climbs = std::any_of(relative.begin(), relative.end(),
                                    [](const fs::path& part) { return part == ".."; });
    std::error_code ec;
    const fs::path file = images.dir / relative;
    if (images.dir.empty() || climbs || !fs::is_regular_file(file, ec)) {
        res.status = 404;
        return;
    }
    const auto size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    const std::size_t rate = images.bytes_per_second;
    res.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [in, rate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            constexpr std::size_t piece = 64 * 1024;
            char buffer[piece];
            in->seekg(static_cast<std::streamoff>(offset));
            const std::size_t n = std::min(length, piece);
            if (!in->read(buffer, static_cast<std::streamsize>(n))) return false;
            if (rate > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(n * 1'000'000 / rate));
            return sink.write(buffer, n);
        });
}

}  // namespace

bool add_routes(httplib::Server& server, const std::filesystem::path& data_dir,
                const ImageSource& images) {
    // httplib serves mounted files before any route and refuses paths that climb out.
    if (!data_dir.empty() && !server.set_mount_point("/", data_dir.string())) return false;

    server.Get("/v1/usage", [](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) return json_reply(res, 401, {{"isValid", false}});
        json_reply(res, 200, usage_answer());
    });
    server.Get("/nimbara/client-config", [](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) return json_reply(res, 401, {{"error", "unauthorized"}});
        json_reply(res, 200, policy_answer());
    });
    // Without a feed file in the data directory: 204, which the updater reads as "nothing
    // newer".
    server.Get("/updates/.*",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Get(R"(/.+\.dmg)", [images](const httplib::Request& req, httplib::Response& res) {
        send_image(images, req.path, res);
    });
    return true;
}

}  // namespace nb::dev_service
