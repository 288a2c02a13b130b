// Storage for large arrays that are read or written at random (the slot
// table, the workers' sums): arrays of 2 MB and more get a mapping of their
// own whose whole 2 MB pages the system is asked to back with huge pages,
// so that random accesses miss the address-translation caches far less
// often. The part after the last whole 2 MB page keeps ordinary pages, so
// no memory beyond the array becomes resident. Smaller arrays come from the
// general heap. Every array starts on a cache line.
#pragma once

#include <cstddef>
#include <vector>

namespace mirel::trainer {

namespace huge_pages {
// Throw std::bad_alloc when no memory is left.
void* allocate(std::size_t bytes);
void deallocate(void* data, std::size_t bytes) noexcept;
}  // namespace huge_pages

template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: rebinding

    T* allocate(std::size_t n) { return static_cast<T*>(huge_pages::allocate(n * sizeof(T))); }
    void deallocate(T* data, std::size_t n) noexcept { huge_pages::deallocate(data, n * sizeof(T)); }

    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

template <typename T>
using LargeArray = std::vector<T, HugePageAllocator<T>>;

}  // namespace mirel::trainer
