#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

#include "nb_build_settings.hpp"

namespace nb::net {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

std::unexpected<Error> error(ErrorKind kind, std::string detail) {
    return std::unexpected<Error>(Error{kind, std::move(detail)});
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// State of one transfer, shared by the callbacks. libcurl hands us every header block it
// receives (interim 1xx answers and, when following, each redirect); only the block of the
// final response counts, so the announced length is taken from the headers of that block
// rather than from libcurl's running totals.
struct Transfer {
    CURL* handle = nullptr;
    bool follow_redirects = false;
    const StreamHandler* handler = nullptr;

    // Current header block.
    std::optional<std::uint64_t> block_length;
    bool block_chunked = false;
    bool block_location = false;

    // Final response.
    bool answered = false;
    long status = 0;
    std::optional<std::uint64_t> content_length;

    // Why we stopped the transfer ourselves, if we did.
    std::optional<ErrorKind> stopped;
    std::string stop_detail;
};

// Called at the blank line ending a header block: decides whether this block is the final
// response and, if it is, reports it to the caller.
bool finish_header_block(Transfer& t) {
    long code = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code >= 100 && code < 200;
    const bool followed = t.follow_redirects && code >= 300 && code < 400 && t.block_location;
    if (interim || followed) return true;
    t.answered = true;
    t.status = code;
    t.content_length = t.block_chunked ? std::nullopt : t.block_length;
    if (t.handler != nullptr && t.handler->on_response &&
        !t.handler->on_response(t.status, t.content_length)) {
        t.stopped = ErrorKind::aborted;
        t.stop_detail = "stopped by the response callback";
        return false;
    }
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (t.answered) return bytes;  // trailers after a chunked body
    const std::string_view line(data, bytes);
    if (starts_with_nocase(line, "HTTP/")) {
        t.block_length.reset();
        t.block_chunked = false;
        t.block_location = false;
    } else if (trim(line).empty()) {
        if (!finish_header_block(t)) return 0;
    } else if (starts_with_nocase(line, "content-length:")) {
        const auto value = trim(line.substr(15));
        std::uint64_t length = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && end == value.data() + value.size() && !value.empty())
            t.block_length = length;
    } else if (starts_with_nocase(line, "transfer-encoding:")) {
        std::string value(trim(line.substr(18)));
        std::ranges::transform(value, value.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        t.block_chunked = value.find("chunked") != std::string::npos;
    } else if (starts_with_nocase(line, "location:")) {
        t.block_location = true;
    }
    return bytes;
}

struct Collect {
    Transfer* transfer;
    std::size_t cap;
    std::string* body;
};

size_t on_collect(char* data, size_t size, size_t count, void* user) {
    auto& c = *static_cast<Collect*>(user);
    const size_t bytes = size * count;
    const std::size_t room = c.cap - c.body->size();
    if (bytes > room) {
        // One byte past the cap is enough to know; the rest is never read.
        c.transfer->stopped = ErrorKind::too_large;
        c.transfer->stop_detail = "body larger than the cap";
        return 0;
    }
    c.body->append(data, bytes);
    return bytes;
}

size_t on_stream(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (t.handler->on_data && !t.handler->on_data(std::span<const char>(data, bytes))) {
        t.stopped = ErrorKind::aborted;
        t.stop_detail = "stopped by the data callback";
        return 0;
    }
    return bytes;
}

// Builds the handle with everything every request of ours shares.
NetResult<Easy> prepare(const Request& request, Transfer& transfer, HeaderList& headers) {
    global_init();
    Easy easy(curl_easy_init());
    if (!easy) return error(ErrorKind::client, "curl_easy_init failed");
    CURL* h = easy.get();
    transfer.handle = h;
    transfer.follow_redirects = request.follow_redirects;

    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) return error(ErrorKind::client, "cannot build the header list");
        (void)headers.release();
        headers.reset(next);
    }

    const std::string user_agent(nb::build::user_agent);
    CURLcode rc = CURLE_OK;
    auto set = [&](auto option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, request.follow_redirects ? request.max_redirects : 0L);
    set(CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    set(CURLOPT_TIMEOUT, request.total_timeout_seconds);
    set(CURLOPT_USERAGENT, user_agent.c_str());  // copied by libcurl
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    if constexpr (!nb::build::dev_ca_file.empty()) {
        // Development builds also trust the local service's authority. CAINFO names the one
        // bundle file libcurl reads, so it becomes the dev authority alone, while the system's
        // hashed certificate directory (CAPATH, left at libcurl's default) keeps every public
        // root trusted as well.
        const std::string dev_ca(nb::build::dev_ca_file);
        set(CURLOPT_CAINFO, dev_ca.c_str());
    }
    if (rc != CURLE_OK) return error(ErrorKind::client, curl_easy_strerror(rc));
    return easy;
}

NetResult<void> perform(Transfer& transfer) {
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(transfer.handle, CURLOPT_ERRORBUFFER, message);
    const CURLcode rc = curl_easy_perform(transfer.handle);
    curl_easy_setopt(transfer.handle, CURLOPT_ERRORBUFFER, nullptr);
    if (transfer.stopped) return error(*transfer.stopped, transfer.stop_detail);
    if (rc == CURLE_OK) {
        if (!transfer.answered) return error(ErrorKind::transport, "no response");
        return {};
    }
    std::string detail = message[0] != '\0' ? message : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_FAILED_INIT:
        case CURLE_URL_MALFORMAT:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_NOT_BUILT_IN:
            return error(ErrorKind::client, std::move(detail));
        default:
            break;
    }
    // Once the final answer has begun, a failure belongs to reading its body.
    if (!transfer.answered) return error(ErrorKind::transport, std::move(detail));
    return std::unexpected<Error>(
        Error{ErrorKind::read, std::move(detail), /*ended_early=*/rc == CURLE_PARTIAL_FILE});
}

}  // namespace

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

NetResult<Response> fetch(const Request& request, std::size_t body_cap) {
    Transfer transfer;
    HeaderList headers;
    auto easy = prepare(request, transfer, headers);
    if (!easy) return std::unexpected(easy.error());

    Response response;
    Collect collect{&transfer, body_cap, &response.body};
    if (curl_easy_setopt(easy->get(), CURLOPT_WRITEFUNCTION, &on_collect) != CURLE_OK ||
        curl_easy_setopt(easy->get(), CURLOPT_WRITEDATA, &collect) != CURLE_OK)
        return error(ErrorKind::client, "cannot set the body callback");
    if (auto done = perform(transfer); !done) return std::unexpected(done.error());
    response.status = transfer.status;
    response.content_length = transfer.content_length;
    return response;
}

NetResult<long> stream(const Request& request, const StreamHandler& handler) {
    Transfer transfer;
    transfer.handler = &handler;
    HeaderList headers;
    auto easy = prepare(request, transfer, headers);
    if (!easy) return std::unexpected(easy.error());

    if (curl_easy_setopt(easy->get(), CURLOPT_WRITEFUNCTION, &on_stream) != CURLE_OK ||
        curl_easy_setopt(easy->get(), CURLOPT_WRITEDATA, &transfer) != CURLE_OK)
        return error(ErrorKind::client, "cannot set the body callback");
    if (auto done = perform(transfer); !done) return std::unexpected(done.error());
    return transfer.status;
}

}  // namespace nb::net
