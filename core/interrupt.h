// What SIGINT and SIGTERM do to a run: the temporary files of outputs not
// yet put in place are removed, then the signal ends the process with its
// usual status. Files already in place are never touched, so an interrupted
// run leaves every existing file as it was. The handler only unlinks the
// registered paths, which is safe inside a signal handler.
//
// While an InterruptDeferral lives (the training), the first signal is only
// recorded, and the run stops at a point of its choosing; a second signal
// ends it as above. A DeferralKept makes a deferral begun inside it last
// until it goes, so Mirel_fit's first signal still lets the model be written.
#pragma once

#include <signal.h>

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

// While it lives, a deferral that begins inside it lasts until it goes
// rather than ending with its InterruptDeferral: Mirel_fit holds one across
// the training and the writing of its outputs. Used by the main thread only.
class DeferralKept {
public:
    DeferralKept();
    ~DeferralKept();
    DeferralKept(const DeferralKept&) = delete;
    DeferralKept& operator=(const DeferralKept&) = delete;

private:
    int previous_;
};

// While it lives, SIGINT and SIGTERM are blocked on the calling thread, and
// threads created meanwhile start with them blocked; the mask is restored
// when it goes, and a signal that came meanwhile is taken then. Held while
// a worker thread is created, so the main thread takes every such signal,
// the lower-numbered first when both are pending.
class InterruptsBlocked {
public:
    InterruptsBlocked();
    ~InterruptsBlocked();
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The deferred signal's number, 0 when none came.
int deferredInterrupt();

// 128 plus the deferred signal's number (130 for SIGINT, 143 for SIGTERM),
// the shell's status of a run ended by it; 0 when none came.
int interruptExitStatus();

}  // namespace mirel
