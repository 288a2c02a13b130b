#include "trainer/thread.h"

#include <pthread.h>
#include <signal.h>

namespace mirel::trainer {

thread::~thread() {
    if (!handle_.joinable()) return;
    stopping_ = true;
    requested_.store(asked_ + 1);
    requested_.notify_one();
    handle_.join();
}

void thread::serve() {
    for (std::uint32_t served = 0;;) {
        requested_.wait(served);
        served = requested_.load();
        if (stopping_) return;
        try {
            run();
        } catch (...) {
            // An exception must not leave a thread; the caller rethrows it after `wait`.
            failure_ = std::current_exception();
        }
        finished_.store(served);
        finished_.notify_one();
    }
}

// The thread is created with SIGINT and SIGTERM blocked, so that the main
// thread takes every one of them, in the order the system hands them over
// (a deferred first signal, then the second, which ends the run).
void thread::launch() {
    if (handle_.joinable()) return;
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    struct RestoreMask {
        const sigset_t& mask;
        ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    handle_ = std::thread(&thread::serve, this);
}

void thread::start() {
    launch();
    failure_ = nullptr;
    requested_.store(++asked_);
    requested_.notify_one();
}

void thread::wait() {
    for (std::uint32_t done = finished_.load(); done != asked_; done = finished_.load()) finished_.wait(done);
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
