// The two clocks of the timing lines: whole seconds of wall-clock time and
// a millisecond tick counter whose differences are taken as unsigned 32-bit.
#pragma once

#include <cstdint>

namespace mirel {

std::int64_t wallSeconds();
std::uint32_t tickCount();

}  // namespace mirel
