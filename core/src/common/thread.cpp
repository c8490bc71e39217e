#include "common/thread.hpp"

#include <memory>
#include <system_error>

namespace nb {

namespace {

// Runs the body handed over by pointer; noexcept so that an escaping exception terminates, as
// it does on a std::thread.
void* run_body(void* data) noexcept {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
    (*body)();
    return nullptr;
}

// Owns a thread-attributes object for the length of one creation.
class Attributes {
  public:
    Attributes() {
        if (const int rc = pthread_attr_init(&attributes_); rc != 0)
            throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
    }
    ~Attributes() { pthread_attr_destroy(&attributes_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    pthread_attr_t* get() { return &attributes_; }

  private:
    pthread_attr_t attributes_{};
};

}  // namespace

Thread::Thread(std::function<void()> body, std::size_t stack_bytes) {
    Attributes attributes;
    if (const int rc = pthread_attr_setstacksize(attributes.get(), stack_bytes); rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_attr_setstacksize");
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    if (const int rc = pthread_create(&handle_, attributes.get(), run_body, owned.get()); rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_create");
    owned.release();  // the thread owns it now
    joinable_ = true;
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(other.joinable_) {
    other.joinable_ = false;
}

Thread::~Thread() {
    if (joinable_) join();
}

void Thread::join() {
    if (!joinable_) return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

void Thread::detach() {
    if (!joinable_) return;
    pthread_detach(handle_);
    joinable_ = false;
}

}  // namespace nb
