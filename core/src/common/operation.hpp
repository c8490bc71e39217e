#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace nb {

// The process-wide lock that keeps saving, launching and installing an update from
// overlapping. It is only ever tried, never waited for. A holder that leaves by an exception
// poisons it: from then on it counts as held, because the work it guarded may be half done.
class OperationLock {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : lock_(std::exchange(other.lock_, nullptr)), exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_ == nullptr) return;
            if (std::uncaught_exceptions() > exceptions_) lock_->poisoned_.store(true);
            lock_->mutex_.unlock();
        }

    private:
        friend class OperationLock;
        explicit Guard(OperationLock& lock)
            : lock_(&lock), exceptions_(std::uncaught_exceptions()) {}
        OperationLock* lock_;
        int exceptions_;
    };

    // The guard when the lock was free and healthy; nothing when another holder has it or a
    // holder left it poisoned.
    std::optional<Guard> try_lock() {
        if (!mutex_.try_lock()) return std::nullopt;
        if (poisoned_.load()) {
            mutex_.unlock();
            return std::nullopt;
        }
        return Guard(*this);
    }

    bool poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

inline OperationLock OPERATION;

inline constexpr const char* operation_busy_message = "请等待当前操作完成。";

}  // namespace nb
