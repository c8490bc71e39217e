#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "common/result.hpp"

namespace nb::app {

using Answer = Result<nlohmann::ordered_json>;
// Answers one invocation; called exactly once, from any thread.
using Responder = std::function<void(Answer)>;

// Runs a blocking body off the window's thread and hands its answer to the responder. A body
// that ends by an exception, or a worker that cannot be started, yields `abnormal_message`
// instead of a result.
void spawn_blocking(std::function<Answer()> body, std::string abnormal_message, Responder respond);

}  // namespace nb::app
