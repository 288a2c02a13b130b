/*
 * truncate and append finish a new block before the old one is dropped, and an empty list is a
 * null block whose begin and end are both null, so fills and copies over it do nothing.
 */
#include "core/id_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace mirel {

namespace {

// A block for `count` ids with the length written, or null for none.
std::unique_ptr<std::int32_t[]> blockFor(std::size_t count) {
    if (count == 0) return nullptr;
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("more than 2147483647 context predicates on one line");
    }
    auto block = std::make_unique_for_overwrite<std::int32_t[]>(count + 1);
    block[0] = static_cast<std::int32_t>(count);
    return block;
}

}  // namespace

IdList::IdList(std::size_t count) : block_(blockFor(count)) {
    std::fill(begin(), end(), 0);
}

IdList::IdList(std::span<const std::int32_t> ids) : block_(blockFor(ids.size())) {
    std::copy(ids.begin(), ids.end(), begin());
}

void IdList::truncate(std::size_t count) {
    // A count at or above size() changes nothing; 0 leaves the null block.
    if (count < size()) *this = IdList(std::span<const std::int32_t>(begin(), count));
}

void IdList::append(std::span<const std::int32_t> ids) {
    if (ids.empty()) return;
    auto block = blockFor(size() + ids.size());
    // The inner copy returns the place after the old ids: {4, 5} with {6} is stored as 3, 4, 5, 6.
    // `ids` may view this list itself, since its block is still alive here.
    std::copy(ids.begin(), ids.end(), std::copy(begin(), end(), block.get() + 1));
    block_ = std::move(block);
}

bool operator==(const IdList& a, const IdList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::ostream& operator<<(std::ostream& out, const IdList& list) {
    out << '{';
    for (std::size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << list[i];
    return out << '}';
}

}  // namespace mirel
