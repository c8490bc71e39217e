#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "common/result.hpp"

namespace nb {

// What command bodies need of the window shell: emitting events to the page, asking the
// application to exit, and restarting it. The shell backends implement it; tests record it.
class AppHandle {
  public:
    virtual ~AppHandle() = default;

    // Delivers the event to every page listener of that name. Callable from any thread.
    // Callers ignore the failure: a lost progress event never fails the work.
    virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

    // Ends the event loop; the process exits with the status.
    virtual Status request_exit(int status) = 0;

    // Flushes the output and ends the process with the status at once, without exit handlers
    // (workers may still be inside libraries those would tear down). Used when the exit
    // request itself cannot be delivered, and by the launcher once its event loop has ended.
    [[noreturn]] virtual void exit_now(int status) = 0;

    // Ends the process and starts the installed program again. Does not return on success.
    virtual Status restart() = 0;
};

}  // namespace nb
