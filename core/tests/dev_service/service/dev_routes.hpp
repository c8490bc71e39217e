#pragma once

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace nb::dev_service {

// The usage answer of a key with a monthly quota, a five-hour and a weekly window and a daily
// plan; the five-hour window is the tightest in dollars.
nlohmann::ordered_json usage_answer();

// A client policy that a development build accepts: its service address and a small catalog
// in the form Codex reads.
nlohmann::ordered_json policy_answer();

// The text of the service's answer to a Codex request for this model.
std::string answer_text(const std::string& model);

// The streamed Responses answer (server-sent events) to a request body: one assistant message,
// answer_text of the model the body names, then the end of the response.
std::string responses_stream(const std::string& request_body);

// Where the disk images come from: files below `dir` by their download path, sent at most
// `bytes_per_second` (0: as fast as the connection goes), so that the page's rings fill over a
// visible moment as they would from the vendors' servers.
struct ImageSource {
    std::filesystem::path dir;
    std::size_t bytes_per_second = 0;
};

// How the service answers Codex's request for the provider's model list (GET /v1/models).
// What each answer does to Codex is in docs/service-model-list.md.
enum class ModelList {
    // {"object":"list","data":[{"id":…},…]}: the list of an OpenAI-compatible relay, such as
    // the Nimbara relay.
    openai_list,
    // {"models":[…]}: the catalog in the form Codex reads, its entries listed from the highest
    // priority down.
    codex_form,
    // {"models":[]}.
    codex_form_empty,
    // {"models":[…]} with every entry marked "supported_in_api": false, as models that only a
    // ChatGPT sign-in may use are.
    codex_form_not_in_api,
    not_found,     // 404
    server_error,  // 500
    not_json,      // 200 with an HTML page
};

// Adds the service's routes. With a data directory, its files are served by path first.
// Without an image folder the disk images answer 404. The model list answers as a relay does
// unless another answer is asked for. False when the data directory cannot be served.
bool add_routes(httplib::Server& server, const std::filesystem::path& data_dir = {},
                const ImageSource& images = {}, ModelList model_list = ModelList::openai_list);

}  // namespace nb::dev_service
