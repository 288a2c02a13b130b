#include "trainer/huge_pages.h"

#include <cstdint>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mirel::trainer::huge_pages {

namespace {

// Smaller arrays come from the general heap, starting on a cache line.
constexpr std::align_val_t kLine{64};
void* allocateFromHeap(std::size_t bytes) { return ::operator new(bytes, kLine); }
void deallocateToHeap(void* data) noexcept { ::operator delete(data, kLine); }

}  // namespace

// Under AddressSanitizer every array stays on the general heap, whose
// bounds it checks.
#if defined(__SANITIZE_ADDRESS__)
#define MIREL_OWN_MAPPINGS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIREL_OWN_MAPPINGS 0
#endif
#endif
#if !defined(MIREL_OWN_MAPPINGS) && defined(__linux__) && defined(MADV_HUGEPAGE)
#define MIREL_OWN_MAPPINGS 1
#endif

#if MIREL_OWN_MAPPINGS

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;
constexpr std::size_t kPage = std::size_t{1} << 12;

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes < kHugePage) return allocateFromHeap(bytes);
    // A mapping one huge page longer than needed, cut down to an aligned one.
    const std::size_t length = roundUp(bytes, kPage);
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + length;
    const std::uintptr_t mappedEnd = start + length + kHugePage;
    if (mappedEnd > tail) ::munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    // Advice only: a system without huge pages refuses it and nothing changes.
    (void)::madvise(reinterpret_cast<void*>(aligned), bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void deallocate(void* data, std::size_t bytes) noexcept {
    if (bytes < kHugePage) {
        deallocateToHeap(data);
        return;
    }
    ::munmap(data, roundUp(bytes, kPage));
}

#else

void* allocate(std::size_t bytes) { return allocateFromHeap(bytes); }
void deallocate(void* data, std::size_t) noexcept { deallocateToHeap(data); }

#endif

}  // namespace mirel::trainer::huge_pages
