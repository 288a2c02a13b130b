#include "core/feature_generator.h"

#include <cstdio>
#include <stdexcept>

namespace mirel {

std::int32_t FeatureGenerator::lookupFeatureId(const Feature& feature) const {
    auto found = featureIndex.find(std::string_view(feature.key));
    return found == featureIndex.end() ? -1 : found->second;
}

std::int32_t FeatureGenerator::findFeature(Feature& feature) const {
    std::int32_t id = lookupFeatureId(feature);
    if (id != -1) feature.id = id;
    return id;
}

const Feature* FeatureGenerator::featureByKey(std::string_view key) const {
    auto found = featureIndex.find(key);
    if (found == featureIndex.end()) return nullptr;
    return &features[static_cast<std::size_t>(found->second)];
}

std::int32_t FeatureGenerator::addFeature(Feature& feature) {
    auto [position, inserted] = featureIndex.try_emplace(feature.key, featureCount());
    if (!inserted) return position->second;
    feature.id = position->second;
    features.push_back(feature);
    return feature.id;
}

void FeatureGenerator::allocateWeights() {
    if (weightsAllocated_) return;
    weights.assign(features.size(), 0.0);
    weightsAllocated_ = true;
}

void FeatureGenerator::featuresToWeights() {
    weights.resize(features.size());
    for (std::size_t i = 0; i < features.size(); ++i) weights[i] = features[i].weight;
    weightsAllocated_ = true;
}

void FeatureGenerator::weightsToFeatures() {
    for (std::size_t i = 0; i < weights.size(); ++i) features.at(i).weight = weights[i];
}

void FeatureGenerator::clearFeatures() { features.clear(); }

void FeatureGenerator::cacheStateFeatures(DataSet& data) {
    const std::int32_t labelCount = options->labelCount;
    const bool bigramState = options->bigramState;
    std::string key;
    for (Sequence& sequence : data) {
        std::printf(".");
        for (Observation& observation : sequence) {
            for (const std::string& predicate : observation.predicates) {
                bool bigram = bigramState && !predicate.empty() && predicate[0] == 'B';
                for (std::int32_t y = 0; y < labelCount; ++y) {
                    if (bigram) {
                        for (std::int32_t z = 0; z < labelCount; ++z) {
                            writeStateKey(key, y, z, predicate);
                            if (const Feature* feature = featureByKey(key)) {
                                observation.stateFeatures.push_back(feature);
                            }
                        }
                    } else {
                        writeStateKey(key, y, -1, predicate);
                        if (const Feature* feature = featureByKey(key)) {
                            observation.stateFeatures.push_back(feature);
                        }
                    }
                }
            }
            observation.predicates = std::vector<std::string>();
            observation.stateFeatures.shrink_to_fit();
        }
    }
}

void FeatureGenerator::buildStateCaches() {
    cacheStateFeatures(*trainData);
    if (options->testFileGiven && testData) cacheStateFeatures(*testData);
}

void FeatureGenerator::buildEdgeCache() {
    edgeFeatures.clear();
    if (!options->bigramEdge) {
        std::printf("...do not use edge features...");
        return;
    }
    const std::int32_t labelCount = options->labelCount;
    std::string key;
    for (std::int32_t y = 0; y < labelCount; ++y) {
        for (std::int32_t z = 0; z < labelCount; ++z) {
            writeEdgeKey(key, y, z);
            if (const Feature* feature = featureByKey(key)) edgeFeatures.push_back(feature);
        }
    }
}

}  // namespace mirel
