#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace nb::net {

// One HTTPS request as the launcher makes it. Only https:// URLs are accepted, also as the
// target of a redirect; certificates are always checked. Every request carries the user
// agent "NB-Agent/<version>" and the extra headers given here, nothing else of ours.
struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, in order
    long connect_timeout_seconds = 10;
    long total_timeout_seconds = 60;
    bool follow_redirects = false;
    long max_redirects = 10;  // only when follow_redirects
};

// Why a request did not produce a usable answer. Callers turn these into their own messages.
enum class ErrorKind {
    client,     // the client could not be prepared (initialisation, bad options, bad URL)
    transport,  // connection, TLS, time limit, refused scheme, too many redirects
    status,     // the final status is not one the caller reads; its body was not read
    too_large,  // the body went past the caller's cap (detected at cap + 1 byte)
    read,       // the body could not be received in full once the answer had started
    aborted,    // a callback of the caller asked to stop
};

struct Error {
    ErrorKind kind;
    std::string detail;  // for diagnostics in tests only; never shown to users
    // Only with ErrorKind::read: the server ended the body in good order before the length it
    // had announced. Without it a read failure is a broken connection (a reset, a stall cut
    // off by the time limit, a damaged stream), which callers may report differently.
    bool ended_early = false;
    long status = 0;  // the final status once it was known (always with ErrorKind::status)
};

template <class T>
using NetResult = nb::Result<T, Error>;

struct Response {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // announced length of the final response
    std::string body;
};

// Which final statuses a caller reads the body of; an empty filter reads every status.
using StatusFilter = std::function<bool(long status)>;

// Told of each piece of the body once it is collected, with the announced length, so a caller
// can show progress of a collected download.
using PieceSink = std::function<void(std::size_t piece, std::optional<std::uint64_t> length)>;

// Sends the request and collects the body. The final status is judged before any of the body
// is read: one that `wanted` refuses ends the transfer at once with ErrorKind::status. The body
// is read through a cap: at most body_cap + 1 bytes arrive, and a body longer than body_cap
// fails with ErrorKind::too_large without the rest being read. Without a filter a status of 300
// or above is not an error here; callers judge it.
NetResult<Response> fetch(const Request& request, std::size_t body_cap,
                          const StatusFilter& wanted = {}, const PieceSink& on_piece = {});

// Streaming form for large downloads. on_response is called once with the final status and
// the announced length before any data; returning false stops the transfer (aborted).
// on_data receives the body in pieces as they arrive; returning false stops it (aborted).
struct StreamHandler {
    std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_response;
    std::function<bool(std::span<const char> piece)> on_data;
};

// Returns the final status once the whole body has been delivered.
NetResult<long> stream(const Request& request, const StreamHandler& handler);

// Process-wide initialisation of the HTTP library. Called once from main before any thread
// starts; safe to call again (later calls do nothing).
void global_init();

}  // namespace nb::net
