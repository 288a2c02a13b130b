#include "trainer/feature_extraction.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mirel::trainer {

namespace {

void addEdgeFeatures(FeatureGenerator& generator, std::int32_t labelCount) {
    // Edge features exist whatever -b says: with -b 0 they keep their
    // places in the weight vector and the model file, only the edge cache
    // stays empty.
    for (std::int32_t label = 0; label < labelCount; ++label) {
        for (std::int32_t prevLabel = 0; prevLabel < labelCount; ++prevLabel) {
            Feature edge(label, prevLabel);
            if (generator.findFeature(edge) == -1) generator.addFeature(edge);
        }
    }
}

}  // namespace

// The number of (predicate, label) pairs that pass both thresholds, leaving
// out predicates that may give bigram features: with -j 0 exactly the
// number of state features extraction registers, else a lower bound.
std::size_t unigramFeatureCount(const ContextDictionary& dictionary, const PredicateDictionary& texts,
                                const Options& options) {
    std::size_t total = 0;
    dictionary.forEach([&](std::int32_t predicate, const ContextEntry& entry) {
        if (entry.count <= options.rareContextThreshold) return;
        const std::string_view text = texts.text(predicate);
        if (options.bigramState && !text.empty() && text[0] == 'B') return;
        dictionary.forEachLabel(entry, [&](std::int32_t, const LabelStat& stat) {
            total += stat.count > options.rareFeatureThreshold;
        });
    });
    return total;
}

void extractFeatures(FeatureGenerator& generator) {
    const Options& options = *generator.options;
    const PredicateDictionary& texts = options.predicateDictionary;
    ContextDictionary& dictionary = *generator.dictionary;
    addEdgeFeatures(generator, options.labelCount);
    // Sized up front, the key index is never rehashed and the records never moved.
    const std::size_t expected = generator.features.size() + unigramFeatureCount(dictionary, texts, options);
    generator.features.reserve(expected);
    generator.featureIndex.reserve(expected);

    const std::int32_t contextThreshold = options.rareContextThreshold;
    const std::int32_t featureThreshold = options.rareFeatureThreshold;
    std::string key;
    for (const Sequence& sequence : *generator.trainData) {
        for (std::size_t position = 0; position < sequence.size(); ++position) {
            const Observation& observation = sequence[position];
            const std::int32_t label = observation.label;
            for (const std::int32_t predicate : observation.predicates) {
                // Counts are whole-corpus figures, so every occurrence of a
                // (predicate, label) pair gets the same verdict.
                ContextEntry* entry = dictionary.find(predicate);
                LabelStat* labelStat = nullptr;
                if (entry) {
                    if (entry->count <= contextThreshold) continue;
                    labelStat = dictionary.findLabel(*entry, label);
                    if (labelStat && labelStat->count <= featureThreshold) continue;
                }

                const std::string_view text = texts.text(predicate);
                const bool bigramCandidate = options.bigramState && !text.empty() && text[0] == 'B';
                // A predicate that only ever gives unigram features has its
                // feature for this label registered exactly when the
                // dictionary recorded one, which saves the key lookup.
                if (!bigramCandidate && labelStat && labelStat->featureId != -1) continue;
                const bool bigram = bigramCandidate && position > 0;
                const std::int32_t prevLabel = bigram ? sequence[position - 1].label : -1;
                writeStateKey(key, label, prevLabel, text);
                const auto [id, added] = generator.addStateFeature(key, label, prevLabel);
                if (!added) continue;  // known: dictionary stays as it is
                if (labelStat) {
                    labelStat->featureId = id;
                    entry->hasFeature = 1;
                }
            }
        }
    }
}

}  // namespace mirel::trainer
