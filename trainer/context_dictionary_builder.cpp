#include "trainer/context_dictionary_builder.h"

#include <string>

namespace mirel::trainer {

void addPredicate(ContextDictionary& dictionary, std::string_view predicate, std::int32_t label,
                  std::int32_t occurrences) {
    auto found = dictionary.find(predicate);
    if (found == dictionary.end()) {
        ContextEntry entry;
        entry.id = static_cast<std::int32_t>(dictionary.size());
        entry.count = occurrences;
        entry.labels[label].count = occurrences;
        dictionary.emplace(std::string(predicate), std::move(entry));
        return;
    }
    ContextEntry& entry = found->second;
    entry.count += occurrences;
    entry.labels[label].count += occurrences;  // a new LabelStat starts at 0 with featureId -1
}

void buildDictionary(const DataSet& data, ContextDictionary& dictionary) {
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            for (const std::string& predicate : observation.predicates) {
                addPredicate(dictionary, predicate, observation.label, 1);
            }
        }
    }
}

}  // namespace mirel::trainer
