// Log-likelihood log P(y | x) of one labelled sequence under the linear-chain
// CRF and its gradient (observed minus expected feature values), by the
// scaled forward-backward recursion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/huge_pages.h"
#include "core/sequence.h"
#include "trainer/feature_table.h"
#include "trainer/label_loops.h"
#include "trainer/sequence_passes.h"

namespace mirel::trainer {

// Which of a sequence's group occurrences are the first and the last of
// their group in the sequence, and where the expected counts of the groups
// met more than once are kept: worked out by SequenceWorkspace for a
// sequence and read back on later evaluations, so that no group is looked
// up again while the sequence and the groups stay the same (the training
// data are fixed during training).
struct OccurrencePlan {
    std::vector<std::uint8_t> kinds;  // two bits (first, last) per occurrence, four to a byte
    // For each occurrence of a group met more than once, in order: the start
    // of the group's run of expected counts in the sequence's buffer.
    std::vector<std::uint16_t> runs;
    std::uint32_t runLength = 0;  // the buffer's length
    std::uint32_t slotsReached = 0;  // one past the last slot of the sequence's ranges
    const StateFeatureTable* groups = nullptr;  // what it was made for; null until made
    std::uint64_t groupsRevision = 0;
    std::size_t occurrences = 0;
    std::uint64_t fingerprint = 0;  // of the sequence's group list
};

// The private working set of one worker. Sized once for L labels and F
// features; the per-position lists grow to the longest sequence seen and
// never shrink.
//
// The sums of the state features are kept per slot of the generator's
// state-feature groups, so that the features of a group are summed in one
// contiguous run, and written out per feature id when the gradient is read.
// Each feature id has at most one slot, so both give the same bits. When
// the layout does not allow that (an id in two slots, or in a slot and the
// edge cache), the sums are kept per feature id.
class SequenceWorkspace {
public:
    SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount);

    // Takes the generator's edge cache, the options and `weights` for the
    // following `addSequence` calls and builds the transition potentials.
    // Call again whenever the weights change. `table`, when given, must be
    // built for the generator at these weights and outlive the calls;
    // without it the workspace builds a table of its own. The sums by slot
    // are kept for the slots below `slotsReached` (FeatureTable::
    // slotsReachedBy of the sequences to come) and make room for all slots
    // when a sequence reaches further. Throws std::logic_error when the
    // feature layout has changed since the last clearGradient and the
    // gradient holds sums.
    void beginEvaluation(const FeatureGenerator& generator, const double* weights,
                         const FeatureTable* table = nullptr, std::size_t slotsReached = SIZE_MAX);

    // Returns log P(y | x) of `sequence` and adds its gradient contribution
    // to the gradient. An empty sequence contributes nothing. With `plan`,
    // the sequence's occurrence plan is taken from it when it was made for
    // the current groups, and stored in it otherwise.
    double addSequence(const Sequence& sequence, OccurrencePlan* plan = nullptr);
    // The two halves of addSequence, for a sequence whose passes are run by
    // another workspace. runPasses writes only `passes`, from the weights,
    // the settings and the table given to beginEvaluation, so every
    // workspace begun with the same ones gives the same bits; addPassed
    // then adds the sequence's terms to this workspace's sums and returns
    // log P(y | x). `passes` must be sized for this workspace's labels.
    void runPasses(const Sequence& sequence, SequencePasses& passes) const;
    double addPassed(const Sequence& sequence, SequencePasses& passes, OccurrencePlan* plan = nullptr);
    SequencePasses makePasses() const { return SequencePasses(labelCount_, alphaStride_); }
    // Asks for the group ranges of a sequence that will be added next, so
    // that their scattered reads overlap the current sequence's work.
    void prefetchGroups(const Sequence& sequence) const;

    // The gradient summed over the sequences added since the last clear, by
    // feature id (F entries).
    double gradientAt(std::int32_t id) const { return gradient()[static_cast<std::size_t>(id)]; }
    const std::vector<double>& gradient() const;
    // out[l] += gradient entry l, for l = first ... end-1 in order (all F
    // entries by default), read from where the sums are kept.
    void addGradientTo(double* out, std::size_t first = 0, std::size_t end = SIZE_MAX) const;
    void clearGradient();

    DoubleMatrix edgePotentials;                  // M[y'][y]
    // The passes of the last sequence added by addSequence.
    const SequencePasses& passes() const { return passes_; }

private:
    // The gradient entry of a feature and its unnormalised expected value in
    // the current sequence (zero between sequences), side by side because
    // the passes touch both.
    struct FeatureSums {
        double gradient;
        double expected;
    };
    struct EdgeTerm {
        std::int32_t id;
        std::int32_t label;
        std::int32_t prevLabel;
        std::int32_t sum;  // index of its sums in edgeGradient_ and edgeExpected_
        double value;
    };
    // What the sums are laid out for; they carry over between evaluations
    // only while it stays the same.
    struct SumLayout {
        const StateFeatureTable* groups = nullptr;
        std::uint64_t groupsRevision = 0;
        bool bySlot = false;
        std::size_t slots = 0;
        std::int32_t edgeBase = 0;
        std::size_t edgeRange = 0;

        bool operator==(const SumLayout&) const = default;
    };

    void layOutSums(const FeatureTable& table, std::size_t slotsReached);
    void holdAllSlots();
    std::uint32_t rangesReach() const;
    // Where the sum of slot `at` is read: the entry after the held ones
    // stands for every slot not held.
    std::size_t heldSlot(std::int32_t at) const { return std::min(static_cast<std::size_t>(at), layout_.slots); }
    double gradientEntry(std::size_t l) const;
    void computePositionPotentials(SequencePasses& passes, std::size_t position) const;
    void addEdgeTerms(std::size_t position, std::int32_t label,
                      std::int32_t prevLabel, double& observedScore);
    bool markOccurrences(OccurrencePlan& plan);
    bool planFits(const OccurrencePlan& plan) const;
    template <bool kBySlot>
    double addTermsWith(const Sequence& sequence, OccurrencePlan* plan);
    template <bool kBySlot, bool kFold>
    void addStateTerms(std::size_t position, std::int32_t gold, double normaliser, double& observedScore);
    void foldEdgeSums(double normaliser);
    template <bool kBySlot>
    void foldExpectedCounts(std::size_t length, double normaliser);

    std::int32_t labelCount_;
    std::int32_t featureCount_;
    const double* weights_ = nullptr;
    FeatureTable ownTable_;
    const StateFeatureTable::Group* groups_ = nullptr;  // the table's range of every group
    std::uint32_t denseEnd_ = 0;  // the table's end of dense rows
    bool isRow(const StateFeatureTable::Group& range) const { return isDenseRow(range, denseEnd_); }
    SlotColumns columns_{};
    const std::int32_t* slotIds_ = nullptr;
    const std::int32_t* locations_ = nullptr;
    bool scaling_ = true;
    double edgeWeight_ = 1.0;
    LabelMatrix forwardMatrix_;                   // M, rows padded
    LabelMatrix backwardMatrix_;                  // M transposed, [y][y'], rows padded
    std::vector<EdgeTerm> edges_;
    // True when the edges are the L*L pairs in label-major order with
    // consecutive ids and the sums are kept by slot, so that the forward
    // pass walks them as a block and keeps their expected counts in
    // edgeBlockExpected_ instead of edgeExpected_.
    bool edgeBlock_ = false;
    // True when every edge value and the edge weight are 1.0, so that the
    // two products by them can be left out of the edge terms.
    bool edgeUnit_ = false;
    bool disjointGroups_ = false;
    bool unitValues_ = false;
    LabelMatrix edgeValues_;                      // value of edge y*L + y' at [y][y']
    std::size_t alphaStride_;
    // The passes of addSequence, and those of the sequence whose terms are
    // being added.
    SequencePasses passes_;
    SequencePasses* current_ = nullptr;
    // Per range of the sequence, while it is marked: whether it is the first
    // and/or the last occurrence of its group in the sequence.
    std::vector<std::uint8_t> rangeKind_;
    // The marks and runs the state terms read: the sequence's plan or
    // ownPlan_, and the next run to be taken.
    OccurrencePlan ownPlan_;
    const OccurrencePlan* marks_ = nullptr;
    const std::uint16_t* nextRun_ = nullptr;
    // A group of the sequence (-1: free entry) and the range it was last
    // seen at.
    struct GroupSighting {
        std::int32_t group = -1;
        std::uint32_t range = 0;
        std::uint32_t local = 0;  // its run of localExpected_
    };
    std::vector<GroupSighting> sightings_;
    std::vector<std::uint32_t> seen_;  // the entries of sightings_ in use
    // Per range: the start of its group's expected counts in localExpected_.
    std::vector<std::uint32_t> rangeLocal_;
    std::vector<double> localExpected_;
    std::vector<std::uint32_t> rangeSighting_;  // per range: its group's entry of sightings_
    // forward[y] * beta[y] and (0.0 + that) / Z of the current position.
    std::vector<double> positionProduct_;
    std::vector<double> positionSingle_;

    SumLayout layout_;
    // By slot: the sums of slot s, and those of the edge feature with id
    // edgeBase + i at i of the edge arrays. Slots from layout_.slots to
    // tableSlots_ are reached by no sequence added and not held; the entry
    // after the held ones, which no sequence writes either, stands for them
    // (it always equals untouched_).
    std::size_t tableSlots_ = 0;
    LargeArray<double> slotGradient_;
    std::vector<double> slotExpected_;
    std::vector<double> ownEdgeGradient_;
    std::vector<double> ownEdgeExpected_;
    // By feature id: the sums of every feature, edge features included.
    std::vector<double> idGradient_;
    std::vector<double> idExpected_;
    // The sums of edge sum index i; into the edge arrays or the id arrays.
    double* edgeGradient_ = nullptr;
    double* edgeExpected_ = nullptr;
    // By slot: the gradient entry of every feature in no slot and no edge
    // feature, and of every slot not held; 0.0 unless a sequence had a
    // normaliser of 0 or NaN.
    double untouched_ = 0.0;
    bool holdsSums_ = false;
    // The gradient by feature id; current unless gradientStale_.
    mutable std::vector<double> gradient_;
    mutable bool gradientStale_ = true;
};

// log P(y | x) of `sequence` at `weights`, its gradient added to the
// workspace's gradient; builds the transition potentials first.
double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace);

}  // namespace mirel::trainer
