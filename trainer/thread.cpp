#include "trainer/thread.h"

namespace mirel::trainer {

thread::~thread() {
    if (!handle_.joinable()) return;
    stopping_ = true;
    requested_.store(asked_ + 1, std::memory_order_release);
    requested_.notify_one();
    handle_.join();
}

void thread::serve() {
    for (std::uint32_t served = 0;;) {
        requested_.wait(served, std::memory_order_acquire);
        served = requested_.load(std::memory_order_acquire);
        if (stopping_) return;
        try {
            run();
        } catch (...) {
            // An exception must not leave a thread; the caller rethrows it after `wait`.
            failure_ = std::current_exception();
        }
        finished_.store(served, std::memory_order_release);
        finished_.notify_one();
    }
}

void thread::start() {
    failure_ = nullptr;
    if (!handle_.joinable()) handle_ = std::thread(&thread::serve, this);
    requested_.store(++asked_, std::memory_order_release);
    requested_.notify_one();
}

void thread::wait() {
    for (std::uint32_t done = finished_.load(std::memory_order_acquire); done != asked_;
         done = finished_.load(std::memory_order_acquire)) {
        finished_.wait(done, std::memory_order_acquire);
    }
}

void thread::rethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
}

void spinPause(std::size_t& spins) {
    constexpr std::size_t kSpinsBeforeYield = 64;
#if defined(__x86_64__) || defined(__i386__)
    if (spins++ < kSpinsBeforeYield) {
        __builtin_ia32_pause();
        return;
    }
#endif
    std::this_thread::yield();
}

}  // namespace mirel::trainer
