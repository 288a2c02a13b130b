// What the backward and forward passes over one sequence leave for its
// observed and expected counts. The passes read only the weights, the
// settings and the slot table, so they may run on one worker and the
// counts on another: the buffer goes with the sequence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "trainer/label_loops.h"
#include "trainer/slot_table.h"

namespace mirel::trainer {

struct SequencePasses {
    SequencePasses(std::int32_t labelCount, std::size_t alphaStride)
        : labelCount(labelCount), alphaStride(alphaStride), workVector(labelCount), edgeExpected(labelCount) {}

    // Room for a sequence of `length` positions; the lists only grow.
    void reserve(std::size_t length) {
        while (betas.size() < length) betas.emplace_back(labelCount);
        while (statePotentials.size() < length) statePotentials.emplace_back(labelCount);
        if (scaleFactors.size() < length) scaleFactors.resize(length, 1.0);
        const std::size_t cells = length * static_cast<std::size_t>(labelCount);
        if (forwards.size() < cells) forwards.resize(cells);
        if (alphas.size() < length * alphaStride) alphas.resize(length * alphaStride);
    }

    std::int32_t labelCount;
    std::size_t alphaStride;
    DoubleVector workVector;                    // operand of the backward product
    std::vector<DoubleVector> statePotentials;  // V of every position
    std::vector<DoubleVector> betas;            // scaled backward vector of every position
    std::vector<double> scaleFactors;           // s_k of every position
    // nextAlpha of every position, L entries each, and alpha of every
    // position in a row of alphaStride entries, the padding zero.
    std::vector<double> forwards;
    std::vector<double> alphas;
    // The slot ranges of the sequence's groups; position k owns
    // ranges[rangeStart[k] .. rangeStart[k+1]), of groups rangeGroup.
    std::vector<StateFeatureTable::Group> ranges;
    std::vector<std::size_t> rangeStart;
    std::vector<std::int32_t> rangeGroup;
    double normaliser = 0.0;        // Z = sum of the last alpha
    // The unnormalised expected counts of edge y*L + y' at [y][y'], added by
    // the passes; zero between sequences (the fold clears them, and
    // clearEdgeCounts those of passes never folded, as when a run fails).
    LabelMatrix edgeExpected;
    void clearEdgeCounts() { std::fill(edgeExpected.data(), edgeExpected.data() + labelCount * edgeExpected.stride(), 0.0); }
};

}  // namespace mirel::trainer
