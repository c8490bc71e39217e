#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/poisoned.hpp"

namespace {

using nb::Poisoned;

TEST(Poisoned, KeepsItsValueFromOneHolderToTheNext) {
    Poisoned<std::string> cell("first");
    {
        auto guard = cell.lock();
        ASSERT_TRUE(guard);
        EXPECT_EQ(**guard, "first");
        (*guard)->append(" second");
    }
    auto guard = cell.try_lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(**guard, "first second");
}

TEST(Poisoned, TryLockAnswersNothingWhileHeldAndLockWaitsForTheHolder) {
    Poisoned<int> cell;
    std::atomic<bool> released = false;
    std::thread waiter;
    {
        auto held = cell.try_lock();
        ASSERT_TRUE(held);
        EXPECT_FALSE(cell.try_lock());
        waiter = std::thread([&] {
            auto guard = cell.lock();
            EXPECT_TRUE(released.load()) << "lock returned while another holder had it";
            ASSERT_TRUE(guard);
            **guard = 7;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
    }
    waiter.join();
    auto guard = cell.try_lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(**guard, 7);
}

TEST(Poisoned, AHolderThatLeavesByAnExceptionPoisonsItForGood) {
    Poisoned<int> cell;
    try {
        auto guard = cell.lock();
        **guard = 1;
        throw std::runtime_error("half done");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(cell.poisoned());
    EXPECT_FALSE(cell.try_lock());
    EXPECT_FALSE(cell.lock()) << "lock must not wait for nor hand out a poisoned value";
}

// A destructor that runs while an exception unwinds may still take and release the lock
// normally; only an exception that leaves the holder's own scope poisons it.
TEST(Poisoned, AHolderTakenDuringUnwindingAndReleasedNormallyLeavesItHealthy) {
    Poisoned<int> cell;
    struct TouchOnUnwind {
        Poisoned<int>& cell;
        ~TouchOnUnwind() {
            auto guard = cell.lock();
            if (guard) **guard = 3;
        }
    };
    try {
        TouchOnUnwind touch{cell};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(cell.poisoned());
    auto guard = cell.try_lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(**guard, 3);
}

}  // namespace
