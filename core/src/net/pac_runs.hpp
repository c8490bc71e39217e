#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace nb::net {

// What decides, on every system, when a PAC file is run for a request and how long the request
// waits for its answer; only the run itself is the operating system's.
using PacClock = std::chrono::steady_clock;

// How long one run (the file's download included) may take before the request goes on without
// its answer.
inline constexpr std::chrono::seconds pac_time_limit{10};

// How long a PAC URL whose run failed or ran out of time is not run again. A server that does
// not answer would otherwise cost every request the whole time limit; one that answers is
// cached by the system, so a success is cheap to run again and is not remembered.
inline constexpr std::chrono::seconds pac_failure_memory{60};

// The PAC URLs whose last run failed, each until it is forgotten. Every request of the process
// shares one (the system names the same PAC URL to all of them), from any thread.
class PacFailures {
  public:
    // Whether `url` failed less than pac_failure_memory before `now`.
    bool failed_recently(const std::string& url, PacClock::time_point now);
    // A run of `url` that ended at `now`: a failure is remembered from then, an answer forgets
    // an earlier failure.
    void record(const std::string& url, bool answered, PacClock::time_point now);

  private:
    std::mutex mutex_;
    std::map<std::string, PacClock::time_point> failed_at_;
};

// The process's one memo of failed PAC URLs.
PacFailures& pac_failures();

// Waits for a run's answer until `deadline`: `turn` runs the run loop for at most the seconds it
// is given and says whether the wait is over (the answer has come, or nothing is left to wait
// for). A run loop can return before its time with neither (something else stopped it), so
// turns follow each other with the time that is left. Answers whether a turn ended the wait
// before the deadline.
bool wait_for_pac_answer(PacClock::time_point deadline,
                         const std::function<PacClock::time_point()>& now,
                         const std::function<bool(std::chrono::duration<double>)>& turn);

}  // namespace nb::net
