#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace nb {

// The stack every thread the launcher starts for real work is given. A Mac gives a secondary
// thread 512 KiB unless its creator asks for more, Linux 8 MiB; asking for the same size on
// both makes whatever fits on one fit on the other. It is a multiple of every page size a Mac
// or Linux uses (macOS refuses a size that is not).
inline constexpr std::size_t thread_stack_bytes = std::size_t{8} << 20;

// A thread running `body` on a stack of `stack_bytes`. As with std::thread, a thread that cannot
// be created (the size refused included: it never runs on a stack it did not ask for) throws
// std::system_error, and an exception leaving the body ends the process. Unlike std::thread, a
// thread still joinable when its owner goes is joined, so every way out of a scope waits for it.
class Thread {
  public:
    explicit Thread(std::function<void()> body, std::size_t stack_bytes = thread_stack_bytes);
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) = delete;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    [[nodiscard]] bool joinable() const { return joinable_; }
    void join();
    void detach();

  private:
    pthread_t handle_{};
    bool joinable_ = false;
};

}  // namespace nb
