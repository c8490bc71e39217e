#include "net/pac_runs.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace nb::net {

bool PacFailures::failed_recently(const std::string& url, PacClock::time_point now) {
    const std::lock_guard lock(mutex_);
    // Entries past their time go here, so the map holds no more than the URLs of the last
    // minute (the system names one or two).
    std::erase_if(failed_at_,
                  [now](const auto& entry) { return now - entry.second >= pac_failure_memory; });
    return failed_at_.contains(url);
}

void PacFailures::record(const std::string& url, bool answered, PacClock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (answered) {
        failed_at_.erase(url);
    } else {
        failed_at_[url] = now;
    }
}

PacFailures& pac_failures() {
    static PacFailures failures;
    return failures;
}

bool wait_for_pac_answer(PacClock::time_point deadline,
                         const std::function<PacClock::time_point()>& now,
                         const std::function<bool(std::chrono::duration<double>)>& turn) {
    for (auto left = deadline - now(); left > PacClock::duration::zero(); left = deadline - now()) {
        if (turn(std::chrono::duration<double>(left))) return true;
    }
    return false;
}

}  // namespace nb::net
