#include "core/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace mirel {

namespace {

constexpr int kSlots = 64;
constexpr std::size_t kPathBytes = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

// Zero from the program image: no code at start-up writes a slot, which
// would touch each of their 64 pages before any is used.
constinit std::array<Slot, kSlots> slots{};

// Lock-free atomics: safe in a signal handler, which may run on any of the
// run's threads, and read by the main thread.
std::atomic<int> deferring{0};
std::atomic<int> deferred{0};
// The DeferralKept objects alive; touched by the main thread only.
int keeping = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal) {
    int none = 0;
    if (deferring.load() != 0 && deferred.compare_exchange_strong(none, signal)) return;
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == kHeld) ::unlink(slot.path);
    }
    // With the default action back, the signal raised again ends the
    // process once the handler returns (both signals are blocked until then).
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

}  // namespace

void installInterruptHandlers() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onSignal;
        // The handler stays installed for a second signal after a deferred
        // one; while it runs, neither signal interrupts it.
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGINT, SIGTERM}) {
            struct sigaction previous {};
            // A signal the caller chose to ignore (nohup, a background job) stays ignored.
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
            ::sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

TemporaryPathGuard::TemporaryPathGuard(const std::string& path) {
    if (path.size() >= kPathBytes) return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        Slot& slot = slots[static_cast<std::size_t>(i)];
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kHeld, std::memory_order_release);
        slot_ = i;
        return;
    }
}

void TemporaryPathGuard::release() {
    if (slot_ < 0) return;
    slots[static_cast<std::size_t>(slot_)].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

InterruptDeferral::InterruptDeferral() { deferring.store(1); }
InterruptDeferral::~InterruptDeferral() {
    if (keeping == 0) deferring.store(0);
}

DeferralKept::DeferralKept() : previous_(deferring.load()) { ++keeping; }

DeferralKept::~DeferralKept() {
    if (--keeping == 0) deferring.store(previous_);
}

InterruptsBlocked::InterruptsBlocked() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
}

InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int deferredInterrupt() { return deferred.load(); }

int interruptExitStatus() {
    const int signal = deferred.load();
    return signal == 0 ? 0 : 128 + signal;
}

}  // namespace mirel
