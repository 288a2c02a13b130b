#include "trainer/feature_pruning.h"

#include <cstddef>
#include <string>
#include <utility>

namespace mirel::trainer {

void pruneContextPredicates(FeatureGenerator& generator) {
    ContextDictionary& dictionary = *generator.dictionary;
    for (Sequence& sequence : *generator.trainData) {
        for (Observation& observation : sequence) {
            std::vector<std::string>& predicates = observation.predicates;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < predicates.size(); ++i) {
                auto entry = dictionary.find(predicates[i]);
                // An entry without a feature is erased at its first
                // occurrence; later occurrences then find no entry at all.
                bool keep = entry != dictionary.end() && entry->second.hasFeature != 0;
                if (entry != dictionary.end() && !keep) dictionary.erase(entry);
                if (!keep) continue;
                if (kept != i) predicates[kept] = std::move(predicates[i]);
                ++kept;
            }
            predicates.erase(predicates.begin() + static_cast<std::ptrdiff_t>(kept), predicates.end());
        }
    }
}

}  // namespace mirel::trainer
