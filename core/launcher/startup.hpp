#pragma once

// The steps of the launcher's start-up that every build of it takes: the launcher itself and
// the benchmark build that times it.

#include <cstddef>
#include <functional>
#include <string>

#include "shell/context.hpp"

namespace nb::launcher {

// Writes the message to standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& message);

// Builds the application context on its own thread with an 8 MiB stack and waits for it. Ends
// the process with status 101 and one line on standard error when that thread cannot be
// created or the context cannot be built: without it there is nothing to show.
shell::AppContext build_context_on_big_stack(const shell::EmbeddedAsset* assets, std::size_t count);

// Runs `work` on a detached thread with an 8 MiB stack, for start-up work that must not hold
// the window back. Best effort: when no thread can be had, the work is not done (each such
// piece is also done where it is needed later). The process may end while the work runs; it
// ends without unwinding, so what `work` refers to must live until then.
void start_in_background(std::function<void()> work);

// The launcher's own path, which a restart starts again; empty where a restart does not need
// it (a macOS bundle is relaunched through the workspace).
std::string own_executable();

// In test builds, takes "--automation" out of the arguments (the toolkit refuses options it
// does not know) and says whether it was there. Other builds take nothing and answer false.
bool take_automation_flag(int& argc, char** argv);

}  // namespace nb::launcher
