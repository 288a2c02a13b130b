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

std::array<Slot, kSlots> slots;

volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t deferred = 0;

void onSignal(int signal) {
    if (deferring && deferred == 0) {
        deferred = signal;
        return;
    }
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

InterruptDeferral::InterruptDeferral() { deferring = 1; }
InterruptDeferral::~InterruptDeferral() { deferring = 0; }

int deferredInterrupt() { return deferred; }

int interruptExitStatus() { return deferred == 0 ? 0 : 128 + deferred; }

}  // namespace mirel
