#include "trainer/context_dictionary_builder.h"

namespace mirel::trainer {

void addPredicate(ContextDictionary& dictionary, std::int32_t predicate, std::int32_t label,
                  std::int32_t occurrences) {
    ContextEntry& entry = dictionary.insert(predicate);
    entry.count += occurrences;
    entry.labelStat(label).count += occurrences;  // a new LabelStat starts at 0 with featureId -1
}

void buildDictionary(const DataSet& data, ContextDictionary& dictionary) {
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            for (const std::int32_t predicate : observation.predicates) {
                addPredicate(dictionary, predicate, observation.label, 1);
            }
        }
    }
}

}  // namespace mirel::trainer
