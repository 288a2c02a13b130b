/*
 * Flattens the state features reached through the generator's slot table into parallel arrays by
 * slot, and multiplies each value by its weight. The layout (ids, labels, values, locations and
 * flags) is kept between calls and rebuilt only when the generator no longer matches what was
 * recorded. The products are recomputed on every build, since the weights may differ each time.
 */
#include "trainer/feature_table.h"

#include <stdexcept>

namespace mirel::trainer {

bool FeatureTable::layoutIsCurrent(const FeatureGenerator& generator) const {
    // The edge count must match before the loop below, which indexes edgeFeatures by positions of
    // edgeIds_.
    if (generator_ != &generator || firstFeature_ != generator.features.data() ||
        featureCount_ != generator.features.size() ||
        groupsRevision_ != generator.stateFeatureTable().revision() ||
        edgeIds_.size() != generator.edgeFeatures.size()) {
        return false;
    }
    for (std::size_t e = 0; e < edgeIds_.size(); ++e) {
        if (edgeIds_[e] != generator.edgeFeatures[e]->id) return false;
    }
    return groups_ != nullptr;
}

void FeatureTable::buildLayout(const FeatureGenerator& generator) {
    generator_ = &generator;
    firstFeature_ = generator.features.data();
    featureCount_ = generator.features.size();
    groupsRevision_ = generator.stateFeatureTable().revision();
    groups_ = &generator.stateFeatureTable();
    edgeIds_.clear();
    for (const Feature* edge : generator.edgeFeatures) edgeIds_.push_back(edge->id);

    const auto slots = groups_->slots();
    ids_.resize(slots.size());
    weighted_.assign(slots.size(), 0.0);
    labels_.resize(slots.size());
    values_.resize(slots.size());
    // Stays true only while every slot's value is exactly 1, so that weighted_ equals the bare
    // weight.
    unitValues_ = true;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        ids_[s] = slots[s]->id;
        labels_[s] = slots[s]->label;
        values_[s] = slots[s]->value;
        unitValues_ = unitValues_ && slots[s]->value == 1.0f;
    }

    // An id claimed twice, by two slots, two edges or one of each, clears bySlot_: one location
    // per feature can't then name every use.
    std::vector<bool> owned(featureCount_, false);
    bySlot_ = true;
    auto claim = [&](std::int32_t id) {
        if (id < 0 || static_cast<std::size_t>(id) >= owned.size()) {
            throw std::logic_error("FeatureTable: feature id outside the feature list");
        }
        if (owned[static_cast<std::size_t>(id)]) bySlot_ = false;
        owned[static_cast<std::size_t>(id)] = true;
    };
    for (const std::int32_t id : edgeIds_) claim(id);
    for (const std::int32_t id : ids_) claim(id);
    // Location codes: -1 for a feature in neither list, s >= 0 for slot s, -2 - e for edge e, so
    // edge 0 gives -2 and edge 3 gives -5. With a repeated id the last write wins, and slots
    // override edges.
    locations_.assign(featureCount_, -1);
    for (std::size_t e = 0; e < edgeIds_.size(); ++e) {
        locations_[static_cast<std::size_t>(edgeIds_[e])] = -2 - static_cast<std::int32_t>(e);
    }
    for (std::size_t s = 0; s < ids_.size(); ++s) locations_[static_cast<std::size_t>(ids_[s])] = static_cast<std::int32_t>(s);

    // Group ranges are half-open; one slot shared by two groups settles the answer and ends both
    // loops.
    std::vector<bool> covered(slots.size(), false);
    disjointGroups_ = true;
    for (std::int32_t g = 0; g < groups_->groupCount() && disjointGroups_; ++g) {
        const StateFeatureTable::Group& range = groups_->group(g);
        for (std::uint32_t s = range.first; s < range.end; ++s) {
            if (covered[s]) {
                disjointGroups_ = false;
                break;
            }
            covered[s] = true;
        }
    }
}

void FeatureTable::build(const FeatureGenerator& generator, const double* weights) {
    if (!layoutIsCurrent(generator)) buildLayout(generator);
    for (std::size_t s = 0; s < ids_.size(); ++s) {
        weighted_[s] = static_cast<double>(values_[s]) * weights[ids_[s]];
    }
}

}  // namespace mirel::trainer
