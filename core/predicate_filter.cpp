#include "core/predicate_filter.h"

namespace mirel {

PredicateFilter::PredicateFilter(const PredicateDictionary& predicates) {
    // About 16 bits per text, at most 2^21 (a quarter megabyte): with three
    // probes, some 2% of the texts the dictionary lacks pass at that size.
    std::size_t bits = 1 << 12;
    while (bits < 16 * static_cast<std::size_t>(predicates.count()) && bits < (std::size_t{1} << 21)) bits *= 2;
    mask_ = bits - 1;
    words_.assign(bits / 64, 0);
    for (std::int32_t id = 0; id < predicates.count(); ++id) {
        const std::uint64_t hash = PredicateDictionary::hashOf(predicates.text(id));
        for (int probe = 0; probe < kProbes; ++probe) {
            const std::size_t bit = bitOf(hash, probe);
            words_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
    }
}

}  // namespace mirel
