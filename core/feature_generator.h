// Owner of all features of a model, their key index, the edge cache and the
// weight vector (which is also the optimizer's variable vector).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context_dictionary.h"
#include "core/feature.h"
#include "core/feature_index.h"
#include "core/options.h"
#include "core/sequence.h"
#include "core/state_feature_table.h"

namespace mirel {

namespace testing {
struct StateTableAccess;
}

class FeatureGenerator {
public:
    std::int32_t featureCount() const { return static_cast<std::int32_t>(features.size()); }

    // Looks the record's key up; on success stores the id in the record and returns it, else -1.
    std::int32_t findFeature(Feature& feature) const;
    // The id registered for the record's key, or -1.
    std::int32_t lookupFeatureId(const Feature& feature) const;
    // The registered feature with `key`, or null.
    const Feature* featureByKey(std::string_view key) const;
    // Registers the record under the next id unless its key is known; returns the key's id.
    std::int32_t addFeature(Feature& feature);
    // Registers the state feature (label, prevLabel) of `key`, as
    // writeStateKey writes it, under the next id unless the key is known.
    // Returns the key's id and whether the feature is new.
    std::pair<std::int32_t, bool> addStateFeature(const std::string& key, std::int32_t label,
                                                  std::int32_t prevLabel);

    bool hasWeights() const { return weightsAllocated_; }
    // Allocates `featureCount` weights when there are none yet (contents left to the caller).
    void allocateWeights();
    // A new weight vector holding the weight of every feature record.
    void featuresToWeights();
    // Copies the weight vector into the feature records.
    void weightsToFeatures();
    // Removes all features, with their key index, the edge cache and the
    // state-feature groups.
    void clearFeatures();

    // Training reads no key: setKeysAside frees every record's key, keeping
    // what writes it again (kind, labels and the predicate's id in
    // `predicates`), and restoreKeys writes every key again. Keys are set
    // aside only when each is exactly the key so written; otherwise all stay
    // and setKeysAside returns false. Meanwhile no key may be looked up or
    // added (std::logic_error).
    bool setKeysAside(const PredicateDictionary& predicates);
    void restoreKeys(const PredicateDictionary& predicates);
    bool keysSetAside() const { return keysSetAside_; }
    // Writes the key of `feature` into `key`, also while the keys are set
    // aside (from the labels and the predicate's text in `predicates`).
    void writeKey(std::string& key, const Feature& feature, const PredicateDictionary& predicates) const;

    // Caches. The state cache of an observation is the list of the groups of
    // its predicate occurrences that have features, in predicate order; the
    // group of a predicate holds the state features registered for it
    // (labels ascending; with bigram state features and a predicate starting
    // with "B", label-major over (label, previous label)). The groups are
    // built from the features on first use and shared by every data set
    // cached afterwards. Building the cache releases the predicate ids.
    void cacheStateFeatures(DataSet& data);
    // The features of group `group` (an entry of a state cache), in cache order.
    std::span<const Feature* const> stateFeatureGroup(std::int32_t group) const {
        return stateTable_.featuresOf(group);
    }
    const StateFeatureTable& stateFeatureTable() const { return stateTable_; }
    // The features of the observation's cache, group by group.
    std::vector<const Feature*> stateFeaturesOf(const Observation& observation) const;
    // The training set, then the test set when the run has one. The
    // training set's line of dots shows `othersCached` more sequences first,
    // those other processes of the run cache.
    void buildStateCaches(std::size_t othersCached = 0);
    // All edge features, label-major over (label, previous label); empty with -b 0.
    void buildEdgeCache();

    std::vector<Feature> features;
    // The key of every record mapped to that record, whose id is the key's
    // (its position in `features`, for every model that is used).
    FeatureIndex featureIndex;
    std::vector<const Feature*> edgeFeatures;
    DataSet* trainData = nullptr;
    DataSet* testData = nullptr;
    Options* options = nullptr;
    ContextDictionary* dictionary = nullptr;
    std::vector<double> weights;

private:
    friend struct testing::StateTableAccess;  // hand-made models in the tests
    void requireKeys() const;

    bool weightsAllocated_ = false;
    bool keysSetAside_ = false;
    StateFeatureTable stateTable_;
};

}  // namespace mirel
