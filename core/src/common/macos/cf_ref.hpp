#pragma once

// The one owner of a Core Foundation reference for the macOS backends: whatever a Create or
// Copy call handed over is released exactly once, on every path.

#include <CoreFoundation/CoreFoundation.h>

#include <utility>

namespace nb {

template <class T>
class CfRef {
  public:
    CfRef() = default;
    explicit CfRef(T ref) : ref_(ref) {}
    ~CfRef() {
        if (ref_) CFRelease(ref_);
    }
    CfRef(CfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    CfRef& operator=(CfRef&&) = delete;
    T get() const { return ref_; }
    // For calls that hand a new reference back through an out-parameter; only on an empty owner.
    T* out() { return &ref_; }

  private:
    T ref_ = nullptr;
};

}  // namespace nb
