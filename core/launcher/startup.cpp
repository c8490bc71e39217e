#include "startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "common/result.hpp"
#include "nb_build_settings.hpp"

namespace nb::launcher {

void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(101);
}

shell::AppContext build_context_on_big_stack(const shell::EmbeddedAsset* assets,
                                             std::size_t count) {
    struct Job {
        const shell::EmbeddedAsset* assets;
        std::size_t count;
        std::optional<Result<shell::AppContext>> result;
    } job{assets, count, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u * 1024 * 1024);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            j->result = shell::build_context(j->assets, j->count);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        fatal("failed to spawn the thread that builds the application context (8 MiB stack)");
    pthread_join(thread, nullptr);
    if (!*job.result)
        fatal("the generated application context failed during creation: " + job.result->error());
    return std::move(**job.result);
}

void start_in_background(std::function<void()> work) {
    auto job = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstacksize(&attributes, 8u * 1024 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            const std::unique_ptr<std::function<void()>> owned(
                static_cast<std::function<void()>*>(data));
            (*owned)();
            return nullptr;
        },
        job.get());
    pthread_attr_destroy(&attributes);
    if (rc == 0) (void)job.release();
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
