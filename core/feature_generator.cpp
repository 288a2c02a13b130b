#include "core/feature_generator.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>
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

void FeatureGenerator::clearFeatures() {
    // The index and the edge cache refer into the records: they go with them.
    features.clear();
    featureIndex.clear();
    edgeFeatures.clear();
}

namespace {

// Reads a label id written as writeStateKey writes it (no leading zeros, no
// plus sign) from the front of `text` up to the next "_", which is consumed.
bool takeLabelField(std::string_view& text, std::int32_t& value) {
    std::size_t end = text.find('_');
    if (end == std::string_view::npos) return false;
    std::string_view field = text.substr(0, end);
    auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != field.data() + field.size()) return false;
    char canonical[16];
    auto written = std::to_chars(canonical, canonical + sizeof canonical, value);
    if (std::string_view(canonical, static_cast<std::size_t>(written.ptr - canonical)) != field) {
        return false;
    }
    text.remove_prefix(end + 1);
    return true;
}

struct FiringFeature {
    std::int32_t label;
    std::int32_t prevLabel;
    const Feature* feature;
};

}  // namespace

void FeatureGenerator::cacheStateFeatures(DataSet& data) {
    const std::int32_t labelCount = options->labelCount;
    const bool bigramState = options->bigramState;

    // The cache of a predicate occurrence is the registered features among
    // the keys stateKey(y, -1, x) for y = 0..L-1, or, for a predicate x
    // starting with "B" when bigram state features are on, stateKey(y, z, x)
    // for y = 0..L-1 outer and z = 0..L-1 inner. It does not depend on the
    // position, so instead of L (or L x L) key lookups per occurrence, every
    // registered state key is split once into (y, z, x) and the features are
    // grouped by predicate in (y, z) order. A key is split only the way
    // stateKey builds it, so each group holds exactly what those lookups
    // would find.
    std::unordered_map<std::string_view, std::vector<FiringFeature>> firing;
    for (const auto& [key, id] : featureIndex) {
        std::string_view rest = key;
        if (!rest.starts_with("s_")) continue;
        rest.remove_prefix(2);
        std::int32_t label = 0;
        std::int32_t prevLabel = 0;
        if (!takeLabelField(rest, label) || !takeLabelField(rest, prevLabel)) continue;
        if (label < 0 || label >= labelCount) continue;
        const bool bigram = bigramState && !rest.empty() && rest[0] == 'B';
        if (bigram ? (prevLabel < 0 || prevLabel >= labelCount) : prevLabel != -1) continue;
        firing[rest].push_back({label, prevLabel, &features[static_cast<std::size_t>(id)]});
    }
    for (auto& [predicate, group] : firing) {
        std::sort(group.begin(), group.end(), [](const FiringFeature& a, const FiringFeature& b) {
            return a.label != b.label ? a.label < b.label : a.prevLabel < b.prevLabel;
        });
    }

    std::vector<const std::vector<FiringFeature>*> groups;
    for (Sequence& sequence : data) {
        std::printf(".");
        for (Observation& observation : sequence) {
            groups.clear();
            std::size_t total = 0;
            for (const std::string& predicate : observation.predicates) {
                auto found = firing.find(std::string_view(predicate));
                if (found == firing.end()) continue;
                groups.push_back(&found->second);
                total += found->second.size();
            }
            observation.stateFeatures.reserve(observation.stateFeatures.size() + total);
            for (const std::vector<FiringFeature>* group : groups) {
                for (const FiringFeature& entry : *group) observation.stateFeatures.push_back(entry.feature);
            }
            observation.predicates = std::vector<std::string>();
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
