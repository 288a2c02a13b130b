#include "applier/unigram_feature_index.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/feature.h"

namespace mirel::applier {

UnigramFeatureIndex::UnigramFeatureIndex(const FeatureGenerator& generator) {
    const std::vector<Feature>& features = generator.features;
    byPredicate_.reserve(features.size());
    std::string key;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Feature& feature = features[i];
        if (feature.kind != kStateFeature || feature.prevLabel != -1 || feature.label < 0) continue;
        // Only a feature stored under the very key a lookup builds can be found
        // ("s_01_-1_x" is never looked up, for instance).
        writeStateKey(key, feature.label, -1, feature.predicate);
        if (key != feature.key) continue;
        // Keys are unique, so a feature whose id is its position is the one
        // its key finds; otherwise ask the key index.
        const Feature* found = feature.id == static_cast<std::int32_t>(i) ? &feature : generator.featureByKey(key);
        if (found) byPredicate_[std::string_view(found->predicate)].push_back(found);
    }
    for (auto& [predicate, features] : byPredicate_) {
        std::sort(features.begin(), features.end(),
                  [](const Feature* a, const Feature* b) { return a->label < b->label; });
    }
}

void UnigramFeatureIndex::cacheStateFeatures(DataSet& data, std::int32_t labelCount) const {
    for (Sequence& sequence : data) {
        std::printf(".");
        for (Observation& observation : sequence) {
            for (const std::string& predicate : observation.predicates) {
                auto found = byPredicate_.find(std::string_view(predicate));
                if (found == byPredicate_.end()) continue;
                for (const Feature* feature : found->second) {
                    if (feature->label >= labelCount) break;
                    observation.stateFeatures.push_back(feature);
                }
            }
            observation.predicates = std::vector<std::string>();
            observation.stateFeatures.shrink_to_fit();
        }
    }
}

}  // namespace mirel::applier
