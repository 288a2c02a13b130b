/*
 * Two counters carry the hand-over: the caller raises requested_ and the parked thread copies that
 * number to finished_ after the run, so a run is over when finished_ equals asked_.
 */
#include "trainer/thread.h"

#include "core/interrupt.h"

namespace mirel::trainer {

thread::~thread() {
    if (!handle_.joinable()) return;
    // Set before the store to requested_, which makes it visible to the woken thread.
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

void thread::launch() {
    if (handle_.joinable()) return;
    const InterruptsBlocked blocked;
    handle_ = std::thread(&thread::serve, this);
}

void thread::start() {
    // Comes before asked_ is raised: if launching throws, a later wait finds no run outstanding
    // and returns.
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
    // Reached at once on processors without the pause instruction.
    std::this_thread::yield();
}

}  // namespace mirel::trainer
