#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace nb {

// A value reachable only while its lock is held. A holder that leaves by an exception poisons
// it: from then on the value counts as lost, because what the holder was changing may be half
// done, and neither try_lock nor lock hands it out again.
template <class T>
class Poisoned {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        // The flag is set before the lock is released, so no later holder sees the value.
        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_.store(true);
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class Poisoned;
        Guard(Poisoned& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        Poisoned* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Poisoned() = default;
    explicit Poisoned(T value) : value_(std::move(value)) {}
    Poisoned(const Poisoned&) = delete;
    Poisoned& operator=(const Poisoned&) = delete;

    // The guard when the lock was free and healthy; nothing when another holder has it or a
    // holder left it poisoned. Never waits.
    std::optional<Guard> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || poisoned_.load()) return std::nullopt;
        return Guard(*this, std::move(lock));
    }

    // Waits for the lock; nothing when a holder left it poisoned.
    std::optional<Guard> lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_.load()) return std::nullopt;
        return Guard(*this, std::move(lock));
    }

    bool poisoned() const { return poisoned_.load(); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace nb
