#pragma once

// A local HTTPS service for tests: a cpp-httplib server on 127.0.0.1 at a free port, with the
// development certificate (build/dev-keys/server.pem, trusted by dev builds through the dev
// CA). Each test registers the answers it needs for exact paths (query strings are not part
// of the match); any other path answers 404. Every request is recorded so that tests can check
// what the client sent.
//
//   nb::test::HttpsService service;
//   service.reply("/v1/usage", 200, R"({"isValid":true})");
//   service.redirect("/moved", 302, service.url("/v1/usage"));
//   service.route("/custom", [](const httplib::Request& req, httplib::Response& res) { ... });
//   auto seen = service.requests();  // method, target, headers of each request so far
//
// Handlers run on the server's worker threads; the helpers below are safe to call while the
// service is running. The service stops (and releases every stalled request) when destroyed.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nb::test {

// The directory with the development CA and server certificate: the folder of the dev build's
// CA file, else $NB_SOURCE_DIR/build/dev-keys.
std::filesystem::path dev_keys_dir();

class HttpsService {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Seen {
        std::string method;
        std::string path;    // without the query
        std::string target;  // as sent, with the query
        httplib::Headers headers;

        // The value of a header (names compare case-insensitively), or nothing.
        std::optional<std::string> header(const std::string& name) const;
        std::size_t header_count(const std::string& name) const;
    };

    // Starts at once; throws (tests only) when the certificates or the port are not usable.
    explicit HttpsService(std::filesystem::path keys_dir = dev_keys_dir());
    ~HttpsService();
    HttpsService(const HttpsService&) = delete;
    HttpsService& operator=(const HttpsService&) = delete;

    int port() const { return port_; }
    std::string origin() const;  // "https://127.0.0.1:<port>"
    std::string url(const std::string& path) const { return origin() + path; }

    // General form: the handler answers every request for this exact path.
    void route(const std::string& path, Handler handler);

    // A fixed answer with the given status, body and extra headers (Content-Length is exact).
    void reply(const std::string& path, int status, std::string body,
               const std::string& content_type = "application/json", Headers headers = {});
    // A redirect answer with a Location header.
    void redirect(const std::string& path, int status, const std::string& location);
    // A 200 body of `size` bytes of `fill`, generated as it is sent (never held in memory).
    void sized_body(const std::string& path, std::uint64_t size, char fill = 'x');
    // Announces `announced` bytes in Content-Length but sends `body`: a shorter body ends with
    // the connection closed, a longer one is cut off by the client at the announced length.
    void lying_length(const std::string& path, std::uint64_t announced, std::string body);
    // A 200 body sent chunked, without Content-Length, in pieces of `piece` bytes.
    void chunked(const std::string& path, std::string body, std::size_t piece = 16 * 1024);
    // A 200 body with an honest length, sent in pieces of `piece` bytes with `pause` between.
    void slow(const std::string& path, std::string body, std::chrono::milliseconds pause,
              std::size_t piece = 1);
    // Announces `announced` bytes, sends `body` (fewer), waits until the client's system has
    // received all of it, then resets the connection (TCP RST), as a dropped network would.
    void reset_mid_body(const std::string& path, std::uint64_t announced, std::string body);
    // Accepts the request and never answers (until the service is destroyed).
    void stall(const std::string& path);

    // Every request received so far, in arrival order.
    std::vector<Seen> requests() const;
    // How many requests arrived for this path.
    std::size_t count(const std::string& path) const;

  private:
    void dispatch(const httplib::Request& request, httplib::Response& response);
    // Sleeps until `pause` has passed or the service stops; false when it stopped.
    bool wait_for(std::chrono::milliseconds pause);

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::map<std::string, Handler> routes_;
    std::vector<Seen> seen_;
};

}  // namespace nb::test
