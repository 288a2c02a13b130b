#include "trainer/feature_extraction.h"

#include <cstddef>
#include <string>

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

void extractFeatures(FeatureGenerator& generator) {
    const Options& options = *generator.options;
    ContextDictionary& dictionary = *generator.dictionary;
    addEdgeFeatures(generator, options.labelCount);

    const std::int32_t contextThreshold = options.rareContextThreshold;
    const std::int32_t featureThreshold = options.rareFeatureThreshold;
    std::string key;
    for (const Sequence& sequence : *generator.trainData) {
        for (std::size_t position = 0; position < sequence.size(); ++position) {
            const Observation& observation = sequence[position];
            const std::int32_t label = observation.label;
            for (const std::string& predicate : observation.predicates) {
                // Counts are whole-corpus figures, so every occurrence of a
                // (predicate, label) pair gets the same verdict.
                auto entry = dictionary.find(predicate);
                LabelStat* labelStat = nullptr;
                if (entry != dictionary.end()) {
                    if (entry->second.count <= contextThreshold) continue;
                    auto stat = entry->second.labels.find(label);
                    if (stat != entry->second.labels.end()) {
                        if (stat->second.count <= featureThreshold) continue;
                        labelStat = &stat->second;
                    }
                }

                const bool bigramCandidate =
                    options.bigramState && !predicate.empty() && predicate[0] == 'B';
                // A predicate that only ever gives unigram features has its
                // feature for this label registered exactly when the
                // dictionary recorded one, which saves the key lookup.
                if (!bigramCandidate && labelStat && labelStat->featureId != -1) continue;
                const bool bigram = bigramCandidate && position > 0;
                const std::int32_t prevLabel = bigram ? sequence[position - 1].label : -1;
                writeStateKey(key, label, prevLabel, predicate);
                if (generator.featureByKey(key)) continue;  // known: dictionary stays as it is

                Feature feature;
                feature.setState(label, prevLabel, predicate);
                const std::int32_t id = generator.addFeature(feature);
                if (labelStat) {
                    labelStat->featureId = id;
                    entry->second.hasFeature = 1;
                }
            }
        }
    }
}

}  // namespace mirel::trainer
