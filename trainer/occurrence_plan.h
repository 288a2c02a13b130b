// The kinds of a range in a sequence's occurrence plan: the first occurrence
// of its group in the sequence, the last, both (its only one), or neither.
#pragma once

#include <cstdint>

namespace mirel::trainer {

constexpr std::uint8_t kFirst = 1;
constexpr std::uint8_t kLast = 2;
constexpr std::uint8_t kOnly = kFirst | kLast;

}  // namespace mirel::trainer
