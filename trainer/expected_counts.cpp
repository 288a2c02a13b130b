// The terms of one sequence, once its passes are run: positions in order,
// at each the edge terms, then the state terms in cache order.
//
//   gradient[f] += 1            for a feature f on the gold path (A += w_f)
//   expected[f] += nextAlpha_k[y] * beta_k[y]                 (state, label y)
//   expected[f] += alpha_{k-1}[y'] M[y'][y] V_k[y] beta_k[y] a  (edge y' -> y;
//                                                 added by the passes)
//   fold:  gradient[f] -= expected[f] / Z, expected[f] = 0
//
// Every sum is formed in a fixed order, so given weights always give the
// same bits. A slot is folded right after its last term in the sequence
// (the sequence's occurrence plan says where that is): the same operations
// in the same order as a fold after the whole sequence, since no other term
// touches the slot in between. Only the entries a sequence writes are
// folded: the others would subtract 0.0 / Z = +0.0, which changes no bit.
// When Z is 0 or NaN, 0.0 / Z changes every entry, so such a sequence (or
// one whose plan cannot be packed) is folded after its last position, over
// all entries.
#include <cmath>

#include "trainer/occurrence_plan.h"
#include "trainer/sequence_logli.h"

namespace mirel::trainer {

namespace {

// What the state terms of one position read besides the slots.
struct PositionTerms {
    std::int32_t gold;
    const double* product;  // forward[y] * beta[y]
    const double* single;   // (0.0 + product[y]) / Z
    double normaliser;
};

// The step of one slot's expected count at an occurrence of kind kKind:
// started, added to, or folded into the gradient after its last term.
template <int kKind>
inline __attribute__((always_inline)) void addTerm(double& gradient, double& expected, double term,
                                                   double normaliser) {
    if constexpr (kKind == kOnly) {
        gradient -= (0.0 + term) / normaliser;
    } else if constexpr (kKind == kFirst) {
        expected = 0.0 + term;
    } else if constexpr (kKind == kLast) {
        gradient -= (expected + term) / normaliser;
    } else {
        expected += term;
    }
}

// The terms of one range of state slots at one position. An expected count
// used only once is never stored: its fold is the position's single[y]. The
// others live in the sequence's buffer, one run per group.
template <int kKind>
inline __attribute__((always_inline)) void addRangeTerms(SlotColumns slots, double* __restrict gradient,
                                                         double* __restrict expected, std::uint32_t count,
                                                         const PositionTerms& at, double& observedScore) {
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::int32_t label = slots.labels[s];
        double g = gradient[s];
        if (label == at.gold) {
            g += 1.0;
            observedScore += slots.weighted[s];
        }
        if constexpr (kKind == kOnly) {
            g -= at.single[label];
        } else {
            addTerm<kKind>(g, expected[s], at.product[label], at.normaliser);
        }
        gradient[s] = g;
    }
}

// The same terms over a dense row of L slots, the slot of label y at offset
// y, walked label by label: the gold slot's own 1 is added first, which is
// where its turn comes within the slot's operations. Padding slots receive
// terms too, but no feature reads them.
template <int kKind>
inline __attribute__((always_inline)) void addRowTerms(SlotColumns slots, double* __restrict gradient,
                                                       double* __restrict expected, std::uint32_t count,
                                                       const PositionTerms& at, double& observedScore) {
    const std::int32_t gold = at.gold;
    if (static_cast<std::uint32_t>(gold) < count && slots.labels[gold] == gold) {
        gradient[gold] += 1.0;
        observedScore += slots.weighted[gold];
    }
    for (std::uint32_t y = 0; y < count; ++y) {
        if constexpr (kKind == kOnly) {
            gradient[y] -= at.single[y];
        } else {
            addTerm<kKind>(gradient[y], expected[y], at.product[y], at.normaliser);
        }
    }
}

// The terms of one range with its kind made a compile-time constant; forced
// inline, as a call per range costs more than the terms.
template <int kKind>
inline __attribute__((always_inline)) void addTermsOfKind(bool row, SlotColumns slots, double* gradient,
                                                          double* expected, std::uint32_t count,
                                                          const PositionTerms& at, double& observedScore) {
    if (row) {
        addRowTerms<kKind>(slots, gradient, expected, count, at, observedScore);
    } else {
        addRangeTerms<kKind>(slots, gradient, expected, count, at, observedScore);
    }
}

}  // namespace

// The observed count of the gold edge (prevLabel, label) at a position
// k > 0; the expected counts of the block were added by the passes.
void SequenceWorkspace::addEdgeTerms(std::int32_t label, std::int32_t prevLabel, double& observedScore) {
    if (!hasEdges_ || label < 0 || label >= labelCount_ || prevLabel < 0 || prevLabel >= labelCount_) return;
    const std::size_t observed = static_cast<std::size_t>(label) * labelCount_ + prevLabel;
    edgeGradient_[observed] += 1.0 * edgeWeight_;
    observedScore += 1.0 * edgeWeight_ * weights_[static_cast<std::size_t>(edgeBase_) + observed];
}

// gradient -= expected / Z for every edge feature, and the expected counts
// back to zero.
void SequenceWorkspace::foldEdgeSums(double normaliser) {
    if (hasEdges_) foldEdgeBlock(edgeGradient_.data(), current_->edgeExpected, normaliser);
}

// The state terms of one position. kFoldEarly: each slot by the kind of its
// range in the plan. Otherwise: expected counts kept per slot, for
// foldAfterSequence.
template <bool kFoldEarly>
MIREL_WIDE_LOOPS void SequenceWorkspace::addStateTerms(std::size_t position, std::int32_t gold, double normaliser,
                                                       double& observedScore) {
    const std::size_t labels = static_cast<std::size_t>(labelCount_);
    const SequencePasses& passes = *current_;
    const std::vector<std::size_t>& rangeStart = passes.rangeStart;
    const StateFeatureTable::Group* ranges = passes.ranges.data();
    const double* beta = passes.betas[position].data();
    const double* forward = passes.forwards.data() + position * labels;
    if (position + 2 < rangeStart.size()) {
        for (std::size_t r = rangeStart[position + 1]; r < rangeStart[position + 2]; ++r) {
            prefetchLines(slotGradient_.data() + ranges[r].first, slotGradient_.data() + ranges[r].end);
        }
    }
    double* product = positionProduct_.data();
    double* single = positionSingle_.data();
    if (kFoldEarly) {
        for (std::size_t y = 0; y < labels; ++y) {
            product[y] = forward[y] * beta[y];
            single[y] = (0.0 + product[y]) / normaliser;
        }
    }
    const PositionTerms terms{gold, product, single, normaliser};
    for (std::size_t r = rangeStart[position]; r < rangeStart[position + 1]; ++r) {
        const StateFeatureTable::Group& range = ranges[r];
        // Read again from the table: the sequence's slots are still in cache.
        const SlotColumns slots = columns_.from(range.first);
        if constexpr (kFoldEarly) {
            double* gradient = slotGradient_.data() + range.first;
            const std::uint8_t kind = (marks_->kinds[r / 4] >> (2 * (r % 4))) & 3;
            double* expected = localExpected_.data() + (kind == kOnly ? 0 : *nextRun_++);
            const bool row = isRow(range);
            const std::uint32_t count = range.end - range.first;
            switch (kind) {
                case kOnly: addTermsOfKind<kOnly>(row, slots, gradient, expected, count, terms, observedScore); break;
                case kFirst: addTermsOfKind<kFirst>(row, slots, gradient, expected, count, terms, observedScore); break;
                case kLast: addTermsOfKind<kLast>(row, slots, gradient, expected, count, terms, observedScore); break;
                default: addTermsOfKind<0>(row, slots, gradient, expected, count, terms, observedScore); break;
            }
            continue;
        }
        for (std::uint32_t s = range.first; s < range.end; ++s) {
            const std::int32_t label = slots.labels[s - range.first];
            if (label < 0) continue;  // padding of a dense row
            if (label == gold) {
                slotGradient_[s] += 1.0;
                observedScore += slots.weighted[s - range.first];
            }
            slotExpected_[s] += (1.0 * forward[label]) * beta[label];
        }
    }
}

// The fold after the whole sequence. When 0.0 / Z is not +0.0 every entry
// changes and all are visited, the untouched one included.
void SequenceWorkspace::foldAfterSequence(std::size_t length, double normaliser) {
    auto fold = [normaliser](double& gradient, double& expected) {
        gradient -= expected / normaliser;
        expected = 0.0;
    };
    if (!(0.0 / normaliser == 0.0)) {
        for (std::size_t s = 0; s < slotGradient_.size(); ++s) fold(slotGradient_[s], slotExpected_[s]);
        foldEdgeSums(normaliser);
        untouched_ -= 0.0 / normaliser;
        return;
    }
    if (length > 1) foldEdgeSums(normaliser);
    for (const StateFeatureTable::Group& range : current_->ranges) {
        for (std::uint32_t s = range.first; s < range.end; ++s) fold(slotGradient_[s], slotExpected_[s]);
    }
}

double SequenceWorkspace::addTerms(const Sequence& sequence, OccurrencePlan* plan) {
    const std::size_t length = sequence.size();
    const double normaliser = current_->normaliser;

    // The ranges' kinds come from the sequence's plan, or are worked out
    // (and kept in the plan). A sequence whose plan cannot be packed, or
    // whose Z is 0 or NaN, is folded after its last position.
    bool foldEarly = 0.0 / normaliser == 0.0;
    if (foldEarly) {
        if (plan && plan->made) {
            marks_ = plan;
        } else {
            foldEarly = markOccurrences(ownPlan_);
            marks_ = &ownPlan_;
            if (foldEarly && plan) *plan = ownPlan_;
        }
    }
    if (foldEarly) {
        nextRun_ = marks_->runs.data();
        if (localExpected_.size() < marks_->runLength) localExpected_.resize(marks_->runLength);
    }
    if (!foldEarly && slotExpected_.size() != slotGradient_.size()) slotExpected_.assign(slotGradient_.size(), 0.0);

    double observedScore = 0.0;
    for (std::size_t k = 0; k < length; ++k) {
        const std::int32_t gold = sequence[k].label;
        if (k > 0) addEdgeTerms(gold, sequence[k - 1].label, observedScore);
        if (foldEarly) {
            addStateTerms<true>(k, gold, normaliser, observedScore);
        } else {
            addStateTerms<false>(k, gold, normaliser, observedScore);
        }
    }

    double logli = observedScore - std::log(normaliser);
    for (std::size_t k = 0; k < length; ++k) logli -= std::log(current_->scaleFactors[k]);

    if (!foldEarly) {
        foldAfterSequence(length, normaliser);
    } else if (length > 1) {
        foldEdgeSums(normaliser);
    }
    return logli;
}

}  // namespace mirel::trainer
