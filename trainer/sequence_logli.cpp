// The workspace's set-up for an evaluation and the reading of its sums. The
// passes are in forward_backward.cpp, the observed and expected counts in
// expected_counts.cpp, the occurrence plans in occurrence_plan.cpp.
#include "trainer/sequence_logli.h"

#include <algorithm>

#include "core/potentials.h"

namespace mirel::trainer {

SequenceWorkspace::SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount)
    : edgePotentials(labelCount, labelCount),
      labelCount_(labelCount),
      featureCount_(featureCount),
      forwardMatrix_(labelCount),
      backwardMatrix_(labelCount),
      alphaStride_(backwardMatrix_.stride()),
      passes_(labelCount, alphaStride_),
      positionProduct_(static_cast<std::size_t>(labelCount)),
      positionSingle_(static_cast<std::size_t>(labelCount)) {}

// Gradient entry l from where its sum is kept: every feature in no slot and
// no edge feature received the same terms (none, or the folds of poisoned
// sequences), so they share one value.
double SequenceWorkspace::gradientEntry(std::size_t l) const {
    if (!fast_) return l < plainGradient_.size() ? plainGradient_[l] : 0.0;
    const std::int32_t at = locations_[l];
    if (at >= 0) return slotGradient_[static_cast<std::size_t>(at)];
    return at == -1 ? untouched_ : edgeGradient_[static_cast<std::size_t>(-2 - at)];
}

const std::vector<double>& SequenceWorkspace::gradient() const {
    if (!gradientStale_) return gradient_;
    gradient_.resize(static_cast<std::size_t>(featureCount_));
    for (std::size_t l = 0; l < gradient_.size(); ++l) gradient_[l] = gradientEntry(l);
    gradientStale_ = false;
    return gradient_;
}

void SequenceWorkspace::addGradientTo(double* out, std::size_t first, std::size_t end) const {
    end = std::min(end, static_cast<std::size_t>(featureCount_));
    if (!fast_) {
        for (std::size_t l = first; l < end; ++l) out[l] += gradientEntry(l);
        return;
    }
    // The slots of features a little ahead are asked for early: they lie
    // scattered over the sums.
    constexpr std::size_t kAhead = 160;
    const double* sums = slotGradient_.data();
    for (std::size_t l = first; l < end; ++l) {
        if (l + kAhead < end) {
            const std::int32_t ahead = locations_[l + kAhead];
            if (ahead >= 0) __builtin_prefetch(sums + ahead);
        }
        out[l] += gradientEntry(l);
    }
}

void SequenceWorkspace::clearGradient() {
    std::fill(slotGradient_.begin(), slotGradient_.end(), 0.0);
    std::fill(edgeGradient_.begin(), edgeGradient_.end(), 0.0);
    std::fill(plainGradient_.begin(), plainGradient_.end(), 0.0);
    passes_.clearEdgeCounts();
    untouched_ = 0.0;
    holdsSums_ = false;
    gradientStale_ = true;
}

void SequenceWorkspace::beginEvaluation(const FeatureGenerator& generator, const double* weights,
                                        const SlotTable* table) {
    if (!table) {
        ownTable_.build(generator, weights);
        table = &ownTable_;
    }
    generator_ = &generator;
    weights_ = weights;
    fast_ = table->fastLayout();
    gradientStale_ = true;
    if (!fast_) {
        plainGradient_.resize(static_cast<std::size_t>(featureCount_), 0.0);
        plain_.begin(generator, weights);
        return;
    }
    groups_ = table->ranges();
    denseEnd_ = table->denseEnd();
    columns_ = table->columns();
    locations_ = table->locations();
    scaling_ = generator.options->scaling != 0;
    edgeWeight_ = generator.options->edgeFeatureWeight;
    computeEdgePotentials(generator, edgePotentials, weights);
    for (std::int32_t y = 0; y < labelCount_; ++y) {
        for (std::int32_t previous = 0; previous < labelCount_; ++previous) {
            backwardMatrix_.at(y, previous) = edgePotentials.at(previous, y);
            forwardMatrix_.at(previous, y) = edgePotentials.at(previous, y);
        }
    }
    hasEdges_ = !generator.edgeFeatures.empty();
    edgeBase_ = hasEdges_ ? generator.edgeFeatures[0]->id : 0;

    // The sums are laid out for the table's slots; cleared sums of the same
    // size keep their room, and sums being gathered keep theirs.
    const std::size_t edges = hasEdges_ ? generator.edgeFeatures.size() : 0;
    if (holdsSums_ || (table->slotCount() == slotGradient_.size() && edges == edgeGradient_.size())) return;
    slotGradient_.assign(table->slotCount(), 0.0);
    slotExpected_.clear();  // needed only by sequences folded late; sized on first use
    edgeGradient_.assign(edges, 0.0);
}

void SequenceWorkspace::prefetchGroups(const Sequence& sequence) const {
    if (!fast_ || !groups_) return;
    for (const Observation& observation : sequence) {
        for (const std::int32_t group : observation.stateFeatures) __builtin_prefetch(groups_ + group);
    }
}

double SequenceWorkspace::addSequence(const Sequence& sequence, OccurrencePlan* plan) {
    if (!fast_) {
        if (sequence.empty()) return 0.0;
        holdsSums_ = true;
        gradientStale_ = true;
        return plain_.add(sequence, plainGradient_);
    }
    runPasses(sequence, passes_);
    return addPassed(sequence, passes_, plan);
}

double SequenceWorkspace::addPassed(const Sequence& sequence, SequencePasses& passes, OccurrencePlan* plan) {
    if (sequence.empty()) return 0.0;
    holdsSums_ = true;
    gradientStale_ = true;
    current_ = &passes;
    return addTerms(sequence, plan);
}

double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace) {
    workspace.beginEvaluation(generator, weights);
    return workspace.addSequence(sequence);
}

}  // namespace mirel::trainer
