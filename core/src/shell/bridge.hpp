#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nb::shell {

// The script injected into the page before any of its own scripts run. It gives the page
// `window.__NB__` with `invoke(command, args)` (a promise of the command's record, rejected
// with the failure text) and `listen(event, handler)` (a promise of the function that ends
// the subscription); nothing else of the shell is reachable from the page.
std::string_view bridge_script();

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

// Decodes one message posted by the bridge script.
Result<Invocation> parse_invocation(std::string_view message);

// JavaScript that settles invocation `id` in the page with the answer.
std::string answer_script(std::uint64_t id, const Result<nlohmann::ordered_json>& answer);

// JavaScript that delivers an event to the page's listeners of that name.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace nb::shell
