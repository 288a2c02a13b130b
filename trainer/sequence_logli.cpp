// Scaled forward-backward over one sequence of T positions, L labels.
//
//   M[y'][y] = exp(a * sum of the edge weights of (y', y))
//   V_k[y]   = exp(sum of the state weights of label y at position k)
//
// Backward: beta_{T-1} = 1 / s_{T-1} with s_{T-1} = L (scaling on) or 1;
//   beta_{j-1}[y'] = sum_y M[y'][y] * V_j[y] * beta_j[y], then multiplied by
//   1 / s_{j-1}, s_{j-1} being its sum (or 1 without scaling).
// Forward: nextAlpha_0 = V_0; nextAlpha_k[y] = sum_y' alpha_{k-1}[y'] M[y'][y]
//   * V_k[y]; alpha_k = nextAlpha_k * (1 / s_k).
//
// With S_k = s_0 ... s_k, nextAlpha_k is the true forward vector over S_{k-1},
// beta_k the true backward vector over s_k ... s_{T-1}, and Z = sum alpha_{T-1}
// the true normaliser over S_{T-1}. So every product nextAlpha_k[y] beta_k[y]
// / Z (and alpha_{k-1}[y'] M[y'][y] V_k[y] beta_k[y] / Z) is an exact
// marginal, and log P(y | x) = A - ln Z - sum_k ln s_k, with A the weighted
// sum of the features observed on the gold path.
//
// Every sum is formed in a fixed order (features in cache order, positions
// ascending), so a given weight vector always gives the same bits. The
// expected counts are zero between sequences; only the entries a sequence
// writes are folded into the gradient and cleared again, so a sequence costs
// nothing in the number of features. The state features are read group by
// group from the shared slot table, and their sums are kept per slot: each
// feature has at most one slot, so every sum receives the same terms in the
// same order as a sum per feature id would.
#include "trainer/sequence_logli.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "core/potentials.h"
#include "trainer/label_loops.h"

namespace mirel::trainer {

namespace {

// Occurrence kinds of a group's range in a sequence: the first occurrence
// of the group, the last, both (its only one), or neither.
constexpr std::uint8_t kFirst = 1;
constexpr std::uint8_t kLast = 2;
constexpr std::uint8_t kOnly = kFirst | kLast;

// Asks for every cache line of [first, end) ahead of its use.
template <typename T>
inline void prefetchLines(const T* first, const T* end) {
    const char* at = reinterpret_cast<const char*>(first);
    const char* stop = reinterpret_cast<const char*>(end);
    for (; at < stop; at += 64) __builtin_prefetch(at);
}

// The sum of values[0 ... n-1] from 0.0 in index order.
inline double sumInOrder(std::size_t n, const double* values) {
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) total += values[i];
    return total;
}

}  // namespace

SequenceWorkspace::SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount)
    : edgePotentials(labelCount, labelCount),
      labelCount_(labelCount),
      featureCount_(featureCount),
      forwardMatrix_(labelCount),
      backwardMatrix_(labelCount),
      edgeValues_(labelCount),
      alphaStride_(backwardMatrix_.stride()),
      passes_(labelCount, alphaStride_),
      positionProduct_(static_cast<std::size_t>(labelCount)),
      positionSingle_(static_cast<std::size_t>(labelCount)) {}

// Gradient entry l from where its sum is kept. By slot, every feature in no
// slot and no edge feature received the same terms (none, or the folds of
// poisoned sequences): one value.
double SequenceWorkspace::gradientEntry(std::size_t l) const {
    if (!layout_.bySlot) return l < idGradient_.size() ? idGradient_[l] : 0.0;
    const std::int32_t at = locations_[l];
    if (at >= 0) return slotGradient_[heldSlot(at)];
    return at == -1 ? untouched_ : edgeGradient_[edges_[static_cast<std::size_t>(-2 - at)].sum];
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
    if (layout_.bySlot) {
        // The slots of features a little ahead are asked for early: they lie
        // scattered over the sums.
        constexpr std::size_t kAhead = 160;
        const double* sums = slotGradient_.data();
        for (std::size_t l = first; l < end; ++l) {
            if (l + kAhead < end) {
                const std::int32_t ahead = locations_[l + kAhead];
                if (ahead >= 0) __builtin_prefetch(sums + heldSlot(ahead));
            }
            out[l] += gradientEntry(l);
        }
        return;
    }
    for (std::size_t l = first; l < end; ++l) out[l] += gradientEntry(l);
}

void SequenceWorkspace::clearGradient() {
    std::fill(slotGradient_.begin(), slotGradient_.end(), 0.0);
    std::fill(ownEdgeGradient_.begin(), ownEdgeGradient_.end(), 0.0);
    std::fill(idGradient_.begin(), idGradient_.end(), 0.0);
    untouched_ = 0.0;
    holdsSums_ = false;
    gradientStale_ = true;
}

// Sizes the sums for the table's layout and the slots reached. They are
// kept when the layout is the one they were summed in.
void SequenceWorkspace::layOutSums(const FeatureTable& table, std::size_t slotsReached) {
    SumLayout layout;
    layout.groups = &table.groups();
    layout.groupsRevision = table.groups().revision();
    layout.bySlot = table.bySlot();
    layout.slots = std::min(table.slotCount(), slotsReached);
    tableSlots_ = table.slotCount();
    if (layout.bySlot && !edges_.empty()) {
        std::int32_t first = edges_[0].id;
        std::int32_t last = edges_[0].id;
        for (const EdgeTerm& edge : edges_) {
            first = std::min(first, edge.id);
            last = std::max(last, edge.id);
        }
        layout.edgeBase = first;
        layout.edgeRange = static_cast<std::size_t>(last - first) + 1;
    }
    if (!(layout == layout_)) {
        if (holdsSums_) {
            throw std::logic_error("SequenceWorkspace: the feature layout changed before clearGradient");
        }
        layout_ = layout;
        const std::size_t features = static_cast<std::size_t>(featureCount_);
        slotGradient_.assign(layout.bySlot ? layout.slots + 1 : 0, 0.0);
        // Needed only by sequences that cannot fold early; sized on first use.
        slotExpected_.clear();
        ownEdgeGradient_.assign(layout.edgeRange, 0.0);
        ownEdgeExpected_.assign(layout.edgeRange, 0.0);
        idGradient_.assign(layout.bySlot ? 0 : features, 0.0);
        idExpected_.assign(layout.bySlot ? 0 : features, 0.0);
        gradientStale_ = true;
    }
    edgeGradient_ = layout_.bySlot ? ownEdgeGradient_.data() : idGradient_.data();
    edgeExpected_ = layout_.bySlot ? ownEdgeExpected_.data() : idExpected_.data();
    for (EdgeTerm& edge : edges_) edge.sum = edge.id - layout_.edgeBase;
}

// Room for the sums of every slot, for a sequence that reaches beyond the
// slots held: those slots were never written, so they hold untouched_.
void SequenceWorkspace::holdAllSlots() {
    slotGradient_.resize(tableSlots_ + 1, untouched_);
    if (!slotExpected_.empty()) slotExpected_.resize(tableSlots_ + 1, 0.0);
    layout_.slots = tableSlots_;
}

// One past the last slot of the current sequence's ranges.
std::uint32_t SequenceWorkspace::rangesReach() const {
    std::uint32_t reached = 0;
    for (const StateFeatureTable::Group& range : current_->ranges) reached = std::max(reached, range.end);
    return reached;
}

void SequenceWorkspace::beginEvaluation(const FeatureGenerator& generator, const double* weights,
                                        const FeatureTable* table, std::size_t slotsReached) {
    if (!table) {
        ownTable_.build(generator, weights);
        table = &ownTable_;
    }
    weights_ = weights;
    if (table->labelCount() != labelCount_) {
        throw std::logic_error("SequenceWorkspace: the slot table is built for another number of labels");
    }
    groups_ = table->ranges();
    denseEnd_ = table->denseEnd();
    columns_ = table->columns();
    slotIds_ = table->slotIds();
    locations_ = table->locations();
    scaling_ = generator.options->scaling != 0;
    edgeWeight_ = generator.options->edgeFeatureWeight;
    computeEdgePotentials(generator, edgePotentials, weights);

    const std::int32_t labels = labelCount_;
    const std::size_t cells = static_cast<std::size_t>(labels) * static_cast<std::size_t>(labels);
    for (std::int32_t y = 0; y < labels; ++y) {
        for (std::int32_t previous = 0; previous < labels; ++previous) {
            backwardMatrix_.at(y, previous) = edgePotentials.at(previous, y);
            forwardMatrix_.at(previous, y) = edgePotentials.at(previous, y);
        }
    }
    edges_.clear();
    for (const Feature* feature : generator.edgeFeatures) {
        edges_.push_back({feature->id, feature->label, feature->prevLabel, 0,
                          static_cast<double>(feature->value)});
    }
    layOutSums(*table, slotsReached);
    disjointGroups_ = table->disjointGroups();
    unitValues_ = table->unitValues();
    edgeBlock_ = layout_.bySlot && edges_.size() == cells && cells > 0;
    for (std::size_t e = 0; edgeBlock_ && e < edges_.size(); ++e) {
        edgeBlock_ = edges_[e].label == static_cast<std::int32_t>(e / labels) &&
                     edges_[e].prevLabel == static_cast<std::int32_t>(e % labels) &&
                     edges_[e].id == edges_[0].id + static_cast<std::int32_t>(e);
    }
    edgeUnit_ = edgeWeight_ == 1.0;
    if (edgeBlock_) {
        for (std::size_t cell = 0; cell < cells; ++cell) {
            edgeValues_.at(edges_[cell].label, edges_[cell].prevLabel) = edges_[cell].value;
            edgeUnit_ = edgeUnit_ && edges_[cell].value == 1.0;
        }
    }
}

// V of one position: exp of the sum of value * weight of the position's
// state features per label, added in cache order (the arithmetic of
// computeStatePotentials).
MIREL_WIDE_LOOPS void SequenceWorkspace::computePositionPotentials(SequencePasses& passes,
                                                                   std::size_t position) const {
    DoubleVector& potential = passes.statePotentials[position];
    potential.fill(0.0);
    double* sums = potential.data();
    for (std::size_t r = passes.rangeStart[position]; r < passes.rangeStart[position + 1]; ++r) {
        addSlotSums(columns_, passes.ranges[r], isRow(passes.ranges[r]), labelCount_, sums);
    }
    for (std::int32_t y = 0; y < labelCount_; ++y) sums[y] = std::exp(sums[y]);
}

// Observed counts and expected counts of the edge features at position k > 0,
// whose gold labels are (prevLabel, label).
void SequenceWorkspace::addEdgeTerms(std::size_t position, std::int32_t label, std::int32_t prevLabel,
                                     double& observedScore) {
    const double a = edgeWeight_;
    if (!edgeBlock_) {
        const double* beta = current_->betas[position].data();
        const double* potential = current_->statePotentials[position].data();
        const double* previousAlpha = current_->alphas.data() + (position - 1) * alphaStride_;
        for (const EdgeTerm& edge : edges_) {
            if (edge.label == label && edge.prevLabel == prevLabel) {
                edgeGradient_[edge.sum] += edge.value * a;
                observedScore += edge.value * a * weights_[edge.id];
            }
            edgeExpected_[edge.sum] += beta[edge.label] *
                                       (potential[edge.label] * previousAlpha[edge.prevLabel] *
                                        edgePotentials.at(edge.prevLabel, edge.label) * edge.value) *
                                       a;
        }
        return;
    }

    // The observed counts of the block; its expected counts were added by
    // the passes.
    const std::int32_t labels = labelCount_;
    const std::size_t firstId = static_cast<std::size_t>(edges_[0].id);
    const std::size_t firstSum = static_cast<std::size_t>(edges_[0].sum);
    if (label >= 0 && label < labels && prevLabel >= 0 && prevLabel < labels) {
        const std::size_t observed = static_cast<std::size_t>(label) * labels + prevLabel;
        const double value = edgeValues_.at(label, prevLabel);
        edgeGradient_[firstSum + observed] += value * a;
        observedScore += value * a * weights_[firstId + observed];
    }
}

// gradient -= expected / Z for every edge feature, and its expected count
// back to zero.
void SequenceWorkspace::foldEdgeSums(double normaliser) {
    if (edgeBlock_) {
        foldEdgeBlock(edgeGradient_ + edges_[0].sum, current_->edgeExpected, normaliser);
        return;
    }
    for (const EdgeTerm& edge : edges_) {
        edgeGradient_[edge.sum] -= edgeExpected_[edge.sum] / normaliser;
        edgeExpected_[edge.sum] = 0.0;
    }
}

// gradient[l] -= expected[l] / Z for every l, and the expected counts back
// to zero. An entry the sequence did not write is 0.0 and subtracts
// 0.0 / Z = +0.0, which changes no bits; an entry met twice is already
// cleared the second time, with the same effect. Only when Z is 0 or not a
// number does 0.0 / Z change every entry, and then all are visited.
template <bool kBySlot>
void SequenceWorkspace::foldExpectedCounts(std::size_t length, double normaliser) {
    auto fold = [normaliser](double& gradient, double& expected) {
        gradient -= expected / normaliser;
        expected = 0.0;
    };
    if (!(0.0 / normaliser == 0.0)) {
        if (kBySlot) {
            for (std::size_t s = 0; s < slotGradient_.size(); ++s) fold(slotGradient_[s], slotExpected_[s]);
            foldEdgeSums(normaliser);
            untouched_ -= 0.0 / normaliser;
        } else {
            for (std::size_t l = 0; l < idGradient_.size(); ++l) fold(idGradient_[l], idExpected_[l]);
        }
        return;
    }
    if (length > 1) foldEdgeSums(normaliser);
    double* slotGradient = slotGradient_.data();
    double* slotExpected = slotExpected_.data();
    for (const StateFeatureTable::Group& range : current_->ranges) {
        if (kBySlot) {
            for (std::uint32_t s = range.first; s < range.end; ++s) {
                slotGradient[s] -= slotExpected[s] / normaliser;
                slotExpected[s] = 0.0;
            }
            continue;
        }
        for (std::uint32_t s = range.first; s < range.end; ++s) {
            if (slotIds_[s] >= 0) {
                const std::size_t id = static_cast<std::size_t>(slotIds_[s]);
                fold(idGradient_[id], idExpected_[id]);
            }
        }
    }
}

// Marks every range of the sequence that is the first or the last
// occurrence of its group, gives every group met more than once a run of
// localExpected_ (in order of first occurrence), and packs both into
// `plan`. Returns false, leaving the plan unmade, when the runs do not fit
// 16 bits.
bool SequenceWorkspace::markOccurrences(OccurrencePlan& plan) {
    // A small open-addressing table of the sequence's groups (Fibonacci
    // hashing: consecutive group numbers spread over the table), holding
    // the range each was last seen at.
    const std::size_t ranges = current_->rangeGroup.size();
    std::size_t size = 64;
    int shift = 32 - 6;
    while (size < 2 * ranges) {
        size *= 2;
        --shift;
    }
    const std::size_t mask = size - 1;
    // Entries are freed again after use, so the table is cleared only when
    // its size changes.
    if (sightings_.size() != size) sightings_.assign(size, GroupSighting{});
    rangeKind_.resize(ranges);
    rangeLocal_.resize(ranges);
    rangeSighting_.resize(ranges);
    seen_.resize(ranges);
    GroupSighting* table = sightings_.data();
    const std::int32_t* groups = current_->rangeGroup.data();
    const StateFeatureTable::Group* spans = current_->ranges.data();
    std::uint8_t* kinds = rangeKind_.data();
    std::uint32_t* locals = rangeLocal_.data();
    std::uint32_t* sightingOf = rangeSighting_.data();
    std::uint32_t* seen = seen_.data();
    std::size_t seenCount = 0;
    for (std::size_t r = 0; r < ranges; ++r) {
        const std::int32_t group = groups[r];
        std::size_t at = (static_cast<std::uint32_t>(group) * 2654435769u) >> shift;
        while (table[at].group != group && table[at].group != -1) at = (at + 1) & mask;
        GroupSighting& sighting = table[at];
        const bool fresh = sighting.group == -1;
        if (fresh) {
            sighting.group = group;
            seen[seenCount++] = static_cast<std::uint32_t>(at);
        }
        kinds[r] = fresh ? kFirst : 0;
        sighting.range = static_cast<std::uint32_t>(r);
        sightingOf[r] = static_cast<std::uint32_t>(at);
    }
    for (std::size_t i = 0; i < seenCount; ++i) kinds[table[seen[i]].range] |= kLast;
    std::uint32_t localCount = 0;
    for (std::size_t r = 0; r < ranges; ++r) {
        if (kinds[r] == kOnly) {
            locals[r] = 0;
            continue;
        }
        GroupSighting& sighting = table[sightingOf[r]];
        if (kinds[r] & kFirst) {
            sighting.local = localCount;
            localCount += spans[r].end - spans[r].first;
        }
        locals[r] = sighting.local;
    }
    for (std::size_t i = 0; i < seenCount; ++i) table[seen[i]].group = -1;

    plan.groups = nullptr;
    if (localCount > UINT16_MAX) return false;
    plan.kinds.assign((ranges + 3) / 4, 0);
    plan.runs.clear();
    for (std::size_t r = 0; r < ranges; ++r) {
        plan.kinds[r / 4] = static_cast<std::uint8_t>(plan.kinds[r / 4] | (kinds[r] << (2 * (r % 4))));
        if (kinds[r] != kOnly) plan.runs.push_back(static_cast<std::uint16_t>(locals[r]));
    }
    plan.runLength = localCount;
    plan.slotsReached = rangesReach();
    plan.groups = layout_.groups;
    plan.groupsRevision = layout_.groupsRevision;
    plan.occurrences = ranges;
    plan.fingerprint = current_->fingerprint;
    return true;
}

namespace {

// What the state terms of one position read besides the slots.
struct PositionTerms {
    std::int32_t gold;
    const double* forward;  // nextAlpha of the position
    const double* beta;
    const double* product;  // forward[y] * beta[y], with kUnit
    const double* single;   // (0.0 + product[y]) / Z, with kUnit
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

// The terms of one range of state slots at one position. The expected count
// of a slot is 0.0 before the first occurrence of its group in the sequence,
// receives (value * forward) * beta at each occurrence, and is folded into
// the gradient as gradient -= expected / Z right after the last one: the
// same operations in the same order as a fold after the whole sequence,
// since no other term touches the slot in between. An expected count that
// is used only once is never stored; the others live in a small buffer of
// the sequence, one run per group, written first by the first occurrence.
//
// With kUnit every value is 1.0, so (value * forward) * beta is the
// position's product[y] = forward[y] * beta[y], and the term of a slot used
// once, (0.0 + product[y]) / Z, is the position's single[y]: both are formed
// once per label instead of once per slot.
template <int kKind, bool kUnit>
inline __attribute__((always_inline)) void addRangeTerms(SlotColumns slots, double* __restrict gradient,
                                                         double* __restrict expected, std::uint32_t count,
                                                         const PositionTerms& at, double& observedScore) {
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::int32_t label = slots.labels[s];
        const double value = kUnit ? 1.0 : static_cast<double>(slots.values[s]);
        double g = gradient[s];
        if (label == at.gold) {
            g += value;
            observedScore += slots.weighted[s];
        }
        if constexpr (kUnit && kKind == kOnly) {
            g -= at.single[label];
        } else {
            const double term = kUnit ? at.product[label] : (value * at.forward[label]) * at.beta[label];
            addTerm<kKind>(g, expected[s], term, at.normaliser);
        }
        gradient[s] = g;
    }
}

// The same terms over a dense row of L slots, the slot of label y at offset
// y, walked label by label: the gold slot's own value is added first, which
// is where its turn comes within the slot's operations. Padding slots
// receive terms too, but no feature reads them.
template <int kKind, bool kUnit>
inline __attribute__((always_inline)) void addRowTerms(SlotColumns slots, double* __restrict gradient,
                                                       double* __restrict expected, std::uint32_t count,
                                                       const PositionTerms& at, double& observedScore) {
    const std::int32_t gold = at.gold;
    if (static_cast<std::uint32_t>(gold) < count && slots.labels[gold] == gold) {
        gradient[gold] += kUnit ? 1.0 : static_cast<double>(slots.values[gold]);
        observedScore += slots.weighted[gold];
    }
    for (std::uint32_t y = 0; y < count; ++y) {
        if constexpr (kUnit && kKind == kOnly) {
            gradient[y] -= at.single[y];
        } else {
            const double term =
                kUnit ? at.product[y] : (static_cast<double>(slots.values[y]) * at.forward[y]) * at.beta[y];
            addTerm<kKind>(gradient[y], expected[y], term, at.normaliser);
        }
    }
}

// The terms of one range (a dense row or not), with its kind and whether
// every value is 1.0 made compile-time constants. Everything here is forced
// inline: a call per range costs more than the terms.
inline __attribute__((always_inline)) void addTermsOfKind(bool row, bool unit, std::uint8_t kind,
                                                          SlotColumns slots, double* gradient, double* expected,
                                                          std::uint32_t count, const PositionTerms& at,
                                                          double& observedScore) {
    auto add = [&](auto kindTag, auto unitTag) __attribute__((always_inline)) {
        constexpr int kKind = decltype(kindTag)::value;
        constexpr bool kUnit = decltype(unitTag)::value;
        if (row) {
            addRowTerms<kKind, kUnit>(slots, gradient, expected, count, at, observedScore);
        } else {
            addRangeTerms<kKind, kUnit>(slots, gradient, expected, count, at, observedScore);
        }
    };
    auto withValues = [&](auto kindTag) __attribute__((always_inline)) {
        if (unit) {
            add(kindTag, std::true_type{});
        } else {
            add(kindTag, std::false_type{});
        }
    };
    switch (kind) {
        case kOnly: withValues(std::integral_constant<int, kOnly>{}); break;
        case kFirst: withValues(std::integral_constant<int, kFirst>{}); break;
        case kLast: withValues(std::integral_constant<int, kLast>{}); break;
        default: withValues(std::integral_constant<int, 0>{}); break;
    }
}

}  // namespace

template <bool kBySlot, bool kFold>
MIREL_WIDE_LOOPS void SequenceWorkspace::addStateTerms(std::size_t position, std::int32_t gold, double normaliser,
                                      double& observedScore) {
    const std::size_t labels = static_cast<std::size_t>(labelCount_);
    const SequencePasses& passes = *current_;
    const std::vector<std::size_t>& rangeStart = passes.rangeStart;
    const StateFeatureTable::Group* ranges = passes.ranges.data();
    const double* beta = passes.betas[position].data();
    const double* forward = passes.forwards.data() + position * labels;
    if (kBySlot && position + 2 < rangeStart.size()) {
        for (std::size_t r = rangeStart[position + 1]; r < rangeStart[position + 2]; ++r) {
            prefetchLines(slotGradient_.data() + ranges[r].first, slotGradient_.data() + ranges[r].end);
        }
    }
    double* product = positionProduct_.data();
    double* single = positionSingle_.data();
    if (kFold && unitValues_) {
        for (std::size_t y = 0; y < labels; ++y) {
            product[y] = forward[y] * beta[y];
            single[y] = (0.0 + product[y]) / normaliser;
        }
    }
    const PositionTerms terms{gold, forward, beta, product, single, normaliser};
    for (std::size_t r = rangeStart[position]; r < rangeStart[position + 1]; ++r) {
        const StateFeatureTable::Group& range = ranges[r];
        // Read again from the table: the sequence's slots are still in cache.
        const SlotColumns slots = columns_.from(range.first);
        if constexpr (kFold) {
            double* gradient = slotGradient_.data() + range.first;
            const std::uint8_t kind = (marks_->kinds[r / 4] >> (2 * (r % 4))) & 3;
            double* expected = localExpected_.data() + (kind == kOnly ? 0 : *nextRun_++);
            addTermsOfKind(isRow(range), unitValues_, kind, slots, gradient, expected, range.end - range.first,
                           terms, observedScore);
            continue;
        }
        for (std::uint32_t s = range.first; s < range.end; ++s) {
            const std::size_t i = s - range.first;
            const std::int32_t label = slots.labels[i];
            if (label < 0) continue;  // padding of a dense row
            const std::size_t at = kBySlot ? s : static_cast<std::size_t>(slotIds_[s]);
            double& gradient = kBySlot ? slotGradient_[at] : idGradient_[at];
            double& expected = kBySlot ? slotExpected_[at] : idExpected_[at];
            const double value = unitValues_ ? 1.0 : static_cast<double>(slots.values[i]);
            if (label == gold) {
                gradient += value;
                observedScore += slots.weighted[i];
            }
            expected += (value * forward[label]) * beta[label];
        }
    }
}

// Whether `plan` was made for the current groups and this group list.
bool SequenceWorkspace::planFits(const OccurrencePlan& plan) const {
    return plan.groups == layout_.groups && plan.groupsRevision == layout_.groupsRevision &&
           plan.occurrences == current_->rangeGroup.size() && plan.fingerprint == current_->fingerprint;
}

void SequenceWorkspace::runPasses(const Sequence& sequence, SequencePasses& passes) const {
    if (sequence.empty()) return;
    const std::size_t length = sequence.size();
    const std::int32_t labels = labelCount_;
    const std::size_t width = static_cast<std::size_t>(labels);
    const std::size_t last = length - 1;

    passes.reserve(length);
    std::vector<double>& scaleFactors = passes.scaleFactors;
    scaleFactors[last] = scaling_ ? static_cast<double>(labels) : 1.0;
    passes.betas[last].fill(1.0 / scaleFactors[last]);

    // The slot ranges of the sequence's groups, read by all passes.
    std::vector<std::size_t>& rangeStart = passes.rangeStart;
    std::vector<StateFeatureTable::Group>& ranges = passes.ranges;
    std::vector<std::int32_t>& rangeGroup = passes.rangeGroup;
    rangeStart.resize(length + 1);
    ranges.clear();
    rangeGroup.clear();
    // The groups are gathered first and their ranges asked for, so that the
    // scattered reads of the group table overlap.
    std::uint64_t fingerprint = 0;
    for (std::size_t k = 0; k < length; ++k) {
        rangeStart[k] = rangeGroup.size();
        for (const std::int32_t group : sequence[k].stateFeatures) {
            __builtin_prefetch(groups_ + group);
            rangeGroup.push_back(group);
            fingerprint = (fingerprint ^ static_cast<std::uint32_t>(group)) * 0x9E3779B97F4A7C15ull;
        }
    }
    passes.fingerprint = fingerprint;
    rangeStart[length] = rangeGroup.size();
    ranges.resize(rangeGroup.size());
    for (std::size_t r = 0; r < rangeGroup.size(); ++r) ranges[r] = groups_[rangeGroup[r]];

    // Backward pass; the state potentials of positions 1 ... T-1 are kept
    // for the forward pass. beta_{j-1} = M (V_j beta_j) is formed with the
    // rows of M transposed walked in order, which adds every entry's terms
    // in the same order as the product over M's rows.
    for (std::size_t j = last; j >= 1; --j) {
        // The slots of the next position are read while this one is summed.
        for (std::size_t r = rangeStart[j - 1]; r < rangeStart[j]; ++r) {
            prefetchLines(columns_.weighted + ranges[r].first, columns_.weighted + ranges[r].end);
            prefetchLines(columns_.labels + ranges[r].first, columns_.labels + ranges[r].end);
        }
        computePositionPotentials(passes, j);
        const double* nextBeta = passes.betas[j].data();
        const double* potential = passes.statePotentials[j].data();
        double* work = passes.workVector.data();
        for (std::size_t y = 0; y < width; ++y) work[y] = nextBeta[y] * potential[y];
        double* beta = passes.betas[j - 1].data();
        productByRows(beta, backwardMatrix_, work);
        scaleFactors[j - 1] = scaling_ ? sumInOrder(width, beta) : 1.0;
        const double factor = 1.0 / scaleFactors[j - 1];
        for (std::size_t y = 0; y < width; ++y) beta[y] *= factor;
    }

    // Forward pass, into the rows of nextAlpha and alpha kept for the
    // expected counts, which are added once Z is known.
    const double* previousAlpha = nullptr;
    for (std::size_t k = 0; k < length; ++k) {
        double* forward = passes.forwards.data() + k * width;
        const double* potential = passes.statePotentials[k].data();
        if (k == 0) {
            computePositionPotentials(passes, 0);
            std::copy(potential, potential + width, forward);
        } else {
            productByRows(forward, forwardMatrix_, previousAlpha);
            for (std::size_t y = 0; y < width; ++y) forward[y] *= potential[y];
        }
        double* scaled = passes.alphas.data() + k * alphaStride_;
        const double factor = 1.0 / scaleFactors[k];
        for (std::size_t y = 0; y < width; ++y) scaled[y] = forward[y] * factor;
        previousAlpha = scaled;
    }
    passes.normaliser = sumInOrder(width, previousAlpha);

    // The expected counts of the edges as one block, positions in order;
    // the entries are independent of every other sum, so they need not wait
    // for the state terms.
    if (!edgeBlock_) return;
    for (std::size_t k = 1; k < length; ++k) {
        const double* beta = passes.betas[k].data();
        const double* potential = passes.statePotentials[k].data();
        const double* alpha = passes.alphas.data() + (k - 1) * alphaStride_;
        if (edgeUnit_) {
            // Products by 1.0 leave every bit as it is.
            addUnitEdgeBlock(passes.edgeExpected, backwardMatrix_, beta, potential, alpha);
        } else {
            addEdgeBlock(passes.edgeExpected, backwardMatrix_, edgeValues_, edgeWeight_, beta, potential, alpha);
        }
    }
}

template <bool kBySlot>
double SequenceWorkspace::addTermsWith(const Sequence& sequence, OccurrencePlan* plan) {
    const std::size_t length = sequence.size();
    const double normaliser = current_->normaliser;

    // Observed score A and expected counts, positions in order: at each the
    // edge terms, then the state terms in cache order. With sums by slot,
    // disjoint groups and a normaliser that folds only the entries written,
    // each slot is folded right after its last term.
    // The occurrences' marks come from the sequence's plan, or are worked
    // out and kept in it. A sequence whose marks cannot be packed takes the
    // path that folds after the whole sequence.
    bool foldEarly = kBySlot && disjointGroups_ && 0.0 / normaliser == 0.0;
    if (foldEarly) {
        if (plan && planFits(*plan)) {
            marks_ = plan;
        } else {
            foldEarly = markOccurrences(ownPlan_);
            marks_ = &ownPlan_;
            if (foldEarly && plan) *plan = ownPlan_;
        }
        if (foldEarly) {
            nextRun_ = marks_->runs.data();
            if (localExpected_.size() < marks_->runLength) localExpected_.resize(marks_->runLength);
        }
    }
    // Nothing has written the slot sums yet: a sequence that reaches beyond
    // the slots held (known from its plan, once made) makes room first.
    if (kBySlot && (foldEarly ? marks_->slotsReached : rangesReach()) > layout_.slots) holdAllSlots();
    if (!foldEarly && kBySlot && slotExpected_.size() != slotGradient_.size()) {
        slotExpected_.assign(slotGradient_.size(), 0.0);
    }
    double observedScore = 0.0;
    for (std::size_t k = 0; k < length; ++k) {
        const std::int32_t gold = sequence[k].label;
        if (k > 0) {
            addEdgeTerms(k, gold, sequence[k - 1].label, observedScore);
        }
        if (foldEarly) {
            addStateTerms<kBySlot, true>(k, gold, normaliser, observedScore);
        } else {
            addStateTerms<kBySlot, false>(k, gold, normaliser, observedScore);
        }
    }

    double logli = observedScore - std::log(normaliser);
    for (std::size_t k = 0; k < length; ++k) logli -= std::log(current_->scaleFactors[k]);

    if (foldEarly) {
        if (length > 1) foldEdgeSums(normaliser);
    } else {
        foldExpectedCounts<kBySlot>(length, normaliser);
    }
    return logli;
}

void SequenceWorkspace::prefetchGroups(const Sequence& sequence) const {
    if (!groups_) return;
    for (const Observation& observation : sequence) {
        for (const std::int32_t group : observation.stateFeatures) __builtin_prefetch(groups_ + group);
    }
}

double SequenceWorkspace::addSequence(const Sequence& sequence, OccurrencePlan* plan) {
    runPasses(sequence, passes_);
    return addPassed(sequence, passes_, plan);
}

double SequenceWorkspace::addPassed(const Sequence& sequence, SequencePasses& passes, OccurrencePlan* plan) {
    if (sequence.empty()) return 0.0;
    holdsSums_ = true;
    gradientStale_ = true;
    current_ = &passes;
    return layout_.bySlot ? addTermsWith<true>(sequence, plan) : addTermsWith<false>(sequence, plan);
}

double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace) {
    workspace.beginEvaluation(generator, weights);
    return workspace.addSequence(sequence);
}

}  // namespace mirel::trainer
