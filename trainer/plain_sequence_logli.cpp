// The recursion of forward_backward.cpp and the terms of
// expected_counts.cpp, one feature record at a time: M and V_k from the
// records, alpha and beta scaled by s_k, A the weighted sum of the gold
// path's features, expected[f] the unnormalised marginal sums, and after
// the last position gradient[f] -= expected[f] / Z for every f the
// sequence met (for the others that subtracts 0 / Z).
#include "trainer/plain_sequence_logli.h"

#include <cmath>
#include <cstdint>

#include "core/potentials.h"

namespace mirel::trainer {

// M[y'][y] = exp(a * sum of value * weight over the edge features of (y', y)).
void PlainSequenceLogli::begin(const FeatureGenerator& generator, const double* weights) {
    generator_ = &generator;
    weights_ = weights;
    const std::int32_t L = generator.options->labelCount;
    if (M_.rows() != L) {
        M_ = DoubleMatrix(L, L);
        alpha_ = DoubleVector(L);
        nextAlpha_ = DoubleVector(L);
        work_ = DoubleVector(L);
        potentials_.clear();
        betas_.clear();
    }
    computeEdgePotentials(generator, M_, weights);
}

// V_k of every position, kept for the forward pass;
// beta_{T-1} = 1 / s_{T-1}, s_{T-1} = L (or 1 without scaling);
// beta_{j-1} = M (V_j * beta_j) / s_{j-1}, s_{j-1} its sum (or 1).
void PlainSequenceLogli::backwardVectors(const Sequence& sequence) {
    const std::int32_t L = generator_->options->labelCount;
    const bool scaling = generator_->options->scaling != 0;
    const std::size_t T = sequence.size();
    if (betas_.size() < T) {
        potentials_.resize(T, DoubleVector(L));
        betas_.resize(T, DoubleVector(L));
    }
    for (std::size_t k = 0; k < T; ++k) computeStatePotentials(*generator_, sequence[k], potentials_[k], weights_);
    s_.assign(T, 1.0);
    s_[T - 1] = scaling ? static_cast<double>(L) : 1.0;
    betas_[T - 1].fill(1.0 / s_[T - 1]);
    for (std::size_t j = T - 1; j >= 1; --j) {
        work_.assign(betas_[j]);
        work_.multiply(potentials_[j]);
        matrixVectorProduct(L, betas_[j - 1], M_, work_, false);
        s_[j - 1] = scaling ? betas_[j - 1].sum() : 1.0;
        betas_[j - 1].scale(1.0 / s_[j - 1]);
    }
}

// Forward, with the counts of each position once its alpha is known:
// nextAlpha_0 = V_0, nextAlpha_k = (alpha_{k-1} M) * V_k, alpha_k =
// nextAlpha_k / s_k; the gold path's features add to the gradient and A,
// every feature to its expected count.
double PlainSequenceLogli::add(const Sequence& sequence, std::vector<double>& gradient) {
    const FeatureGenerator& generator = *generator_;
    const double* weights = weights_;
    const std::int32_t L = generator.options->labelCount;
    const double a = generator.options->edgeFeatureWeight;
    const std::size_t T = sequence.size();
    backwardVectors(sequence);

    if (expected_.size() != gradient.size()) expected_.assign(gradient.size(), 0.0);
    alpha_.fill(1.0);
    double A = 0.0;
    for (std::size_t k = 0; k < T; ++k) {
        const DoubleVector& V = potentials_[k];
        if (k == 0) {
            nextAlpha_.assign(V);
        } else {
            work_.assign(alpha_);
            matrixVectorProduct(L, nextAlpha_, M_, work_, true);
            nextAlpha_.multiply(V);
            for (const Feature* f : generator.edgeFeatures) {
                const double value = static_cast<double>(f->value);
                if (f->label == sequence[k].label && f->prevLabel == sequence[k - 1].label) {
                    gradient[f->id] += value * a;
                    A += value * a * weights[f->id];
                }
                expected_[f->id] += betas_[k].at(f->label) *
                                    (V.at(f->label) * alpha_.at(f->prevLabel) * M_.at(f->prevLabel, f->label) * value) *
                                    a;
            }
        }
        for (const std::int32_t group : sequence[k].stateFeatures) {
            for (const Feature* f : generator.stateFeatureGroup(group)) {
                const double value = static_cast<double>(f->value);
                if (f->label == sequence[k].label) {
                    gradient[f->id] += value;
                    A += value * weights[f->id];
                }
                expected_[f->id] += (value * nextAlpha_.at(f->label)) * betas_[k].at(f->label);
            }
        }
        alpha_.assign(nextAlpha_);
        alpha_.scale(1.0 / s_[k]);
    }
    const double Z = alpha_.sum();
    double logli = A - std::log(Z);
    for (std::size_t k = 0; k < T; ++k) logli -= std::log(s_[k]);
    const auto fold = [&](std::size_t id) {
        gradient[id] -= expected_[id] / Z;
        expected_[id] = 0.0;
    };
    if (std::isnan(0.0 / Z)) {
        // Z is 0 or NaN: every feature, met or not, takes the NaN.
        for (std::size_t l = 0; l < gradient.size(); ++l) fold(l);
    } else {
        // Only the features met have counts; subtracting 0 / Z = +0 leaves
        // the others, and those met twice, with the same bits.
        for (const Feature* f : generator.edgeFeatures) fold(static_cast<std::size_t>(f->id));
        for (const Observation& observation : sequence) {
            for (const std::int32_t group : observation.stateFeatures) {
                for (const Feature* f : generator.stateFeatureGroup(group)) fold(static_cast<std::size_t>(f->id));
            }
        }
    }
    return logli;
}

double plainSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence, const double* weights,
                          std::vector<double>& gradient) {
    PlainSequenceLogli plain;
    plain.begin(generator, weights);
    return plain.add(sequence, gradient);
}

}  // namespace mirel::trainer
