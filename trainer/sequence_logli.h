// Log-likelihood log P(y | x) of one labelled sequence under the linear-chain
// CRF and its gradient (observed minus expected feature values), by the
// scaled forward-backward recursion.
//
// Words of the engine:
//   slot      one state feature's place in the slot table (label, weighted
//             value); the table is shared read-only by all workers.
//   group     the state features of one predicate, a range of slots; an
//             observation lists its groups.
//   range     a group's slots as one position of a sequence reads them.
//   row       a group laid out densely: L slots, the slot of label y at y.
//   passes    what the backward and forward passes leave for one sequence
//             (SequencePasses): any worker may run them.
//   terms     the observed and expected counts of one sequence, added to
//             the sums of the worker whose share holds the sequence.
//   fold      gradient -= expected count / Z, the expected count cleared.
//   plan      per sequence: which ranges are the first or the last
//             occurrence of their group (its "kinds"), so that each slot is
//             folded right after its last term.
//   share     a worker's contiguous run of training sequences.
//
// Fast path: the layout every program run has (one slot per feature, all
// values 1.0, disjoint groups, the edge features either the whole L x L
// block or none). Any other layout takes the plain path
// (plain_sequence_logli.h), which gives the same bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"
#include "trainer/huge_pages.h"
#include "trainer/label_loops.h"
#include "trainer/plain_sequence_logli.h"
#include "trainer/sequence_passes.h"
#include "trainer/slot_table.h"

namespace mirel::trainer {

// Which ranges of a sequence are the first and the last occurrence of their
// group, and where the expected counts of the groups met more than once are
// kept: worked out on a sequence's first evaluation and read back on later
// ones (the training data and the table's layout are fixed during training).
struct OccurrencePlan {
    std::vector<std::uint8_t> kinds;  // two bits (first, last) per range, four to a byte
    // For each range of a group met more than once, in order: the start of
    // the group's run of expected counts in the sequence's buffer.
    std::vector<std::uint16_t> runs;
    std::uint32_t runLength = 0;  // the buffer's length
    bool made = false;
};

// The private working set of one worker: sized once for L labels and F
// features; the per-position lists grow to the longest sequence seen.
// On the fast path the sums of the state features are kept per slot, so a
// group's features are summed in one contiguous run; each feature has one
// slot, so the sums are those of a sum per feature id.
class SequenceWorkspace {
public:
    SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount);

    // Takes the generator's edge cache, the options and `weights` for the
    // following `addSequence` calls and builds the transition potentials.
    // Call again whenever the weights change. `table`, when given, must be
    // laid out for the generator, filled at these weights and outlive the
    // calls; without it the workspace builds one of its own.
    void beginEvaluation(const FeatureGenerator& generator, const double* weights,
                         const SlotTable* table = nullptr);
    // Whether the evaluation takes the fast path; only then may its
    // sequences' passes run in another workspace.
    bool fast() const { return fast_; }

    // Returns log P(y | x) of `sequence` and adds its gradient contribution
    // to the gradient. An empty sequence contributes nothing. With `plan`,
    // the sequence's occurrence plan is taken from it once made, and made
    // in it otherwise.
    double addSequence(const Sequence& sequence, OccurrencePlan* plan = nullptr);
    // The two halves of addSequence on the fast path. runPasses writes only
    // `passes`, from the weights, the settings and the table, so every
    // workspace begun with the same ones gives the same bits; addPassed adds
    // the sequence's terms to this workspace's sums and returns log P(y | x).
    void runPasses(const Sequence& sequence, SequencePasses& passes) const;
    double addPassed(const Sequence& sequence, SequencePasses& passes, OccurrencePlan* plan = nullptr);
    SequencePasses makePasses() const { return SequencePasses(labelCount_, alphaStride_); }
    // Asks for the group ranges of a sequence that will be added next, so
    // that their scattered reads overlap the current sequence's work.
    void prefetchGroups(const Sequence& sequence) const;

    // The gradient summed over the sequences added since the last clear, by
    // feature id (F entries).
    const std::vector<double>& gradient() const;
    // out[l] += gradient entry l, for l = first ... end-1 in order (all F
    // entries by default), read from where the sums are kept.
    void addGradientTo(double* out, std::size_t first = 0, std::size_t end = SIZE_MAX) const;
    // Clears the sums, and the edge counts its own passes may hold after a failure.
    void clearGradient();

    DoubleMatrix edgePotentials;  // M[y'][y]
    // The passes of the last sequence added by addSequence.
    const SequencePasses& passes() const { return passes_; }

private:
    double gradientEntry(std::size_t l) const;
    bool isRow(const StateFeatureTable::Group& range) const { return isDenseRow(range, denseEnd_); }

    // forward_backward.cpp
    void gatherRanges(const Sequence& sequence, SequencePasses& passes) const;
    void computePositionPotentials(SequencePasses& passes, std::size_t position) const;
    void backwardPass(SequencePasses& passes, std::size_t length) const;
    void forwardPass(SequencePasses& passes, std::size_t length) const;
    // occurrence_plan.cpp
    std::size_t markFirstAndLast();
    bool markOccurrences(OccurrencePlan& plan);
    // expected_counts.cpp
    double addTerms(const Sequence& sequence, OccurrencePlan* plan);
    void addEdgeTerms(std::int32_t label, std::int32_t prevLabel, double& observedScore);
    template <bool kFoldEarly>
    void addStateTerms(std::size_t position, std::int32_t gold, double normaliser, double& observedScore);
    void foldEdgeSums(double normaliser);
    void foldAfterSequence(std::size_t length, double normaliser);

    std::int32_t labelCount_;
    std::int32_t featureCount_;
    const FeatureGenerator* generator_ = nullptr;
    const double* weights_ = nullptr;
    bool fast_ = true;
    SlotTable ownTable_;
    const StateFeatureTable::Group* groups_ = nullptr;  // the table's range of every group
    std::uint32_t denseEnd_ = 0;                        // the table's end of dense rows
    SlotColumns columns_{};
    const std::int32_t* locations_ = nullptr;
    bool scaling_ = true;
    double edgeWeight_ = 1.0;
    LabelMatrix forwardMatrix_;   // M, rows padded
    LabelMatrix backwardMatrix_;  // M transposed, [y][y'], rows padded
    // The edge features are the L*L pairs, label-major, from id edgeBase_
    // on; or there are none.
    bool hasEdges_ = false;
    std::int32_t edgeBase_ = 0;
    std::size_t alphaStride_;
    // The passes of addSequence, and those of the sequence whose terms are
    // being added.
    SequencePasses passes_;
    SequencePasses* current_ = nullptr;

    // What markOccurrences works with, kept to save allocations: per range
    // its kind, its run, its group's entry of sightings_; a small
    // open-addressing table of the sequence's groups and its entries in use.
    struct GroupSighting {
        std::int32_t group = -1;  // -1: free entry
        std::uint32_t range = 0;  // where the group was last seen
        std::uint32_t local = 0;  // its run of localExpected_
    };
    std::vector<std::uint8_t> rangeKind_;
    std::vector<std::uint32_t> rangeLocal_;
    std::vector<std::uint32_t> rangeSighting_;
    std::vector<GroupSighting> sightings_;
    std::vector<std::uint32_t> seen_;
    // The plan the state terms read (the sequence's or ownPlan_), the next
    // run to be taken, and the expected counts of groups met more than once.
    OccurrencePlan ownPlan_;
    const OccurrencePlan* marks_ = nullptr;
    const std::uint16_t* nextRun_ = nullptr;
    std::vector<double> localExpected_;
    // forward[y] * beta[y] and (0.0 + that) / Z of the current position.
    std::vector<double> positionProduct_;
    std::vector<double> positionSingle_;

    // The sums of every slot of the table.
    LargeArray<double> slotGradient_;
    std::vector<double> slotExpected_;  // for sequences folded after their last position
    std::vector<double> edgeGradient_;  // of edge feature edgeBase_ + i at i
    // The gradient entry of every feature in no slot and no edge feature;
    // 0.0 unless a sequence had a normaliser of 0 or NaN.
    double untouched_ = 0.0;
    bool holdsSums_ = false;
    // The plain path's working set and its sums by feature id.
    PlainSequenceLogli plain_;
    std::vector<double> plainGradient_;
    // The gradient by feature id; current unless gradientStale_.
    mutable std::vector<double> gradient_;
    mutable bool gradientStale_ = true;
};

// log P(y | x) of `sequence` at `weights`, its gradient added to the
// workspace's gradient; builds the transition potentials first.
double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace);

}  // namespace mirel::trainer
