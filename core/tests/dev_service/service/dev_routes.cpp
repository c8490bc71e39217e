#include "service/dev_routes.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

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

namespace {

// A catalog entry as a Nimbara deployment publishes it: in the form Codex reads (every member
// Codex cannot do without, and the context window and input kinds it shows).
nlohmann::ordered_json catalog_entry(const std::string& slug, const std::string& name,
                                     const std::string& description, int priority) {
    nlohmann::ordered_json levels = nlohmann::ordered_json::array();
    for (const auto& [effort, text] : {std::pair{"low", "Fast answers with light reasoning"},
                                       std::pair{"medium", "Balances speed and depth of reasoning"},
                                       std::pair{"high", "Deep reasoning for hard problems"}})
        levels.push_back({{"effort", effort}, {"description", text}});
    return {
        {"slug", slug},
        {"display_name", name},
        {"description", description},
        {"default_reasoning_level", "medium"},
        {"supported_reasoning_levels", levels},
        {"shell_type", "shell_command"},
        {"visibility", "list"},
        {"supported_in_api", true},
        {"priority", priority},
        {"base_instructions",
         "You are Codex, a coding agent, answering through the Nimbara service."},
        {"support_verbosity", false},
        {"truncation_policy", {{"mode", "tokens"}, {"limit", 10000}}},
        {"experimental_supported_tools", nlohmann::ordered_json::array()},
        {"context_window", 272000},
        {"input_modalities", {"text", "image"}},
    };
}

nlohmann::ordered_json catalog() {
    return {{"models",
             {catalog_entry("gpt-5.1-codex", "GPT-5.1 Codex", "Codex's model for coding work", 1),
              catalog_entry("gpt-5.1-codex-mini", "GPT-5.1 Codex Mini",
                            "A smaller, faster model for coding work", 2),
              catalog_entry("gpt-5.1", "GPT-5.1", "The general model", 3)}}};
}

// One server-sent event of a Responses stream.
std::string sse_event(const nlohmann::ordered_json& event) {
    return "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

}  // namespace

nlohmann::ordered_json policy_answer() {
    const nlohmann::ordered_json models = catalog();
    return {
        {"schema", 1},
        {"service_url", std::string(nb::build::service_address)},
        {"codex_base_url", std::string(nb::build::service_base_url)},
        {"default_model", "gpt-5.1-codex"},
        {"catalog", models},
        {"revision", nb::fingerprint(models.dump())},
    };
}

std::string answer_text(const std::string& model) {
    return "Hello from the Nimbara development service: this answer was streamed by the local "
           "stand-in for model " +
           model + ".";
}

std::string responses_stream(const std::string& request_body) {
    // The model Codex asked for, shown in the answer so that whoever runs Codex sees which one
    // its configuration chose.
    std::string model = "(none)";
    const auto request = nlohmann::json::parse(request_body, nullptr, false);
    if (request.is_object() && request.contains("model") && request["model"].is_string())
        model = request["model"].get<std::string>();
    const nlohmann::ordered_json usage = {{"input_tokens", 0},
                                          {"input_tokens_details", nullptr},
                                          {"output_tokens", 0},
                                          {"output_tokens_details", nullptr},
                                          {"total_tokens", 0}};
    // What ends a Codex turn: the response is created, one finished assistant message, and the
    // response completed.
    return sse_event({{"type", "response.created"}, {"response", {{"id", "resp_dev_1"}}}}) +
           sse_event({{"type", "response.output_item.done"},
                      {"item",
                       {{"type", "message"},
                        {"role", "assistant"},
                        {"id", "msg_dev_1"},
                        {"content", {{{"type", "output_text"}, {"text", answer_text(model)}}}}}}}) +
           sse_event({{"type", "response.completed"},
                      {"response", {{"id", "resp_dev_1"}, {"usage", usage}}}});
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

// The answer to Codex's request for the model list, in the form asked for.
void model_list_reply(ModelList form, httplib::Response& res) {
    switch (form) {
        case ModelList::openai_list: {
            nlohmann::ordered_json data = nlohmann::ordered_json::array();
            for (const auto& model : catalog()["models"])
                data.push_back({{"id", model["slug"]},
                                {"object", "model"},
                                {"created", 1767225600},
                                {"owned_by", "nimbara"}});
            return json_reply(res, 200, {{"object", "list"}, {"data", data}});
        }
        case ModelList::codex_form: {
            // Out of priority order, lowest last, so that what Codex takes as the list's first
            // model shows whether it goes by the order or by the priority.
            nlohmann::ordered_json list = catalog();
            std::reverse(list["models"].begin(), list["models"].end());
            return json_reply(res, 200, list);
        }
        case ModelList::codex_form_empty:
            return json_reply(res, 200, {{"models", nlohmann::ordered_json::array()}});
        case ModelList::codex_form_not_in_api: {
            nlohmann::ordered_json list = catalog();
            for (auto& model : list["models"]) model["supported_in_api"] = false;
            return json_reply(res, 200, list);
        }
        case ModelList::not_found:
            return json_reply(res, 404, {{"error", {{"message", "Not found"}}}});
        case ModelList::server_error:
            return json_reply(res, 500, {{"error", {{"message", "Internal error"}}}});
        case ModelList::not_json:
            res.status = 200;
            return res.set_content("<html><body>Nimbara</body></html>", "text/html");
    }
}

}  // namespace

bool add_routes(httplib::Server& server, const std::filesystem::path& data_dir,
                const ImageSource& images, ModelList model_list) {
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
    // Codex's requests, with the provider's base URL (the service address and /v1).
    server.Post("/v1/responses", [](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) return json_reply(res, 401, {{"error", "unauthorized"}});
        res.status = 200;
        res.set_content(responses_stream(req.body), "text/event-stream");
    });
    server.Get("/v1/models", [model_list](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) return json_reply(res, 401, {{"error", "unauthorized"}});
        model_list_reply(model_list, res);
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
