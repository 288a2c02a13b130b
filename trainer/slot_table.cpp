#include "trainer/slot_table.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/potentials.h"
#include "core/wide_loops.h"

namespace mirel::trainer {

namespace {

// A group of at least this share of the L labels is laid out as a dense row.
constexpr std::size_t kDenseShareNumerator = 1;
constexpr std::size_t kDenseShareDenominator = 4;

// The slots from one dense row to the next. A row of L weighted values
// (8 bytes each) placed anywhere spans ceil(L / 8) cache lines or one more;
// when it may span one more, rows are padded to a multiple of 8 slots so
// that each starts a line (the columns start on a line) and spans the
// fewest. L = 8m + 1 gains nothing from that and stays unpadded.
std::uint32_t rowStride(std::uint32_t labels) { return labels % 8 < 2 ? labels : (labels + 7) / 8 * 8; }

}  // namespace

// Whether group `g` can be a dense row: more than one slot, labels strictly
// increasing within 0 ... L-1, enough of them, and slots that no other
// group of more than one slot shares (a one-slot group inside a row is
// mapped to its offset there).
bool SlotTable::fitsDenseRow(std::int32_t g, const std::vector<std::int32_t>& owner) const {
    const StateFeatureTable::Group& range = groups_->group(g);
    const std::size_t count = range.end - range.first;
    const std::size_t labels = static_cast<std::size_t>(labelCount_);
    if (count < 2 || count * kDenseShareDenominator < labels * kDenseShareNumerator) return false;
    const auto slots = groups_->slots();
    std::int32_t previous = -1;
    for (std::uint32_t s = range.first; s < range.end; ++s) {
        const std::int32_t label = slots[s]->label;
        if (label <= previous || label >= labelCount_ || owner[s] != g) return false;
        previous = label;
    }
    return true;
}

void SlotTable::buildLayout(const FeatureGenerator& generator) {
    featureCount_ = generator.features.size();
    generator_ = &generator;
    groups_ = &generator.stateFeatureTable();
    labelCount_ = generator.options->labelCount;
    edgeIds_.clear();
    for (const Feature* edge : generator.edgeFeatures) edgeIds_.push_back(edge->id);

    // The group of more than one slot that holds each slot of the generator
    // (-2 when two do, -1 when none does), then the groups laid out densely.
    const auto slots = groups_->slots();
    const std::int32_t groupCount = groups_->groupCount();
    std::vector<std::int32_t> owner(slots.size(), -1);
    for (std::int32_t g = 0; g < groupCount; ++g) {
        const StateFeatureTable::Group& range = groups_->group(g);
        if (range.end - range.first < 2) continue;
        for (std::uint32_t s = range.first; s < range.end; ++s) owner[s] = owner[s] == -1 ? g : -2;
    }
    std::vector<bool> dense(static_cast<std::size_t>(groupCount), false);
    std::vector<bool> inRow(slots.size(), false);
    for (std::int32_t g = 0; g < groupCount; ++g) {
        if (!fitsDenseRow(g, owner)) continue;
        dense[static_cast<std::size_t>(g)] = true;
        const StateFeatureTable::Group& range = groups_->group(g);
        for (std::uint32_t s = range.first; s < range.end; ++s) inRow[s] = true;
    }

    // The rows come first, in group order; the generator's slots outside
    // rows follow in their order.
    std::vector<std::uint32_t> slotOf(slots.size());
    std::uint32_t next = 0;
    const std::uint32_t width = static_cast<std::uint32_t>(labelCount_);
    const std::uint32_t stride = rowStride(width);
    for (std::int32_t g = 0; g < groupCount; ++g) {
        if (!dense[static_cast<std::size_t>(g)]) continue;
        const StateFeatureTable::Group& range = groups_->group(g);
        for (std::uint32_t s = range.first; s < range.end; ++s) {
            slotOf[s] = next + static_cast<std::uint32_t>(slots[s]->label);
        }
        next += stride;
    }
    denseEnd_ = next;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (!inRow[s]) slotOf[s] = next++;
    }
    ranges_.resize(static_cast<std::size_t>(groupCount));
    for (std::int32_t g = 0; g < groupCount; ++g) {
        const StateFeatureTable::Group& range = groups_->group(g);
        StateFeatureTable::Group& mapped = ranges_[static_cast<std::size_t>(g)];
        if (range.first == range.end) {
            mapped = {0, 0};
        } else if (dense[static_cast<std::size_t>(g)]) {
            mapped = {slotOf[range.first] - static_cast<std::uint32_t>(slots[range.first]->label), 0};
            mapped.end = mapped.first + width;
        } else {
            // Outside rows a group's slots stay consecutive; a one-slot
            // group may point into a row.
            mapped = {slotOf[range.first], slotOf[range.first] + (range.end - range.first)};
        }
    }

    unitValues_ = true;
    for (const Feature* slot : slots) unitValues_ = unitValues_ && slot->value == 1.0f;
    std::vector<bool> owned(featureCount_, false);
    bySlot_ = true;
    auto claim = [&](std::int32_t id) {
        if (id < 0 || static_cast<std::size_t>(id) >= owned.size()) {
            throw std::logic_error("SlotTable: feature id outside the feature list");
        }
        if (owned[static_cast<std::size_t>(id)]) bySlot_ = false;
        owned[static_cast<std::size_t>(id)] = true;
    };
    for (const std::int32_t id : edgeIds_) claim(id);
    for (const Feature* slot : slots) claim(slot->id);

    weighted_.assign(next, 0.0);
    labels_.assign(next, -1);
    for (std::size_t s = 0; s < slots.size(); ++s) labels_[slotOf[s]] = slots[s]->label;

    // Where each feature's sums are kept; with an id in two slots (no sums
    // by slot) the last slot holding it.
    locations_.assign(featureCount_, -1);
    for (std::size_t e = 0; e < edgeIds_.size(); ++e) {
        locations_[static_cast<std::size_t>(edgeIds_[e])] = -2 - static_cast<std::int32_t>(e);
    }
    for (std::size_t s = 0; s < slots.size(); ++s) {
        locations_[static_cast<std::size_t>(slots[s]->id)] = static_cast<std::int32_t>(slotOf[s]);
    }

    std::vector<bool> covered(next, false);
    disjointGroups_ = true;
    for (std::int32_t g = 0; g < groupCount && disjointGroups_; ++g) {
        const StateFeatureTable::Group& range = ranges_[static_cast<std::size_t>(g)];
        for (std::uint32_t s = range.first; s < range.end; ++s) {
            if (covered[s]) {
                disjointGroups_ = false;
                break;
            }
            covered[s] = true;
        }
    }
}

void SlotTable::layOut(const FeatureGenerator& generator) {
    buildLayout(generator);
    const std::size_t labels = static_cast<std::size_t>(labelCount_);
    const auto& edges = generator.edgeFeatures;
    edgeBlock_ = edges.empty() || edges.size() == labels * labels;
    for (std::size_t e = 0; edgeBlock_ && e < edges.size(); ++e) {
        edgeBlock_ = edges[e]->label == static_cast<std::int32_t>(e / labels) &&
                     edges[e]->prevLabel == static_cast<std::int32_t>(e % labels) &&
                     edges[e]->id == edges[0]->id + static_cast<std::int32_t>(e) && edges[e]->value == 1.0f;
    }
}

MIREL_WIDE_LOOPS void SlotTable::statePotentials(const Observation& observation, double* sums) const {
    if (!fastLayout()) {
        computeStatePotentials(*generator_, observation, sums, labelCount_, weights_);
        return;
    }
    for (std::int32_t y = 0; y < labelCount_; ++y) sums[y] = 0.0;
    for (const std::int32_t group : observation.stateFeatures) {
        const StateFeatureTable::Group& range = ranges_[static_cast<std::size_t>(group)];
        addSlotSums(columns(), range, isRow(range), labelCount_, sums);
    }
    for (std::int32_t y = 0; y < labelCount_; ++y) sums[y] = std::exp(sums[y]);
}

void SlotTable::build(const FeatureGenerator& generator, const double* weights) {
    layOut(generator);
    fill(weights, 0, 1);
}

void SlotTable::fill(const double* weights, std::size_t part, std::size_t parts) {
    // The features are walked and their slots written; padding keeps +0.0,
    // which leaves any sum it is added to as it is.
    if (part == 0) weights_ = weights;
    if (!fastLayout()) return;
    const std::size_t first = locations_.size() * part / parts;
    const std::size_t end = locations_.size() * (part + 1) / parts;
    for (std::size_t id = first; id < end; ++id) {
        if (locations_[id] >= 0) weighted_[static_cast<std::size_t>(locations_[id])] = 1.0 * weights[id];
    }
}

}  // namespace mirel::trainer
