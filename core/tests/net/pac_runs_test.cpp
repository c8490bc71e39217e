#include "net/pac_runs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace nb::net {
namespace {

using namespace std::chrono_literals;

PacClock::time_point at(std::chrono::seconds since_start) {
    return PacClock::time_point() + 1h + since_start;
}

// A PAC server that does not answer costs one request the time limit, then the requests of
// the next minute go on without running it; a server that answers again is used again at once.
TEST(PacFailures, AFailedPacUrlIsSkippedForAMinuteAndAnAnswerForgetsIt) {
    const std::string pac = "http://10.0.0.1/proxy.pac";
    struct Step {
        enum { failed, answered, ask } what;
        std::string url;
        std::chrono::seconds when;
        bool skipped = false;  // for ask: whether the run is left out
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing failed", {{Step::ask, pac, 0s, false}}},
        {"a failure is remembered for a minute",
         {{Step::failed, pac, 0s},
          {Step::ask, pac, 0s, true},
          {Step::ask, pac, 59s, true},
          {Step::ask, pac, 60s, false}}},
        {"an answer forgets an earlier failure",
         {{Step::failed, pac, 0s}, {Step::answered, pac, 5s}, {Step::ask, pac, 6s, false}}},
        {"an answer alone is not remembered",
         {{Step::answered, pac, 0s}, {Step::ask, pac, 1s, false}}},
        {"another URL is run",
         {{Step::failed, pac, 0s}, {Step::ask, "http://wpad/wpad.dat", 1s, false}}},
        {"a later failure starts the minute again",
         {{Step::failed, pac, 0s},
          {Step::failed, pac, 50s},
          {Step::ask, pac, 100s, true},
          {Step::ask, pac, 110s, false}}},
        {"a URL forgotten once is run after asking about another",
         {{Step::failed, pac, 0s},
          {Step::failed, "http://wpad/wpad.dat", 30s},
          {Step::ask, "http://wpad/wpad.dat", 61s, true},
          {Step::ask, pac, 62s, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacFailures failures;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.what == Step::ask) {
                EXPECT_EQ(failures.failed_recently(step.url, at(step.when)), step.skipped);
            } else {
                failures.record(step.url, step.what == Step::answered, at(step.when));
            }
        }
    }
}

// The run loop is run until the answer comes or the time limit has passed: a turn that
// returns early without the answer is followed by another with the time that is left.
TEST(PacWait, RunsTheRunLoopAgainWithTheTimeLeftUntilTheAnswerOrTheDeadline) {
    struct Turn {
        std::chrono::duration<double> takes;  // how far the scripted clock moves in the turn
        bool over;
    };
    struct Case {
        const char* what;
        std::chrono::seconds deadline;
        std::vector<Turn> turns;
        std::vector<double> given;  // the seconds each turn is given
        bool answered;
    };
    const Case cases[] = {
        {"the answer in the first turn", 10s, {{2s, true}}, {10}, true},
        {"a turn that returns early, then the answer",
         10s,
         {{3s, false}, {4s, true}},
         {10, 7},
         true},
        {"early returns, then the deadline",
         10s,
         {{2s, false}, {2.5s, false}, {5.5s, false}},
         {10, 8, 5.5},
         false},
        {"the whole time in one turn without the answer", 10s, {{10s, false}}, {10}, false},
        {"no time at all", 0s, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = at(0s);
        std::vector<double> given;
        const bool answered = wait_for_pac_answer(
            at(c.deadline), [&] { return clock; },
            [&](std::chrono::duration<double> left) {
                given.push_back(left.count());
                if (given.size() > c.turns.size()) {
                    ADD_FAILURE() << "a turn past the script, with " << left.count() << " s left";
                    return true;
                }
                const Turn& turn = c.turns[given.size() - 1];
                clock += std::chrono::duration_cast<PacClock::duration>(turn.takes);
                return turn.over;
            });
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(given, c.given);
    }
}

// Requests on several threads share the memo: each thread's failure is kept while the others
// record and ask (and ThreadSanitizer sees every access).
TEST(PacFailures, ConcurrentRequestsShareTheMemo) {
    PacFailures failures;
    constexpr int threads = 8;
    std::vector<std::thread> requests;
    for (int t = 0; t < threads; ++t) {
        requests.emplace_back([&failures, t] {
            const std::string mine = "http://pac" + std::to_string(t) + ".lan/proxy.pac";
            for (int i = 0; i < 200; ++i) {
                failures.record(mine, false, at(1s));
                failures.record("http://shared.lan/proxy.pac", i % 2 == 0, at(1s));
                EXPECT_TRUE(failures.failed_recently(mine, at(2s)));
            }
        });
    }
    for (auto& request : requests) request.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_TRUE(
            failures.failed_recently("http://pac" + std::to_string(t) + ".lan/proxy.pac", at(3s)));
}

}  // namespace
}  // namespace nb::net
