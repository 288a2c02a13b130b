#include "trainer/feature_pruning.h"

#include <cstddef>

namespace mirel::trainer {

void pruneContextPredicates(FeatureGenerator& generator) {
    ContextDictionary& dictionary = *generator.dictionary;
    for (Sequence& sequence : *generator.trainData) {
        for (Observation& observation : sequence) {
            IdList& predicates = observation.predicates;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < predicates.size(); ++i) {
                const ContextEntry* entry = dictionary.find(predicates[i]);
                // An entry without a feature is erased at its first
                // occurrence; later occurrences then find no entry at all.
                const bool keep = entry && entry->hasFeature != 0;
                if (entry && !keep) dictionary.erase(predicates[i]);
                if (!keep) continue;
                predicates[kept++] = predicates[i];
            }
            predicates.truncate(kept);
        }
    }
}

}  // namespace mirel::trainer
