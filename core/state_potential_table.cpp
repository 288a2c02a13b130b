#include "core/state_potential_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/wide_loops.h"

namespace mirel {

namespace {

// A group becomes a dense row when its labels rise strictly (one feature per
// label) and fill at least a quarter of the row: the row then takes at most
// twice the memory of the group's records (16 bytes each), and its terms are
// added without a label lookup or a loop whose end is mispredicted.
bool denseGroup(const std::int32_t* labels, std::size_t count, std::int32_t labelCount) {
    if (count * 4 < static_cast<std::size_t>(labelCount)) return false;
    std::int32_t previous = -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (labels[i] <= previous || labels[i] >= labelCount) return false;
        previous = labels[i];
    }
    return true;
}

}  // namespace

void StatePotentialTable::build(const FeatureGenerator& generator, const double* weights) {
    const StateFeatureTable& table = generator.stateFeatureTable();
    labels_ = generator.options->labelCount;
    const std::size_t width = static_cast<std::size_t>(labels_);
    // The label and term of every slot first. The slots point into the
    // feature records in group order, which is no order of the records: the
    // records are read in their own order instead, each giving its slot, so
    // that the reads stream and only the writes land at random. A record in
    // more than one slot (groups added for a grown dictionary) leaves a slot
    // unwritten; then the slots are followed one by one.
    const auto slots = table.slots();
    const std::size_t records = generator.features.size();
    const Feature* first = generator.features.data();
    std::vector<std::int32_t> slotLabels(slots.size());
    std::vector<double> slotTerms(slots.size());
    std::vector<std::int32_t> slotOf(records, -1);
    bool inRecords = true;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::ptrdiff_t record = slots[i] - first;
        if (record < 0 || static_cast<std::size_t>(record) >= records) {
            inRecords = false;
            break;
        }
        slotOf[static_cast<std::size_t>(record)] = static_cast<std::int32_t>(i);
    }
    std::size_t written = 0;
    if (inRecords) {
        for (std::size_t record = 0; record < records; ++record) {
            const std::int32_t slot = slotOf[record];
            if (slot < 0) continue;
            const Feature& feature = first[record];
            slotLabels[static_cast<std::size_t>(slot)] = feature.label;
            slotTerms[static_cast<std::size_t>(slot)] = static_cast<double>(feature.value) * weights[feature.id];
            ++written;
        }
    }
    if (written != slots.size()) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            slotLabels[i] = slots[i]->label;
            slotTerms[i] = static_cast<double>(slots[i]->value) * weights[slots[i]->id];
        }
    }
    slotOf = std::vector<std::int32_t>();
    blocks_.assign(static_cast<std::size_t>(table.groupCount()), Block{});
    records_.clear();
    denseRows_.clear();
    // Room for all at once: grown by doubling, each would copy itself into
    // fresh pages, the last time holding both copies. A group gives its
    // records, or a dense row for at least a quarter of the labels' slots.
    const std::size_t quarter = std::max<std::size_t>(1, (width + 3) / 4);
    records_.reserve(slots.size());
    denseRows_.reserve(slots.size() / quarter * width);
    for (std::int32_t g = 0; g < table.groupCount(); ++g) {
        const StateFeatureTable::Group& group = table.group(g);
        const std::int32_t* labels = slotLabels.data() + group.first;
        const double* terms = slotTerms.data() + group.first;
        const std::size_t count = group.end - group.first;
        Block& block = blocks_[static_cast<std::size_t>(g)];
        if (denseGroup(labels, count, labels_)) {
            block = {static_cast<std::uint32_t>(denseRows_.size()), kDenseRow};
            denseRows_.resize(denseRows_.size() + width, 0.0);
            double* row = denseRows_.data() + block.first;
            for (std::size_t i = 0; i < count; ++i) row[labels[i]] = terms[i];
        } else {
            block = {static_cast<std::uint32_t>(records_.size()), static_cast<std::uint32_t>(count)};
            for (std::size_t i = 0; i < count; ++i) records_.push_back({terms[i], labels[i]});
        }
    }
}

void StatePotentialTable::statePotentials(const Observation& observation, DoubleVector& vector) const {
    statePotentials(observation, vector.data());
}

namespace {

using Block = StatePotentialTable::Block;
using Record = StatePotentialTable::Record;

// Where a block's terms start.
inline const void* blockData(const Block& block, const Record* records, const double* denseRows) {
    if (block.count == StatePotentialTable::kDenseRow) return denseRows + block.first;
    return records + block.first;
}

// sums[y] += the terms of every block of `groups` in turn. A dense row adds
// 0.0 where its group has no feature, which leaves a sum unchanged: the
// sums start at +0.0 and so are never -0.0, so every label's sum takes the
// same additions in the same order as from the feature records.
MIREL_WIDE_LOOPS void addBlocks(const std::int32_t* groups, std::size_t groupCount, const Block* blocks,
                                const Record* records, const double* denseRows, std::int32_t labels,
                                double* __restrict sums) {
    for (std::size_t i = 0; i < groupCount; ++i) {
        const Block block = blocks[groups[i]];
        if (block.count == StatePotentialTable::kDenseRow) {
            const double* __restrict row = denseRows + block.first;
            for (std::int32_t y = 0; y < labels; ++y) sums[y] += row[y];
        } else {
            const Record* run = records + block.first;
            for (std::uint32_t r = 0; r < block.count; ++r) sums[run[r].label] += run[r].weighted;
        }
    }
}

// The two cache lines from `data` on; the second may lie past the end of
// its block, which a prefetch may touch but pointer arithmetic may not.
inline void prefetchLines(const void* data) {
    __builtin_prefetch(data);
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(data) + 64));
}

// The blocks of an observation's groups, and then the first lines of their
// terms, are fetched ahead of their sums: a position's cache misses overlap
// each other and the sums of the position before instead of waiting one
// by one.
inline void prefetchGroups(const Observation& observation) {
    if (!observation.stateFeatures.empty()) prefetchLines(observation.stateFeatures.data());
}

inline void prefetchBlocks(const Observation& observation, const Block* blocks) {
    for (const std::int32_t group : observation.stateFeatures) __builtin_prefetch(blocks + group);
}

inline void prefetchTerms(const Observation& observation, const Block* blocks, const Record* records,
                          const double* denseRows) {
    for (const std::int32_t group : observation.stateFeatures) {
        prefetchLines(blockData(blocks[group], records, denseRows));
    }
}

}  // namespace

void StatePotentialTable::statePotentials(const Observation& observation, double* potentials) const {
    sequencePotentials({&observation, 1}, potentials, static_cast<std::size_t>(labels_));
}

void StatePotentialTable::sequencePotentials(std::span<const Observation> sequence, double* rows,
                                             std::size_t stride) const {
    const std::size_t length = sequence.size();
    const Block* blocks = blocks_.data();
    const Record* records = records_.data();
    const double* dense = denseRows_.data();
    // Group lists three positions ahead, blocks two, terms one.
    for (std::size_t j = 0; j < length && j < 3; ++j) prefetchGroups(sequence[j]);
    for (std::size_t j = 0; j < length && j < 2; ++j) prefetchBlocks(sequence[j], blocks);
    if (length > 0) prefetchTerms(sequence[0], blocks, records, dense);
    for (std::size_t j = 0; j < length; ++j) {
        if (j + 3 < length) prefetchGroups(sequence[j + 3]);
        if (j + 2 < length) prefetchBlocks(sequence[j + 2], blocks);
        if (j + 1 < length) prefetchTerms(sequence[j + 1], blocks, records, dense);
        const IdList& groups = sequence[j].stateFeatures;
        double* potentials = rows + j * stride;
        for (std::int32_t y = 0; y < labels_; ++y) potentials[y] = 0.0;
        addBlocks(groups.data(), groups.size(), blocks, records, dense, labels_, potentials);
        for (std::int32_t y = 0; y < labels_; ++y) potentials[y] = std::exp(potentials[y]);
    }
}

}  // namespace mirel
