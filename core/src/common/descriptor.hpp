#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>

namespace nb {

// Owns an open file descriptor and closes it when it goes away. The closing call is given, so
// that code whose system calls pass through a replaceable layer (for fault tests) also closes
// through it.
class Descriptor {
  public:
    using Close = int (*)(int);

    explicit Descriptor(int fd = -1, Close closer = ::close) : fd_(fd), close_(closer) {}
    Descriptor(Descriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), close_(other.close_) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
            close_ = other.close_;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    // Closes now and answers the result, which for a written file can carry a late write error.
    int close() { return close_(std::exchange(fd_, -1)); }

  private:
    void reset() {
        if (fd_ >= 0) close_(std::exchange(fd_, -1));
    }

    int fd_;
    Close close_;
};

// Writes all of `bytes` to `fd`, going on after a signal; false at the first error, or when
// the system accepts nothing, which would otherwise loop for ever. `write` is the call to write
// through, so that code under fault tests can pass its replaceable layer.
template <class Write>
bool write_all(int fd, std::string_view bytes, Write&& write) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

inline bool write_all(int fd, std::string_view bytes) {
    return write_all(fd, bytes, ::write);
}

}  // namespace nb
