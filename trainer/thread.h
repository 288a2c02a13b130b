// A task that runs on an operating-system thread of its own: `start` runs
// the virtual `run` on that thread, `wait` waits for it to return. The
// thread is created once (by `launch` or the first `start`) and then waits,
// parked, for the next start, so a task run once per evaluation pays for
// one thread only. Starting orders the caller's earlier writes before
// everything `run` does; a completed `wait` orders everything `run` did
// before the caller's later reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>

namespace mirel::trainer {

class thread {
public:
    thread() = default;
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;
    // Ends the parked thread. Every `start` must be matched by a `wait`
    // before the object goes: `run` must not outlive the task's members.
    virtual ~thread();

    // Creates the parked thread unless it exists, with SIGINT and SIGTERM
    // blocked on it. Throws std::system_error when the system cannot create it.
    void launch();
    // Starts `run` on the task's thread, launching it first if need be;
    // nothing runs when that throws.
    void start();
    // Waits without time limit for the run started last; does nothing when
    // no run is under way.
    void wait();
    // After `wait`: rethrows the exception that ended the last `run`, if any.
    void rethrowFailure() const;

protected:
    virtual void run() {}

private:
    // The thread's loop: park until a run is asked for, run, report it done.
    void serve();

    std::thread handle_;
    std::exception_ptr failure_;
    // Runs asked for and runs done, counted by the caller and the thread;
    // a request with stopping_ set ends the thread.
    std::uint32_t asked_ = 0;
    std::atomic<std::uint32_t> requested_{0};
    std::atomic<std::uint32_t> finished_{0};
    bool stopping_ = false;
};

// One wait of a spin loop, `spins` counting the waits so far: the first few
// pause the processor for a moment, later ones give the processor to any
// other thread that is ready, in case the thread waited for is not running.
void spinPause(std::size_t& spins);

}  // namespace mirel::trainer
