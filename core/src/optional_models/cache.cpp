#include "optional_models/cache.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/fingerprint.hpp"
#include "common/poisoned.hpp"
#include "common/thread.hpp"

namespace nb::optional_models {

struct Cache::State {
    Clock clock;
    Fetcher fetcher;

    struct Latest {
        std::string key_fingerprint;
        std::optional<Policy> policy;
        std::optional<std::chrono::steady_clock::time_point> started_at;
        // Counts starts that began a fetch. Two fetches for the same key can carry the same
        // start time under a coarse or injected clock; the count still tells them apart.
        std::uint64_t generation = 0;
    };
    // A holder that leaves by an exception poisons it, since what the holder was changing may
    // be half done.
    Poisoned<Latest> latest;

    mutable std::mutex idle_mutex;
    mutable std::condition_variable idle_cv;
    int running = 0;
};

Cache::Cache(Clock clock, Fetcher fetcher) : state_(std::make_shared<State>()) {
    state_->clock = std::move(clock);
    state_->fetcher = std::move(fetcher);
}

void Cache::start(std::string_view key) {
    State& s = *state_;
    std::string fingerprint;
    std::uint64_t generation = 0;
    try {
        fingerprint = nb::fingerprint(key);
        auto hold = s.latest.lock();
        if (!hold) return;
        auto& latest = **hold;
        // The clock is read under the lock so that start times follow the order of starts.
        const auto now = s.clock();
        if (latest.key_fingerprint == fingerprint && latest.started_at &&
            now - *latest.started_at < refetch_interval)
            return;
        latest.key_fingerprint = fingerprint;
        latest.policy.reset();
        latest.started_at = now;
        generation = ++latest.generation;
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
        Thread([state = state_, key = std::string(key), fingerprint, generation, finished] {
            std::optional<Policy> result;
            try {
                result = state->fetcher(key);
            } catch (...) {
                result.reset();
            }
            try {
                auto hold = state->latest.lock();
                if (result && hold && (*hold)->key_fingerprint == fingerprint &&
                    (*hold)->generation == generation)
                    (*hold)->policy = std::move(result);
            } catch (...) {
            }
            finished();
        }).detach();
    } catch (...) {
        // No thread, no fetch: forget this start so the next one may try again.
        finished();
        try {
            auto hold = s.latest.lock();
            if (hold && (*hold)->generation == generation) (*hold)->started_at.reset();
        } catch (...) {
        }
    }
}

std::optional<Policy> Cache::ready(std::string_view key) const {
    State& s = *state_;
    try {
        const std::string fingerprint = nb::fingerprint(key);
        auto hold = s.latest.lock();
        if (!hold || (*hold)->key_fingerprint != fingerprint) return std::nullopt;
        return (*hold)->policy;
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

}  // namespace nb::optional_models
