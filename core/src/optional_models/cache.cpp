#include "optional_models/cache.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "file_access/file_access.hpp"

namespace nb::optional_models {

struct Cache::State {
    Clock clock;
    Fetcher fetcher;

    mutable std::mutex mutex;
    bool poisoned = false;
    std::string key_fingerprint;
    std::optional<Policy> policy;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    // Counts starts that began a fetch. Two fetches for the same key can carry the same start
    // time under a coarse or injected clock; the count still tells them apart.
    std::uint64_t generation = 0;

    mutable std::mutex idle_mutex;
    mutable std::condition_variable idle_cv;
    int running = 0;
};

namespace {

// Holds the cache's lock; leaving the scope by an exception poisons the cache, since what the
// holder was changing may be half done. The flag is set before the lock is released.
class Holder {
  public:
    Holder(std::mutex& mutex, bool& poisoned)
        : lock_(mutex), poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
    ~Holder() {
        if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool poisoned() const { return poisoned_; }

  private:
    std::unique_lock<std::mutex> lock_;
    bool& poisoned_;
    int exceptions_;
};

}  // namespace

Cache::Cache(Clock clock, Fetcher fetcher) : state_(std::make_shared<State>()) {
    state_->clock = std::move(clock);
    state_->fetcher = std::move(fetcher);
}

void Cache::start(std::string_view key) {
    State& s = *state_;
    std::string fingerprint;
    std::uint64_t generation = 0;
    try {
        fingerprint = file_access::fingerprint(key);
        Holder hold(s.mutex, s.poisoned);
        if (hold.poisoned()) return;
        // The clock is read under the lock so that start times follow the order of starts.
        const auto now = s.clock();
        if (s.key_fingerprint == fingerprint && s.started_at &&
            now - *s.started_at < refetch_interval)
            return;
        s.key_fingerprint = fingerprint;
        s.policy.reset();
        s.started_at = now;
        generation = ++s.generation;
    } catch (...) {
        return;  // starting is best effort; a throw inside the lock has poisoned the cache
    }

    {
        std::lock_guard idle(s.idle_mutex);
        ++s.running;
    }
    auto finished = [state = state_] {
        std::lock_guard idle(state->idle_mutex);
        --state->running;
        state->idle_cv.notify_all();
    };
    try {
        std::thread([state = state_, key = std::string(key), fingerprint, generation, finished] {
            std::optional<Policy> result;
            try {
                result = state->fetcher(key);
            } catch (...) {
                result.reset();
            }
            try {
                Holder hold(state->mutex, state->poisoned);
                if (result && !hold.poisoned() && state->key_fingerprint == fingerprint &&
                    state->generation == generation)
                    state->policy = std::move(result);
            } catch (...) {
            }
            finished();
        }).detach();
    } catch (...) {
        // No thread, no fetch: forget this start so the next one may try again.
        finished();
        try {
            Holder hold(s.mutex, s.poisoned);
            if (!hold.poisoned() && s.generation == generation) s.started_at.reset();
        } catch (...) {
        }
    }
}

std::optional<Policy> Cache::ready(std::string_view key) const {
    State& s = *state_;
    try {
        const std::string fingerprint = file_access::fingerprint(key);
        Holder hold(s.mutex, s.poisoned);
        if (hold.poisoned() || s.key_fingerprint != fingerprint) return std::nullopt;
        return s.policy;
    } catch (...) {
        return std::nullopt;
    }
}

void Cache::wait_idle() const {
    std::unique_lock idle(state_->idle_mutex);
    state_->idle_cv.wait(idle, [this] { return state_->running == 0; });
}

Cache& cache() {
    static Cache instance([] { return std::chrono::steady_clock::now(); },
                          [](const std::string& key) { return fetch(key); });
    return instance;
}

void start(std::string_view key) {
    cache().start(key);
}

std::optional<Policy> ready(std::string_view key) {
    return cache().ready(key);
}

}  // namespace nb::optional_models
