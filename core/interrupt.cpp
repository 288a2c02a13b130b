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

void onSignal(int signal) {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == kHeld) ::unlink(slot.path);
    }
    // The handler was reset to the default on entry (SA_RESETHAND); the
    // signal raised again ends the process once the handler returns.
    ::raise(signal);
}

}  // namespace

void installInterruptHandlers() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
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

}  // namespace mirel
