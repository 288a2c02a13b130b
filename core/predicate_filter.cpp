#include "core/predicate_filter.h"

namespace mirel {

PredicateFilter::PredicateFilter(const PredicateDictionary& predicates) {
    // About 16 bits per text, at most 2^21 (a quarter megabyte): some 0.3%
    // of the texts the dictionary lacks pass at 16 bits a text, 2% at 10.
    std::size_t bits = 1 << 12;
    while (bits < 16 * static_cast<std::size_t>(predicates.count()) && bits < (std::size_t{1} << 21)) bits *= 2;
    words_.assign(bits / 64, 0);
    mask_ = words_.size() - 1;
    for (std::int32_t id = 0; id < predicates.count(); ++id) {
        const std::uint64_t hash = PredicateDictionary::hashOf(predicates.text(id));
        words_[wordOf(hash)] |= bitsOf(hash);
    }
}

}  // namespace mirel
