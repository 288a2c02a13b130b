/*
 * Reads the system time in seconds and the steady clock in milliseconds.
 */
#include "core/clock.h"

#include <chrono>
#include <ctime>

namespace mirel {

std::int64_t wallSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::uint32_t tickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits, which wrap after about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

}  // namespace mirel
