// What the forward-backward pass reads of every state-feature slot of the
// generator's StateFeatureTable (label and weight at the current weights),
// one array each, so that the features of a group are read
// from contiguous runs and a pass reads only the columns it needs. Filled
// once per weight vector and shared read-only by all workers, and between
// evaluations by the decoder of the test data.
//
// The table has slots of its own. A group whose labels are distinct and
// cover a good part of the L labels is laid out densely: one row of L slots,
// the slot of label y at offset y, the labels it lacks filled with padding
// (feature id -1, label -1, value 0.0, weighted value +0.0). The groups met
// most often are of this kind, and a row can be walked label by label
// without reading labels. Rows may be followed by a few padding slots that
// belong to no range, so that each row starts a cache line and spans as few
// lines as it can. The rows come first, in group order; the other groups
// follow with their slots in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"
#include "core/state_feature_table.h"
#include "trainer/huge_pages.h"

namespace mirel::trainer {

// The columns of the slots from some slot on.
struct SlotColumns {
    const double* weighted;  // 1.0 * weights[id]
    const std::int32_t* labels;

    SlotColumns from(std::size_t slot) const { return {weighted + slot, labels + slot}; }
};

// Asks for every cache line of [first, end) ahead of its use: the slots a
// sequence reads lie scattered over the table and the sums.
template <typename T>
inline void prefetchLines(const T* first, const T* end) {
    const char* at = reinterpret_cast<const char*>(first);
    const char* stop = reinterpret_cast<const char*>(end);
    for (; at < stop; at += 64) __builtin_prefetch(at);
}

// Whether `range` of a table whose rows end at slot `denseEnd` is a dense
// row; a group of one slot there is one slot of a row.
inline bool isDenseRow(const StateFeatureTable::Group& range, std::uint32_t denseEnd) {
    return range.first < denseEnd && range.end - range.first > 1;
}

// sums[label] += the weighted value of every slot of `range` of a table, in
// slot order; a dense row (`row`) adds the slot of label y to sums[y] for
// every y < labels. A padding slot adds +0.0, which leaves a sum as it is:
// sums that start at +0.0 are never -0.0.
inline void addSlotSums(const SlotColumns& columns, const StateFeatureTable::Group& range, bool row,
                        std::int32_t labels, double* __restrict sums) {
    const double* __restrict weighted = columns.weighted + range.first;
    if (row) {
        for (std::int32_t y = 0; y < labels; ++y) sums[y] += weighted[y];
        return;
    }
    const std::int32_t* slotLabels = columns.labels + range.first;
    for (std::uint32_t i = 0; i < range.end - range.first; ++i) sums[slotLabels[i]] += weighted[i];
}

class SlotTable {
public:
    // Records every slot of the generator's state-feature groups at
    // `weights`: layOut() and one part of one.
    void build(const FeatureGenerator& generator, const double* weights);
    // The weighted values at `weights` of part `part` of `parts` equal parts
    // of a table laid out for its generator; parts may be filled on threads
    // of their own. Only the fast layout has its slots filled: any other
    // reads the feature records (statePotentials) or takes the plain path.
    void fill(const double* weights, std::size_t part, std::size_t parts);
    // Works out what depends only on the features (ids, labels, values, and
    // which path the engine takes), which must then stay as they are.
    void layOut(const FeatureGenerator& generator);

    const StateFeatureTable& groups() const { return *groups_; }
    // The slot range of every group of groups(), in this table's slots.
    const StateFeatureTable::Group* ranges() const { return ranges_.data(); }
    // The slots before this one are dense rows of L slots, each perhaps
    // followed by padding. A range there is a whole row or, for a group of
    // one slot, one slot of a row.
    std::uint32_t denseEnd() const { return denseEnd_; }
    // L, the length of a dense row.
    std::int32_t labelCount() const { return labelCount_; }
    SlotColumns columns() const { return {weighted_.data(), labels_.data()}; }
    std::size_t slotCount() const { return weighted_.size(); }
    // Whether `range`, one of ranges(), is a dense row.
    bool isRow(const StateFeatureTable::Group& range) const { return isDenseRow(range, denseEnd_); }
    // V of an observation whose groups are this table's: exp of the sum of
    // value * weight of its state features per label, added in cache order
    // (the arithmetic and the bits of computeStatePotentials, which gives
    // them for a layout other than the fast one), into potentials[0, L).
    void statePotentials(const Observation& observation, double* potentials) const;
    void statePotentials(const Observation& observation, DoubleVector& potentials) const {
        statePotentials(observation, potentials.data());
    }
    // True when no feature id belongs to two slots, to a slot and an edge
    // feature, or to two entries of the edge cache: then a sum per slot and
    // per edge feature is exactly the sum per feature id.
    bool bySlot() const { return bySlot_; }
    // True when no slot belongs to two groups: then the last occurrence of a
    // group in a sequence is the last occurrence of each of its slots.
    bool disjointGroups() const { return disjointGroups_; }
    // True when every slot's value is 1.0, so that value * x is x.
    bool unitValues() const { return unitValues_; }
    // The layout of the engine's fast path: sums by slot, disjoint groups,
    // values of 1.0, and the edge cache either empty or the L*L edges in
    // label-major order (label y, previous label y' at y*L + y'), with
    // consecutive ids and values of 1.0.
    bool fastLayout() const { return bySlot_ && disjointGroups_ && unitValues_ && edgeBlock_; }
    // Where the sums of each feature id are kept when bySlot(): its slot
    // s >= 0, -2 - e for the e-th entry of the edge cache, -1 for neither.
    const std::int32_t* locations() const { return locations_.data(); }

private:
    bool fitsDenseRow(std::int32_t g, const std::vector<std::int32_t>& owner) const;
    void buildLayout(const FeatureGenerator& generator);

    std::size_t featureCount_ = 0;
    std::vector<std::int32_t> edgeIds_;

    const FeatureGenerator* generator_ = nullptr;
    const double* weights_ = nullptr;  // of the last fill
    const StateFeatureTable* groups_ = nullptr;
    LargeArray<StateFeatureTable::Group> ranges_;
    std::uint32_t denseEnd_ = 0;
    std::int32_t labelCount_ = 0;
    LargeArray<double> weighted_;
    LargeArray<std::int32_t> labels_;  // set with the layout
    std::vector<std::int32_t> locations_;
    bool bySlot_ = false;
    bool disjointGroups_ = false;
    bool unitValues_ = false;
    bool edgeBlock_ = false;
};

}  // namespace mirel::trainer
