/*
 * Keeps yes/no tables as flat byte vectors that start with everything allowed, so a caller only
 * clears what its scheme or data rules out.
 */
#include "core/label_constraints.h"

#include <algorithm>

namespace mirel {

TransitionConstraints::TransitionConstraints(std::int32_t labels)
    : labels_(labels),
      transitions_(static_cast<std::size_t>(labels) * static_cast<std::size_t>(labels), 1),
      start_(static_cast<std::size_t>(labels), 1),
      end_(static_cast<std::size_t>(labels), 1) {}

AllowedLabels::AllowedLabels(std::int32_t length, std::int32_t labels)
    : length_(length), labels_(labels),
      rows_(static_cast<std::size_t>(length) * static_cast<std::size_t>(labels), 1) {}

void AllowedLabels::forbidAll(std::int32_t position) {
    // Rows lie end to end: with 5 labels, position 2 clears bytes 10 to 14.
    const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(index(position, 0));
    std::fill(first, first + labels_, std::uint8_t{0});
}

}  // namespace mirel
