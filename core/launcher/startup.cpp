#include "startup.hpp"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "common/result.hpp"
#include "common/thread.hpp"
#include "nb_build_settings.hpp"

namespace nb::launcher {

void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(101);
}

shell::AppContext build_context_on_big_stack(const shell::EmbeddedAsset* assets,
                                             std::size_t count) {
    std::optional<Result<shell::AppContext>> result;
    try {
        Thread([&] { result = shell::build_context(assets, count); }).join();
    } catch (const std::system_error&) {
        fatal("failed to spawn the thread that builds the application context (8 MiB stack)");
    }
    if (!*result)
        fatal("the generated application context failed during creation: " + result->error());
    return std::move(**result);
}

void start_in_background(std::function<void()> work) {
    try {
        Thread(std::move(work)).detach();
    } catch (...) {  // best effort, and called from the toolkit's loop, which nothing may leave
    }
}

std::string own_executable() {
#if defined(__APPLE__)
    return {};
#else
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
#endif
}

bool take_automation_flag(int& argc, char** argv) {
    if constexpr (!build::automation) return false;
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

}  // namespace nb::launcher
