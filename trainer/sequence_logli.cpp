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
// nothing in the number of features. The state features of a position are
// read once, when its potentials are computed, and kept for the forward pass.
#include "trainer/sequence_logli.h"

#include <algorithm>
#include <cmath>

#include "core/potentials.h"

namespace mirel::trainer {

namespace {

// How many state features ahead the loops ask for the memory they will read.
constexpr std::size_t kPrefetchDistance = 16;

}  // namespace

SequenceWorkspace::SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount)
    : edgePotentials(labelCount, labelCount),
      alpha(labelCount),
      nextAlpha(labelCount),
      workVector(labelCount),
      labelCount_(labelCount),
      sums_(static_cast<std::size_t>(featureCount), FeatureSums{0.0, 0.0}) {}

std::vector<double> SequenceWorkspace::gradient() const {
    std::vector<double> values(sums_.size());
    for (std::size_t l = 0; l < sums_.size(); ++l) values[l] = sums_[l].gradient;
    return values;
}

void SequenceWorkspace::addGradientTo(double* out) const {
    for (std::size_t l = 0; l < sums_.size(); ++l) out[l] += sums_[l].gradient;
}

void SequenceWorkspace::clearGradient() {
    for (FeatureSums& entry : sums_) entry.gradient = 0.0;
}

void SequenceWorkspace::beginEvaluation(const FeatureGenerator& generator, const double* weights,
                                        const FeatureTable* table) {
    generator_ = &generator;
    weights_ = weights;
    table_ = table;
    scaling_ = generator.options->scaling != 0;
    edgeWeight_ = generator.options->edgeFeatureWeight;
    computeEdgePotentials(generator, edgePotentials, weights);

    const std::int32_t labels = labelCount_;
    const std::size_t cells = static_cast<std::size_t>(labels) * static_cast<std::size_t>(labels);
    edges_.clear();
    for (const Feature* feature : generator.edgeFeatures) {
        edges_.push_back({feature->id, feature->label, feature->prevLabel,
                          static_cast<double>(feature->value)});
    }
    edgeBlock_ = edges_.size() == cells && cells > 0;
    for (std::size_t e = 0; edgeBlock_ && e < edges_.size(); ++e) {
        edgeBlock_ = edges_[e].label == static_cast<std::int32_t>(e / labels) &&
                     edges_[e].prevLabel == static_cast<std::int32_t>(e % labels) &&
                     edges_[e].id == edges_[0].id + static_cast<std::int32_t>(e);
    }
    if (edgeBlock_) {
        edgePotentialsByLabel_.resize(cells);
        edgeValues_.resize(cells);
        for (std::int32_t y = 0; y < labels; ++y) {
            for (std::int32_t previous = 0; previous < labels; ++previous) {
                const std::size_t cell = static_cast<std::size_t>(y) * labels + previous;
                edgePotentialsByLabel_[cell] = edgePotentials.at(previous, y);
                edgeValues_[cell] = edges_[cell].value;
            }
        }
    }
}

void SequenceWorkspace::reserveLength(std::size_t length) {
    while (betas.size() < length) betas.emplace_back(labelCount_);
    while (statePotentials.size() < length) statePotentials.emplace_back(labelCount_);
    if (scaleFactors.size() < length) scaleFactors.resize(length, 1.0);
}

// V of one position: exp of the sum of value * weight of the position's
// state features per label, added in cache order (the arithmetic of
// computeStatePotentials); the features are kept for the forward pass.
void SequenceWorkspace::computePositionPotentials(const Observation& observation,
                                                  std::size_t position) {
    DoubleVector& potential = statePotentials[position];
    potential.fill(0.0);
    double* sums = potential.data();
    StateTerm* term = stateTerms_.data() + termStart_[position];
    for (const std::int32_t group : observation.stateFeatures) {
        const std::span<const Feature* const> features = generator_->stateFeatureGroup(group);
        for (std::size_t i = 0; i < features.size(); ++i) {
            const Feature* feature = features[i];
            const std::int32_t id = table_ ? table_->find(feature) : -1;
            if (id >= 0) {
                const FeatureRecord& record = (*table_)[id];
                *term = {id, record.label, static_cast<double>(record.value), record.weighted};
            } else {
                const double value = static_cast<double>(feature->value);
                *term = {feature->id, feature->label, value, value * weights_[feature->id]};
            }
            sums[term->label] += term->weighted;
            ++term;
        }
    }
    for (std::int32_t y = 0; y < labelCount_; ++y) sums[y] = std::exp(sums[y]);
}

// Observed counts and expected counts of the edge features at position k > 0,
// whose gold labels are (prevLabel, label).
void SequenceWorkspace::addEdgeTerms(std::size_t position, std::int32_t label,
                                     std::int32_t prevLabel, double& observedScore) {
    const double a = edgeWeight_;
    const double* beta = betas[position].data();
    const double* potential = statePotentials[position].data();
    const double* previousAlpha = alpha.data();

    if (!edgeBlock_) {
        for (const EdgeTerm& edge : edges_) {
            FeatureSums& entry = sums_[static_cast<std::size_t>(edge.id)];
            if (edge.label == label && edge.prevLabel == prevLabel) {
                entry.gradient += edge.value * a;
                observedScore += edge.value * a * weights_[edge.id];
            }
            entry.expected += beta[edge.label] *
                              (potential[edge.label] * previousAlpha[edge.prevLabel] *
                               edgePotentials.at(edge.prevLabel, edge.label) * edge.value) *
                              a;
        }
        return;
    }

    // The same terms, walked label by label over contiguous rows; the
    // entries are independent, so the order of the walk changes no bits.
    const std::int32_t labels = labelCount_;
    const std::size_t firstId = static_cast<std::size_t>(edges_[0].id);
    if (label >= 0 && label < labels && prevLabel >= 0 && prevLabel < labels) {
        const std::size_t observed = static_cast<std::size_t>(label) * labels + prevLabel;
        sums_[firstId + observed].gradient += edgeValues_[observed] * a;
        observedScore += edgeValues_[observed] * a * weights_[firstId + observed];
    }
    for (std::int32_t y = 0; y < labels; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * labels;
        const double b = beta[y];
        const double v = potential[y];
        const double* m = edgePotentialsByLabel_.data() + row;
        const double* value = edgeValues_.data() + row;
        FeatureSums* out = sums_.data() + firstId + row;
        for (std::int32_t previous = 0; previous < labels; ++previous) {
            out[previous].expected += b * (v * previousAlpha[previous] * m[previous] * value[previous]) * a;
        }
    }
}

// gradient[l] -= expected[l] / Z for every l, and the expected counts back
// to zero. An entry the sequence did not write is 0.0 and subtracts
// 0.0 / Z = +0.0, which changes no bits; an entry met twice is already
// cleared the second time, with the same effect. Only when Z is 0 or not a
// number does 0.0 / Z change every entry, and then all are visited.
void SequenceWorkspace::foldExpectedCounts(double normaliser, bool edgesWritten) {
    auto fold = [normaliser](FeatureSums& entry) {
        entry.gradient -= entry.expected / normaliser;
        entry.expected = 0.0;
    };
    if (!(0.0 / normaliser == 0.0)) {
        for (FeatureSums& entry : sums_) fold(entry);
        return;
    }
    if (edgesWritten) {
        for (const EdgeTerm& edge : edges_) fold(sums_[static_cast<std::size_t>(edge.id)]);
    }
    const std::size_t terms = termStart_.back();
    for (std::size_t t = 0; t < terms; ++t) fold(sums_[static_cast<std::size_t>(stateTerms_[t].id)]);
}

double SequenceWorkspace::addSequence(const Sequence& sequence) {
    const std::size_t length = sequence.size();
    if (length == 0) return 0.0;
    const std::int32_t labels = labelCount_;
    const std::size_t last = length - 1;

    alpha.fill(1.0);
    reserveLength(length);
    termStart_.resize(length + 1);
    termStart_[0] = 0;
    for (std::size_t k = 0; k < length; ++k) {
        std::size_t count = 0;
        for (const std::int32_t group : sequence[k].stateFeatures) {
            count += generator_->stateFeatureGroup(group).size();
        }
        termStart_[k + 1] = termStart_[k] + count;
    }
    if (stateTerms_.size() < termStart_[length]) stateTerms_.resize(termStart_[length]);

    scaleFactors[last] = scaling_ ? static_cast<double>(labels) : 1.0;
    betas[last].fill(1.0 / scaleFactors[last]);

    // Backward pass; the state potentials of positions 1 ... T-1 are kept
    // for the forward pass.
    for (std::size_t j = last; j >= 1; --j) {
        computePositionPotentials(sequence[j], j);
        workVector.assign(betas[j]);
        workVector.multiply(statePotentials[j]);
        DoubleVector& beta = betas[j - 1];
        matrixVectorProduct(labels, beta, edgePotentials, workVector, false);
        scaleFactors[j - 1] = scaling_ ? beta.sum() : 1.0;
        beta.scale(1.0 / scaleFactors[j - 1]);
    }

    // Forward pass with the observed score A.
    const std::size_t terms = termStart_[length];
    double observedScore = 0.0;
    for (std::size_t k = 0; k < length; ++k) {
        const Observation& observation = sequence[k];
        if (k == 0) {
            computePositionPotentials(observation, 0);
            nextAlpha.assign(statePotentials[0]);
        } else {
            // alpha is the product's operand directly: it is not the output.
            matrixVectorProduct(labels, nextAlpha, edgePotentials, alpha, true);
            nextAlpha.multiply(statePotentials[k]);
            addEdgeTerms(k, observation.label, sequence[k - 1].label, observedScore);
        }

        const double* beta = betas[k].data();
        const double* forward = nextAlpha.data();
        const std::int32_t gold = observation.label;
        for (std::size_t t = termStart_[k]; t < termStart_[k + 1]; ++t) {
            if (t + kPrefetchDistance < terms) {
                __builtin_prefetch(&sums_[static_cast<std::size_t>(stateTerms_[t + kPrefetchDistance].id)]);
            }
            const StateTerm& term = stateTerms_[t];
            FeatureSums& entry = sums_[static_cast<std::size_t>(term.id)];
            if (term.label == gold) {
                entry.gradient += term.value;
                observedScore += term.weighted;
            }
            entry.expected += (term.value * forward[term.label]) * beta[term.label];
        }

        alpha.assign(nextAlpha);
        alpha.scale(1.0 / scaleFactors[k]);
    }

    const double normaliser = alpha.sum();
    double logli = observedScore - std::log(normaliser);
    for (std::size_t k = 0; k < length; ++k) logli -= std::log(scaleFactors[k]);

    foldExpectedCounts(normaliser, length > 1);
    return logli;
}

double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace) {
    workspace.beginEvaluation(generator, weights);
    return workspace.addSequence(sequence);
}

}  // namespace mirel::trainer
