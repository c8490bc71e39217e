#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/app_handle.hpp"

namespace nb::test {

struct RecordedEvent {
    std::string name;
    nlohmann::ordered_json payload;
};

// An application handle that remembers what the core asked of the shell.
class RecordingApp final : public AppHandle {
  public:
    Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
        if (fail_emit_) return fail("emit failed");
        return {};
    }
    Status request_exit(int status) override {
        std::lock_guard lock(mutex_);
        exit_requests_.push_back(status);
        if (fail_exit_) return fail("exit refused");
        return {};
    }
    [[noreturn]] void exit_now(int status) override { throw ExitNow{status}; }
    Status restart() override {
        std::lock_guard lock(mutex_);
        ++restarts_;
        return {};
    }

    struct ExitNow {
        int status;
    };

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<RecordedEvent> events_named(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<RecordedEvent> out;
        for (const auto& e : events_)
            if (e.name == name) out.push_back(e);
        return out;
    }
    std::vector<int> exit_requests() const {
        std::lock_guard lock(mutex_);
        return exit_requests_;
    }
    int restarts() const {
        std::lock_guard lock(mutex_);
        return restarts_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        exit_requests_.clear();
        restarts_ = 0;
    }
    void set_fail_emit(bool value) { fail_emit_ = value; }
    void set_fail_exit(bool value) { fail_exit_ = value; }

  private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::vector<int> exit_requests_;
    int restarts_ = 0;
    bool fail_emit_ = false;
    bool fail_exit_ = false;
};

}  // namespace nb::test
