#pragma once

#include <functional>
#include <string_view>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace nb::app {

// Emits "setup-progress" with the text; a lost event never fails the work.
void progress(AppHandle& app, std::string_view text);

// Runs on_success once when the result is a success, and hands the result back unchanged.
template <class T>
Result<T> finish_launch(Result<T> result, const std::function<void()>& on_success) {
    if (result) on_success();
    return result;
}

// The success action of a launch: ask the shell to end the event loop with status 0; when it
// cannot take the request, clean up and end the process directly.
void exit_after_launch(AppHandle& app);

}  // namespace nb::app
