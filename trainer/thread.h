// A task that runs on an operating-system thread of its own: `start` runs
// the virtual `run` on a new thread, `wait` joins it. Starting orders the
// caller's earlier writes before everything `run` does; a completed `wait`
// orders everything `run` did before the caller's later reads.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>

namespace mirel::trainer {

class thread {
public:
    thread() = default;
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;
    // A thread still running when its object is destroyed ends the program
    // (std::terminate): every `start` must be matched by a `wait`.
    virtual ~thread() = default;

    // Starts `run` on a new thread. Throws std::system_error when the system
    // cannot create one; nothing runs then.
    void start();
    // Waits without time limit for the thread last started and releases it;
    // does nothing when no thread is running for this object.
    void wait();
    // After `wait`: rethrows the exception that ended the last `run`, if any.
    void rethrowFailure() const;

protected:
    virtual void run() {}

private:
    static void threadEntry(thread* task);

    std::thread handle_;
    std::exception_ptr failure_;
};

// One wait of a spin loop, `spins` counting the waits so far: the first few
// pause the processor for a moment, later ones give the processor to any
// other thread that is ready, in case the thread waited for is not running.
void spinPause(std::size_t& spins);

}  // namespace mirel::trainer
