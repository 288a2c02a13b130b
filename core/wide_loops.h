// What the loops over labels need to be vectorised without changing a bit:
// a marker that compiles a function twice (SSE2 and AVX2) and groups of four
// doubles. Every output keeps its own separate IEEE multiplications and
// additions in its own order, so both versions give the same bits.
#pragma once

#include <cstdint>

// Marks a function whose loops over labels are compiled twice, for SSE2
// and for AVX2; the one the processor supports is picked at load time. Both
// perform the same separate IEEE multiplications and additions in the same
// order (there is no contraction to fused multiply-add), so they give the
// same bits. The choice is made by a resolver that runs before the
// sanitizers' run-time is ready, so sanitizer builds keep one plain version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define MIREL_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define MIREL_WIDE_LOOPS
#endif

namespace mirel::lanes {

// Four doubles in one register (two halves without AVX), and four 64-bit
// integers, the type of their comparisons.
typedef double Lanes __attribute__((vector_size(32)));
typedef std::int64_t Mask __attribute__((vector_size(32)));

// Unaligned loads and stores of four entries. Lanes go by reference only:
// passed by value they would depend on the vector calling convention.
inline void load(Lanes& lanes, const double* from) { __builtin_memcpy(&lanes, from, sizeof lanes); }
inline void store(double* to, const Lanes& lanes) { __builtin_memcpy(to, &lanes, sizeof lanes); }

}  // namespace mirel::lanes
