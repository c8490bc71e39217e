#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nb::shell {

// The script injected into the page's top frame before any of its own scripts run. It gives
// the page `window.__NB__` with `invoke(command, args)` (a promise of the command's record,
// rejected with the failure text) and `listen(event, handler)` (a promise of the function that
// ends the subscription); nothing else of the shell is reachable from the page. Every message
// it posts carries `key`, which no other frame can read, so a message without it did not come
// from this script.
std::string make_bridge_script(std::string_view key);

// The message handler the script posts to: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view message_handler_name = "nb";

struct Invocation {
    std::uint64_t id = 0;
    std::string command;
    nlohmann::json args;
};

// What a window shell hands every invocation to, with the function that answers it (once,
// from any thread).
using Dispatcher =
    std::function<void(const Invocation&, std::function<void(Result<nlohmann::ordered_json>)>)>;

// Decodes one message posted by the bridge script made with `key`; a message that does not
// carry that key is refused like a malformed one.
Result<Invocation> parse_invocation(std::string_view message, std::string_view key);

// JavaScript that settles invocation `id` in the page with the answer.
std::string answer_script(std::uint64_t id, const Result<nlohmann::ordered_json>& answer);

// JavaScript that delivers an event to the page's listeners of that name.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace nb::shell
