#include "trainer/context_dictionary_builder.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mirel::trainer {

void addPredicate(ContextDictionary& dictionary, std::int32_t predicate, std::int32_t label,
                  std::int32_t occurrences) {
    ContextEntry& entry = dictionary.insert(predicate);
    entry.count += occurrences;
    dictionary.labelStat(entry, label).count += occurrences;  // a new LabelStat starts at 0 with featureId -1
}

void buildDictionary(const DataSet& data, ContextDictionary& dictionary) {
    // The entry table is indexed by predicate id: sized once to the largest
    // id of the data rather than grown (and copied) on the way. The
    // observations of each label are counted on the same walk.
    std::int32_t largestId = -1;
    std::vector<std::size_t> begin(1, 0);  // begin[l + 1]: observations of label l, then their first index
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            const auto slot = static_cast<std::size_t>(observation.label) + 1;
            if (slot >= begin.size()) begin.resize(slot + 1, 0);
            ++begin[slot];
            for (const std::int32_t predicate : observation.predicates) largestId = std::max(largestId, predicate);
        }
    }
    for (std::size_t l = 1; l < begin.size(); ++l) begin[l] += begin[l - 1];
    dictionary.reserve(static_cast<std::size_t>(largestId + 1));
    // The entries in order of first occurrence, which gives their ids, and
    // the observations sorted by label.
    std::vector<const Observation*> byLabel(begin.back());
    {
        std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
        for (const Sequence& sequence : data) {
            for (const Observation& observation : sequence) {
                for (const std::int32_t predicate : observation.predicates) ++dictionary.insert(predicate).count;
                byLabel[next[static_cast<std::size_t>(observation.label)]++] = &observation;
            }
        }
    }
    // The label stats, highest label first: each entry then meets its labels
    // in descending order, and a stat is found or added at the head of its
    // list in constant time whatever the number of labels (a search of the
    // sorted lists would cost their length per occurrence).
    for (std::size_t l = begin.size() - 1; l-- > 0;) {
        const auto label = static_cast<std::int32_t>(l);
        for (std::size_t at = begin[l]; at < begin[l + 1]; ++at) {
            for (const std::int32_t predicate : byLabel[at]->predicates) {
                ++dictionary.lowestLabelStat(*dictionary.find(predicate), label).count;
            }
        }
    }
    dictionary.shrinkToFit();
}

}  // namespace mirel::trainer
