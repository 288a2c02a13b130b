/*
 * Raises two glibc malloc thresholds, unless the environment already tunes malloc.
 */
#include "applier/heap_settings.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mirel::applier {

void keepFreedBlocksForReuse() {
#if defined(__GLIBC__)
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // Any glibc.malloc tunable counts, even one for another setting such as arena_max, and leaves
    // both thresholds alone.
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_") ||
        (tunables && std::strstr(tunables, "glibc.malloc."))) {
        return;
    }
    constexpr int kBytes = 16 << 20;
    mallopt(M_MMAP_THRESHOLD, kBytes);
    mallopt(M_TRIM_THRESHOLD, kBytes);
#endif
}

}  // namespace mirel::applier
