#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/thread.hpp"

namespace {

using nb::Thread;

// The stack size of the calling thread as the C library reports it; 0 where it cannot say.
std::size_t own_stack_bytes() {
#if defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
#else
    return 0;
#endif
}

TEST(Thread, RunsOnTheStackItAskedFor) {
    if (own_stack_bytes() == 0) GTEST_SKIP() << "this C library does not report a stack size";
    // The default, a Mac's default for a secondary thread and twice Linux's: the last two are
    // not what the system gives unasked. The largest comes last, because glibc hands a new
    // thread a freed stack of up to four times the size it asks for.
    const std::size_t sizes[] = {nb::thread_stack_bytes, std::size_t{512} << 10,
                                 std::size_t{16} << 20};
    for (const std::size_t asked : sizes) {
        std::size_t seen = 0;
        if (asked == nb::thread_stack_bytes)
            Thread([&] { seen = own_stack_bytes(); }).join();
        else
            Thread([&] { seen = own_stack_bytes(); }, asked).join();
        EXPECT_EQ(seen, asked);
    }
}

TEST(Thread, ASizeTheSystemRefusesThrowsInsteadOfRunningOnAnotherStack) {
    bool ran = false;
    EXPECT_THROW(Thread([&] { ran = true; }, 1000), std::system_error);
    EXPECT_FALSE(ran);
}

TEST(Thread, IsJoinedWhenItsOwnerGoesAndNotWhenDetached) {
    int finished = 0;
    {
        // The body outlasts the scope unless the owner waits for it.
        Thread first([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++finished;
        });
        Thread moved(std::move(first));
        EXPECT_FALSE(first.joinable());
        EXPECT_TRUE(moved.joinable());
    }
    EXPECT_EQ(finished, 1);  // joined once, by the thread it moved to

    Thread detached([] {});
    detached.detach();
    EXPECT_FALSE(detached.joinable());
}

}  // namespace
