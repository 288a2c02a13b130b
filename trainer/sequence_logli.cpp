// Scaled forward-backward over one sequence of T positions, L labels.
//
//   M[y'][y] = exp(a * sum of the edge weights of (y', y))
//   V_k[y]   = exp(sum of the state weights of label y at position k)
//
// Backward: beta_{T-1} = 1 / s_{T-1} with s_{T-1} = L (scaling on) or 1;
//   beta_{j-1}[y'] = sum_y M[y'][y] * V_j[y] * beta_j[y], then divided by its
//   sum s_{j-1} (or by 1 without scaling).
// Forward: nextAlpha_0 = V_0; nextAlpha_k[y] = sum_y' alpha_{k-1}[y'] M[y'][y]
//   * V_k[y]; alpha_k = nextAlpha_k / s_k.
//
// With S_k = s_0 ... s_k, nextAlpha_k is the true forward vector over S_{k-1},
// beta_k the true backward vector over s_k ... s_{T-1}, and Z = sum alpha_{T-1}
// the true normaliser over S_{T-1}. So every product nextAlpha_k[y] beta_k[y]
// / Z (and alpha_{k-1}[y'] M[y'][y] V_k[y] beta_k[y] / Z) is an exact
// marginal, and log P(y | x) = A - ln Z - sum_k ln s_k, with A the weighted
// sum of the features observed on the gold path.
//
// Every sum is formed in a fixed order (features in cache order, positions
// ascending), so a given weight vector always gives the same bits.
// expectedCounts is all zero between sequences; only the entries a sequence
// writes are folded into the gradient and cleared again.
#include "trainer/sequence_logli.h"

#include <cmath>

#include "core/potentials.h"

namespace mirel::trainer {

SequenceWorkspace::SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount)
    : edgePotentials(labelCount, labelCount),
      alpha(labelCount),
      nextAlpha(labelCount),
      workVector(labelCount),
      expectedCounts(static_cast<std::size_t>(featureCount), 0.0),
      gradient(static_cast<std::size_t>(featureCount), 0.0),
      labelCount_(labelCount),
      touched_(static_cast<std::size_t>(featureCount), 0) {}

void SequenceWorkspace::beginEvaluation(const FeatureGenerator& generator, const double* weights) {
    weights_ = weights;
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

void SequenceWorkspace::touch(std::int32_t id) {
    unsigned char& mark = touched_[static_cast<std::size_t>(id)];
    if (mark) return;
    mark = 1;
    touchedIds_.push_back(id);
}

// Observed counts and expected counts of the edge features at position k > 0,
// whose gold labels are (prevLabel, label).
void SequenceWorkspace::addEdgeTerms(std::int32_t position, std::int32_t label,
                                     std::int32_t prevLabel, double& observedScore) {
    const double a = edgeWeight_;
    const double* beta = betas[static_cast<std::size_t>(position)].data();
    const double* potential = statePotentials[static_cast<std::size_t>(position)].data();
    const double* previousAlpha = alpha.data();
    double* expected = expectedCounts.data();

    if (!edgeBlock_) {
        for (const EdgeTerm& edge : edges_) {
            if (edge.label == label && edge.prevLabel == prevLabel) {
                gradient[static_cast<std::size_t>(edge.id)] += edge.value * a;
                observedScore += edge.value * a * weights_[edge.id];
            }
            expected[edge.id] += beta[edge.label] *
                                 (potential[edge.label] * previousAlpha[edge.prevLabel] *
                                  edgePotentials.at(edge.prevLabel, edge.label) * edge.value) *
                                 a;
        }
        return;
    }

    // The same terms, walked label by label over contiguous rows; the
    // entries are independent, so the order of the walk changes no bits.
    const std::int32_t labels = labelCount_;
    const std::int32_t firstId = edges_[0].id;
    if (label >= 0 && label < labels && prevLabel >= 0 && prevLabel < labels) {
        const std::size_t observed = static_cast<std::size_t>(label) * labels + prevLabel;
        const std::size_t id = static_cast<std::size_t>(firstId) + observed;
        gradient[id] += edgeValues_[observed] * a;
        observedScore += edgeValues_[observed] * a * weights_[id];
    }
    for (std::int32_t y = 0; y < labels; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * labels;
        const double b = beta[y];
        const double v = potential[y];
        const double* __restrict__ m = edgePotentialsByLabel_.data() + row;
        const double* __restrict__ value = edgeValues_.data() + row;
        const double* __restrict__ from = previousAlpha;
        double* __restrict__ out = expected + firstId + row;
        for (std::int32_t previous = 0; previous < labels; ++previous) {
            out[previous] += b * (v * from[previous] * m[previous] * value[previous]) * a;
        }
    }
}

void SequenceWorkspace::foldExpectedCounts(double normaliser) {
    if (0.0 / normaliser == 0.0) {
        // Untouched entries are 0.0 and would subtract 0.0 / Z = 0.0: no change.
        for (std::int32_t id : touchedIds_) {
            const std::size_t l = static_cast<std::size_t>(id);
            gradient[l] -= expectedCounts[l] / normaliser;
        }
    } else {
        // Z is 0 or not a number: 0.0 / Z is not zero, so every entry changes.
        for (std::size_t l = 0; l < gradient.size(); ++l) gradient[l] -= expectedCounts[l] / normaliser;
    }
    for (std::int32_t id : touchedIds_) {
        expectedCounts[static_cast<std::size_t>(id)] = 0.0;
        touched_[static_cast<std::size_t>(id)] = 0;
    }
    touchedIds_.clear();
}

double SequenceWorkspace::addSequence(const Sequence& sequence) {
    const std::size_t length = sequence.size();
    if (length == 0) return 0.0;
    const std::int32_t labels = labelCount_;
    const std::size_t last = length - 1;

    alpha.fill(1.0);
    reserveLength(length);

    scaleFactors[last] = scaling_ ? static_cast<double>(labels) : 1.0;
    betas[last].fill(1.0 / scaleFactors[last]);

    // Backward pass; the state potentials of positions 1 ... T-1 are kept
    // for the forward pass.
    for (std::size_t j = last; j >= 1; --j) {
        DoubleVector& potential = statePotentials[j];
        computeStatePotentials(sequence, static_cast<std::int32_t>(j), potential, weights_);
        workVector.assign(betas[j]);
        workVector.multiply(potential);
        DoubleVector& beta = betas[j - 1];
        matrixVectorProduct(labels, beta, edgePotentials, workVector, false);
        scaleFactors[j - 1] = scaling_ ? beta.sum() : 1.0;
        beta.scale(1.0 / scaleFactors[j - 1]);
    }

    if (length > 1) {
        for (const EdgeTerm& edge : edges_) touch(edge.id);
    }

    // Forward pass with the observed score A.
    double observedScore = 0.0;
    for (std::size_t k = 0; k < length; ++k) {
        const Observation& observation = sequence[k];
        DoubleVector& potential = statePotentials[k];
        if (k == 0) {
            computeStatePotentials(sequence, 0, potential, weights_);
            nextAlpha.assign(potential);
        } else {
            // alpha is the product's operand directly: it is not the output.
            matrixVectorProduct(labels, nextAlpha, edgePotentials, alpha, true);
            nextAlpha.multiply(potential);
            addEdgeTerms(static_cast<std::int32_t>(k), observation.label, sequence[k - 1].label,
                         observedScore);
        }

        const double* beta = betas[k].data();
        const double* forward = nextAlpha.data();
        for (const Feature* feature : observation.stateFeatures) {
            const double value = static_cast<double>(feature->value);
            const std::size_t id = static_cast<std::size_t>(feature->id);
            if (feature->label == observation.label) {
                gradient[id] += value;
                observedScore += value * weights_[id];
            }
            touch(feature->id);
            expectedCounts[id] += (value * forward[feature->label]) * beta[feature->label];
        }

        alpha.assign(nextAlpha);
        alpha.scale(1.0 / scaleFactors[k]);
    }

    const double normaliser = alpha.sum();
    double logli = observedScore - std::log(normaliser);
    for (std::size_t k = 0; k < length; ++k) logli -= std::log(scaleFactors[k]);

    foldExpectedCounts(normaliser);
    return logli;
}

double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace) {
    workspace.beginEvaluation(generator, weights);
    return workspace.addSequence(sequence);
}

}  // namespace mirel::trainer
