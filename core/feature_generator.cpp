/*
 * Registers features under consecutive ids, copies weights between the records and a flat vector,
 * and prepares the lists that replace key lookups. Registration asks the key index first and then
 * appends to `features`, so a new record's id equals its position. The state groups and the edge
 * list are built afterwards from the registered records. The edge list points into `features`, so
 * adding a feature after buildEdgeCache can move the records and leave those pointers dangling.
 * Between setKeysAside and restoreKeys the records hold no key text.
 */
#include "core/feature_generator.h"

#include "core/console.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>
#include <stdexcept>


namespace mirel {

// The index compares against the keys in the records. With those blank, a released index would be
// rebuilt from empty texts and report registered keys as unknown, so lookups and additions stop
// here instead.
void FeatureGenerator::requireKeys() const {
    if (keysSetAside_) throw std::logic_error("FeatureGenerator: a key lookup while the keys are set aside");
}

std::int32_t FeatureGenerator::lookupFeatureId(const Feature& feature) const {
    requireKeys();
    return featureIndex.find(feature.key, features);
}

std::int32_t FeatureGenerator::findFeature(Feature& feature) const {
    std::int32_t id = lookupFeatureId(feature);
    if (id != -1) feature.id = id;
    return id;
}

const Feature* FeatureGenerator::featureByKey(std::string_view key) const {
    requireKeys();
    const std::int32_t id = featureIndex.find(key, features);
    // The id is the one stored in the record holding the key and need not be a position in
    // `features`, hence the range check.
    if (id < 0 || static_cast<std::size_t>(id) >= features.size()) return nullptr;
    return &features[static_cast<std::size_t>(id)];
}

std::int32_t FeatureGenerator::addFeature(Feature& feature) {
    requireKeys();
    // The index gets the position the record is about to take, so the push_back below must come
    // before the next index call, which may read the key there. For a known key the caller's
    // record keeps its own id; only the registered id is returned.
    auto [holder, inserted] = featureIndex.insert(feature.key, featureCount(), features);
    if (!inserted) return features[static_cast<std::size_t>(holder)].id;
    feature.id = featureCount();
    features.push_back(feature);
    return feature.id;
}

std::pair<std::int32_t, bool> FeatureGenerator::addStateFeature(const std::string& key, std::int32_t label,
                                                                std::int32_t prevLabel) {
    requireKeys();
    auto [holder, inserted] = featureIndex.insert(key, featureCount(), features);
    if (!inserted) return {features[static_cast<std::size_t>(holder)].id, false};
    Feature& feature = features.emplace_back();
    feature.kind = kStateFeature;
    // For a new key the holder is the position passed in: with 5 records before the call, position
    // and id are both 5.
    feature.id = holder;
    feature.label = label;
    feature.prevLabel = prevLabel;
    feature.key = key;
    return {feature.id, true};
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
    // at() throws std::out_of_range if there are more weights than records; with fewer, the
    // remaining records keep their weight.
    for (std::size_t i = 0; i < weights.size(); ++i) features.at(i).weight = weights[i];
}

void FeatureGenerator::clearFeatures() {
    // The index and the edge cache refer into the records: they go with them.
    features.clear();
    featureIndex.clear();
    edgeFeatures.clear();
    stateTable_.clear();
    keysSetAside_ = false;
}

namespace {

// Writes the key of `feature` from its kind, labels and predicate text.
void writeKeyOf(std::string& key, const Feature& feature, std::string_view predicate) {
    if (feature.kind == kEdgeFeature) {
        writeEdgeKey(key, feature.label, feature.prevLabel);
    } else {
        writeStateKey(key, feature.label, feature.prevLabel, predicate);
    }
}

}  // namespace

bool FeatureGenerator::setKeysAside(const PredicateDictionary& predicates) {
    if (keysSetAside_) return true;
    std::string key;
    const auto writtenAgain = [&](Feature& feature) {
        if (feature.kind != kEdgeFeature && feature.kind != kStateFeature) return false;
        const std::string_view predicate = feature.predicate();
        feature.predicateId = feature.kind == kStateFeature ? predicates.find(predicate) : -1;
        if (feature.kind == kStateFeature && feature.predicateId < 0) return false;
        writeKeyOf(key, feature, predicate);
        // Parsing to the same labels is not enough: "s_03_-1_x" would come back as "s_3_-1_x", so
        // one such key makes the whole call return false.
        return feature.key == key;
    };
    if (!std::all_of(features.begin(), features.end(), writtenAgain)) {
        // The check stores predicate ids as it goes and stops at the first failure, so the records
        // before that one must be reset.
        for (Feature& feature : features) feature.predicateId = -1;
        return false;
    }
    featureIndex.release();
    for (Feature& feature : features) feature.key = FeatureKey();
    keysSetAside_ = true;
    return true;
}

void FeatureGenerator::writeKey(std::string& key, const Feature& feature,
                                const PredicateDictionary& predicates) const {
    if (!keysSetAside_) {
        key.assign(feature.key.view());
        return;
    }
    // An edge feature has predicateId -1; the empty text passed for it does not enter its key.
    writeKeyOf(key, feature, feature.predicateId >= 0 ? predicates.text(feature.predicateId) : std::string_view());
}

void FeatureGenerator::restoreKeys(const PredicateDictionary& predicates) {
    if (!keysSetAside_) return;
    std::string key;
    for (Feature& feature : features) {
        writeKey(key, feature, predicates);
        feature.key = key;
        feature.predicateId = -1;
    }
    // Cleared last because writeKey chooses by this flag: cleared before the loop, it would copy
    // the blank keys. `predicates` must still give each stored id the text it had in setKeysAside.
    keysSetAside_ = false;
}

void FeatureGenerator::cacheStateFeatures(DataSet& data) {
    // What an occurrence gets does not depend on its position, so the
    // features are grouped by predicate once and each occurrence takes its
    // predicate's group. A dictionary that has grown since gets groups of
    // its own, so that the groups already cached stay valid.
    const PredicateDictionary& predicates = options->predicateDictionary;
    if (!stateTable_.hasPredicateGroups() || stateTable_.predicateCount() != predicates.count()) {
        stateTable_.addPredicateGroups(*this, predicates, options->labelCount, options->bigramState);
    }
    std::vector<std::int32_t> groups;
    for (Sequence& sequence : data) {
        consolePrintf(".");
        for (Observation& observation : sequence) {
            groups.clear();
            for (const std::int32_t predicate : observation.predicates) {
                const std::int32_t group = stateTable_.groupOfPredicate(predicate);
                // A predicate that occurs twice adds its group twice, and one without features
                // adds none: predicates 7, 9, 7 with no features for 9 give the group of 7 twice.
                if (group >= 0) groups.push_back(group);
            }
            observation.stateFeatures.append(groups);
            // With the ids gone, another call on the same data finds nothing to add.
            observation.predicates.clear();
        }
    }
}

std::vector<const Feature*> FeatureGenerator::stateFeaturesOf(const Observation& observation) const {
    std::vector<const Feature*> list;
    for (const std::int32_t group : observation.stateFeatures) {
        const auto members = stateFeatureGroup(group);
        list.insert(list.end(), members.begin(), members.end());
    }
    return list;
}

void FeatureGenerator::buildStateCaches(std::size_t othersCached) {
    for (std::size_t i = 0; i < othersCached; ++i) consolePrintf(".");
    cacheStateFeatures(*trainData);
    if (options->testFileGiven && testData) cacheStateFeatures(*testData);
}

void FeatureGenerator::buildEdgeCache() {
    edgeFeatures.clear();
    if (!options->bigramEdge) {
        consolePrintf("...do not use edge features...");
        return;
    }
    const std::int32_t labelCount = options->labelCount;
    std::string key;
    if (!keysSetAside_) {
        // The records in order, each key's first record being its indexed
        // one: the same features as looking every key up, without the index
        // (which the applier frees once the model is read).
        const std::size_t cells = static_cast<std::size_t>(labelCount) * static_cast<std::size_t>(labelCount);
        // One cell per label pair: with 3 labels, "e_2_1" falls in cell 2 * 3 + 1 = 7. Walking the
        // cells in order at the end gives the cache its label-major order.
        std::vector<std::int64_t> firstRecord(cells, -1);
        for (std::size_t r = 0; r < features.size(); ++r) {
            // The labels come from the key, which must be the one writeEdgeKey writes.
            const std::string_view text = features[r].key.view();
            if (!text.starts_with("e_")) continue;
            const std::size_t split = text.find('_', 2);
            if (split == std::string_view::npos) continue;
            // from_chars leaves its output untouched when it finds no number or one too large, so
            // the -1 stays and the range check below drops the record.
            std::int32_t label = -1;
            std::int32_t prevLabel = -1;
            std::from_chars(text.data() + 2, text.data() + split, label);
            std::from_chars(text.data() + split + 1, text.data() + text.size(), prevLabel);
            if (label < 0 || label >= labelCount || prevLabel < 0 || prevLabel >= labelCount) continue;
            const std::size_t cell = static_cast<std::size_t>(label) * static_cast<std::size_t>(labelCount) +
                                     static_cast<std::size_t>(prevLabel);
            if (firstRecord[cell] >= 0) continue;
            writeEdgeKey(key, label, prevLabel);
            // from_chars accepts leading zeros and stops at the first non-digit, so "e_02_1" and
            // "e_2_1x" also reach the cell of "e_2_1". Only the exact text claims it, and a later
            // exact key still can.
            if (text == key) firstRecord[cell] = static_cast<std::int64_t>(r);
        }
        // As featureByKey: the record numbered by the holder's id.
        for (const std::int64_t r : firstRecord) {
            if (r < 0) continue;
            const std::int32_t id = features[static_cast<std::size_t>(r)].id;
            if (id >= 0 && static_cast<std::size_t>(id) < features.size()) {
                edgeFeatures.push_back(&features[static_cast<std::size_t>(id)]);
            }
        }
        return;
    }
    for (std::int32_t y = 0; y < labelCount; ++y) {
        for (std::int32_t z = 0; z < labelCount; ++z) {
            writeEdgeKey(key, y, z);
            if (const Feature* feature = featureByKey(key)) edgeFeatures.push_back(feature);
        }
    }
}

}  // namespace mirel
