// Whether a list of 64-bit key hashes holds one twice: equal keys give equal
// hashes, so a list without repeats comes from keys that are all distinct.
#pragma once

#include <cstdint>
#include <span>

namespace mirel::applier {

bool anyRepeated(std::span<const std::uint64_t> hashes);

}  // namespace mirel::applier
