/*
 * Feeds options, worker count, features and training data, in that fixed order, into one running
 * hash and returns its value. Variable-length parts are preceded by their counts, so that the same
 * words divided differently make a different input. A change to what is added, or to its order,
 * changes the input for the same run, and checkpoints written before it may no longer match.
 */
#include "trainer/training_fingerprint.h"

#include <algorithm>

#include "trainer/word_hash.h"

namespace mirel::trainer {

namespace {

// The conversion wraps modulo 2^64, so negative values stay distinct: -1 becomes 2^64 - 1.
std::uint64_t word(std::int64_t value) { return static_cast<std::uint64_t>(value); }

void hashOptions(const Options& o, WordHash& hash) {
    // Without --l1 its weight has no effect and is hashed as 0; l1Given, hashed below, still tells
    // that from --l1 with a weight of 0.
    for (double value : {o.edgeFeatureWeight, o.lbfgsEps, o.initialLambda, o.stopEps, o.priorVariance,
                         o.l1Given ? o.l1Weight : 0.0}) {
        hash.add(value);
    }
    for (std::int64_t value : {std::int64_t{o.bigramEdge}, std::int64_t{o.scaling},
                               std::int64_t{o.rareFeatureThreshold}, std::int64_t{o.bigramState},
                               std::int64_t{o.lbfgsMemory}, std::int64_t{o.penaltyMethod},
                               std::int64_t{o.rareContextThreshold}, std::int64_t{o.l1Given}}) {
        hash.add(word(value));
    }
}

// The features with their label ids, and the labels' names: the weights
// are kept by feature and label id, and the names tell apart data whose
// labels were renamed.
void hashFeatures(const FeatureGenerator& generator, WordHash& hash) {
    const Options& options = *generator.options;
    std::int32_t labels = 0;
    for (const Feature& feature : generator.features) {
        // Ids count from 0, so a highest id of 4 gives 5 labels; a negative id never raises the
        // count, and without features it stays 0.
        labels = std::max({labels, feature.label + 1, feature.prevLabel + 1});
    }
    hash.add(word(labels));
    for (std::int32_t id = 0; id < labels; ++id) hash.add(options.labelDictionary.labelOf(id));
    hash.add(word(generator.featureCount()));
    for (const Feature& feature : generator.features) {
        hash.add(word(feature.kind));
        hash.add(word(feature.label));
        hash.add(word(feature.prevLabel));
        hash.add(static_cast<double>(feature.value));
        // Only state features have a predicate; its text comes from the dictionary once the
        // generator has set its keys aside.
        if (feature.kind == kStateFeature) {
            hash.add(generator.keysSetAside()
                         ? options.predicateDictionary.text(feature.predicateId)
                         : feature.predicate());
        }
    }
}

void hashTrainingData(const DataSet& data, WordHash& hash) {
    hash.add(word(static_cast<std::int64_t>(data.size())));
    for (const Sequence& sequence : data) {
        hash.add(word(static_cast<std::int64_t>(sequence.size())));
        for (const Observation& observation : sequence) {
            hash.add(word(observation.label));
            hash.add(word(static_cast<std::int64_t>(observation.stateFeatures.size())));
            for (std::int32_t group : observation.stateFeatures) hash.add(word(group));
        }
    }
}

}  // namespace

std::uint64_t trainingFingerprint(const FeatureGenerator& generator, std::size_t workerCount) {
    WordHash hash;
    hashOptions(*generator.options, hash);
    hash.add(static_cast<std::uint64_t>(workerCount));
    hashFeatures(generator, hash);
    // Training data are optional here: without them the hash covers the options, workers and
    // features alone.
    if (generator.trainData) hashTrainingData(*generator.trainData, hash);
    return hash.value();
}

}  // namespace mirel::trainer
