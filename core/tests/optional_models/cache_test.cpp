#include "optional_models/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "net/http.hpp"
#include "optional_models/policy_fixture.hpp"
#include "support/https_service.hpp"

namespace nb::optional_models {
namespace {

using namespace std::chrono_literals;

Policy policy_with_revision(char digit) {
    auto policy = parse(test::valid_document().dump());
    policy->revision = std::string(64, digit);
    return *policy;
}

// A fetcher whose calls wait until the test answers them, so the test decides the order in
// which fetches end.
class ScriptedFetcher {
  public:
    Cache::Fetcher fetcher() {
        return [this](const std::string& key) {
            auto call = std::make_shared<Call>();
            call->key = key;
            auto answer = call->answer.get_future();
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(call);
            }
            cv_.notify_all();
            return answer.get();
        };
    }

    void wait_calls(std::size_t n) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return calls_.size() >= n; }));
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    // Calls are numbered in the order they reach the fetcher, which for starts made without
    // waiting in between is not necessarily the order of the starts.
    std::string key(std::size_t i) {
        std::lock_guard lock(mutex_);
        return calls_.at(i)->key;
    }
    void answer(std::size_t i, std::optional<Policy> policy) {
        call(i).answer.set_value(std::move(policy));
    }
    void fail(std::size_t i) {
        call(i).answer.set_exception(std::make_exception_ptr(std::runtime_error("fetch threw")));
    }
    // Ends every call still waiting, so no background thread outlives the test.
    void answer_rest() {
        std::lock_guard lock(mutex_);
        for (auto& c : calls_)
            if (!c->answered.exchange(true)) c->answer.set_value(std::nullopt);
    }

  private:
    struct Call {
        std::string key;
        std::promise<std::optional<Policy>> answer;
        std::atomic<bool> answered{false};
    };
    Call& call(std::size_t i) {
        std::lock_guard lock(mutex_);
        Call& c = *calls_.at(i);
        c.answered = true;
        return c;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Call>> calls_;
};

class CacheTest : public ::testing::Test {
  protected:
    void TearDown() override {
        fetches.answer_rest();
        cache.wait_idle();
    }
    void at(long seconds) { now = seconds; }
    // Waits until the policy for the key is there (the background store is not synchronous).
    void wait_ready(const std::string& key) {
        for (int i = 0; i < 1000 && !cache.ready(key); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(cache.ready(key));
    }

    std::atomic<long> now{1000};
    std::atomic<bool> clock_throws{false};
    ScriptedFetcher fetches;
    Cache cache{[this] {
                    if (clock_throws) throw std::runtime_error("clock failed");
                    return std::chrono::steady_clock::time_point(std::chrono::seconds(now));
                },
                fetches.fetcher()};
};

TEST_F(CacheTest, ReadyIsEmptyUntilTheFetchEndsAndOnlyForItsKey) {
    const Policy policy = policy_with_revision('1');
    cache.start("key-A-0123456");
    fetches.wait_calls(1);
    EXPECT_EQ(fetches.key(0), "key-A-0123456");
    EXPECT_EQ(cache.ready("key-A-0123456"), std::nullopt);

    fetches.answer(0, policy);
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), policy);
    EXPECT_EQ(cache.ready("key-B-0123456"), std::nullopt);
}

TEST_F(CacheTest, OneFetchPerKeyEveryThreeHundredSeconds) {
    at(0);
    cache.start("key-A-0123456");
    fetches.wait_calls(1);
    at(120);
    cache.start("key-A-0123456");  // the first is still running
    fetches.answer(0, policy_with_revision('1'));
    cache.wait_idle();
    at(299);
    cache.start("key-A-0123456");
    cache.wait_idle();
    EXPECT_EQ(fetches.count(), 1u);
    EXPECT_EQ(cache.ready("key-A-0123456"), policy_with_revision('1'));

    at(300);
    cache.start("key-A-0123456");
    EXPECT_EQ(cache.ready("key-A-0123456"), std::nullopt);  // dropped at once
    fetches.wait_calls(2);
    fetches.answer(1, policy_with_revision('2'));
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), policy_with_revision('2'));
}

TEST_F(CacheTest, ALateResultForAnotherKeyIsDropped) {
    cache.start("key-A-0123456");
    fetches.wait_calls(1);  // one at a time, so call numbers follow the starts
    at(1001);
    cache.start("key-B-0123456");
    fetches.wait_calls(2);
    fetches.answer(1, policy_with_revision('b'));
    wait_ready("key-B-0123456");
    fetches.answer(0, policy_with_revision('a'));
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), std::nullopt);
    EXPECT_EQ(cache.ready("key-B-0123456"), policy_with_revision('b'));
}

TEST_F(CacheTest, AnOvertakenFetchOfTheSameKeyIsDroppedEvenAtTheSameClockReading) {
    // A, then B, then A again, all at one clock reading: the first A fetch and the second
    // look alike by key and start time, yet only the second may store its result.
    cache.start("key-A-0123456");
    fetches.wait_calls(1);  // one at a time, so call numbers follow the starts
    cache.start("key-B-0123456");
    fetches.wait_calls(2);
    cache.start("key-A-0123456");
    fetches.wait_calls(3);
    fetches.answer(2, policy_with_revision('2'));
    wait_ready("key-A-0123456");
    fetches.answer(0, policy_with_revision('1'));
    fetches.answer(1, policy_with_revision('b'));
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), policy_with_revision('2'));
}

TEST_F(CacheTest, AFailedOrThrowingFetchLeavesNoPolicyAndTheCacheWorking) {
    at(0);
    cache.start("key-A-0123456");
    fetches.wait_calls(1);
    fetches.fail(0);
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), std::nullopt);

    at(300);
    cache.start("key-A-0123456");
    fetches.wait_calls(2);
    fetches.answer(1, std::nullopt);
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), std::nullopt);

    at(600);
    cache.start("key-A-0123456");
    fetches.wait_calls(3);
    fetches.answer(2, policy_with_revision('3'));
    cache.wait_idle();
    EXPECT_EQ(cache.ready("key-A-0123456"), policy_with_revision('3'));
}

TEST_F(CacheTest, AHolderThatThrowsTurnsTheCacheOff) {
    cache.start("key-A-0123456");
    fetches.wait_calls(1);
    fetches.answer(0, policy_with_revision('1'));
    cache.wait_idle();
    ASSERT_TRUE(cache.ready("key-A-0123456"));

    clock_throws = true;
    cache.start("key-B-0123456");  // throws inside the lock; start itself never fails
    clock_throws = false;

    EXPECT_EQ(cache.ready("key-A-0123456"), std::nullopt);
    at(5000);
    cache.start("key-C-0123456");
    cache.wait_idle();
    EXPECT_EQ(fetches.count(), 1u);
    EXPECT_EQ(cache.ready("key-C-0123456"), std::nullopt);
}

TEST(CacheService, FetchesFromTheServiceOncePerInterval) {
    net::global_init();
    nb::test::HttpsService service;
    service.reply("/nimbara/client-config", 200, test::valid_document().dump());
    Cache cache([] { return std::chrono::steady_clock::now(); },
                [url = service.url("/nimbara/client-config")](const std::string& key) {
                    return fetch(key, url);
                });
    cache.start("sk-cache-key-1");
    cache.start("sk-cache-key-1");
    cache.wait_idle();
    ASSERT_TRUE(cache.ready("sk-cache-key-1"));
    EXPECT_EQ(cache.ready("sk-cache-key-1")->default_model, "gpt-5.1-codex");
    EXPECT_EQ(service.count("/nimbara/client-config"), 1u);
}

}  // namespace
}  // namespace nb::optional_models
