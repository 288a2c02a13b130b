// What SIGINT and SIGTERM do to a run: the temporary files of outputs not
// yet put in place are removed, then the signal ends the process with its
// usual status. Files already in place are never touched, so an interrupted
// run leaves every existing file as it was. The handler only unlinks the
// registered paths, which is safe inside a signal handler.
//
// While an InterruptDeferral lives (the training), the first signal is only
// recorded, and the run stops at a point of its choosing; a second signal
// ends it as above.
#pragma once

#include <string>

namespace mirel {

// Installs the handler for SIGINT and SIGTERM; calling it again does nothing.
void installInterruptHandlers();

// While it lives, `path` is removed when a signal ends the run. Paths are
// kept in a fixed table (no allocation in the handler); a path that does not
// fit, or finds the table full, is not protected.
class TemporaryPathGuard {
public:
    explicit TemporaryPathGuard(const std::string& path);
    ~TemporaryPathGuard() { release(); }
    TemporaryPathGuard(const TemporaryPathGuard&) = delete;
    TemporaryPathGuard& operator=(const TemporaryPathGuard&) = delete;
    // The path is no longer removed on a signal (it was renamed or removed).
    void release();

private:
    int slot_ = -1;
};

// Marks the region in which the first signal is deferred.
class InterruptDeferral {
public:
    InterruptDeferral();
    ~InterruptDeferral();
    InterruptDeferral(const InterruptDeferral&) = delete;
    InterruptDeferral& operator=(const InterruptDeferral&) = delete;
};

// The deferred signal's number, 0 when none came.
int deferredInterrupt();

// 128 plus the deferred signal's number (130 for SIGINT, 143 for SIGTERM),
// the shell's status of a run ended by it; 0 when none came.
int interruptExitStatus();

}  // namespace mirel
