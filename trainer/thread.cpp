#include "trainer/thread.h"

namespace mirel::trainer {

void thread::threadEntry(thread* task) {
    try {
        task->run();
    } catch (...) {
        // An exception must not leave a thread; the caller rethrows it after `wait`.
        task->failure_ = std::current_exception();
    }
}

void thread::start() {
    failure_ = nullptr;
    handle_ = std::thread(&thread::threadEntry, this);
}

void thread::wait() {
    if (handle_.joinable()) handle_.join();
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
