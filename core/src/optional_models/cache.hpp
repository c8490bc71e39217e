#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "optional_models/policy.hpp"

namespace nb::optional_models {

inline constexpr std::chrono::seconds refetch_interval{300};

// The policy of the latest fetch, kept for the key it was fetched with. It holds only the
// key's fingerprint, never the key. Results of fetches that a newer start has overtaken are
// dropped. A holder that leaves the cache's lock by an exception poisons it, and a poisoned
// cache is off for good: start does nothing and ready answers nothing.
class Cache {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Fetcher = std::function<std::optional<Policy>(const std::string& key)>;

    Cache(Clock clock, Fetcher fetcher);

    // Begins a background fetch for the key unless one for the same key began less than
    // refetch_interval ago. Never fails and never waits for the network.
    void start(std::string_view key);
    // The cached policy when it belongs to this key; never waits.
    std::optional<Policy> ready(std::string_view key) const;
    // Waits until every background fetch begun so far has stored or dropped its result.
    void wait_idle() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The process's one cache: the steady clock and fetch() against the build's policy address.
Cache& cache();

}  // namespace nb::optional_models
