#include "trainer/context_dictionary_builder.h"

#include <algorithm>

namespace mirel::trainer {

void addPredicate(ContextDictionary& dictionary, std::int32_t predicate, std::int32_t label,
                  std::int32_t occurrences) {
    ContextEntry& entry = dictionary.insert(predicate);
    entry.count += occurrences;
    dictionary.labelStat(entry, label).count += occurrences;  // a new LabelStat starts at 0 with featureId -1
}

void buildDictionary(const DataSet& data, ContextDictionary& dictionary) {
    // The entry table is indexed by predicate id: sized once to the largest
    // id of the data rather than grown (and copied) on the way.
    std::int32_t largestId = -1;
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            for (const std::int32_t predicate : observation.predicates) largestId = std::max(largestId, predicate);
        }
    }
    dictionary.reserve(static_cast<std::size_t>(largestId + 1));
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            for (const std::int32_t predicate : observation.predicates) {
                addPredicate(dictionary, predicate, observation.label, 1);
            }
        }
    }
    dictionary.shrinkToFit();
}

}  // namespace mirel::trainer
