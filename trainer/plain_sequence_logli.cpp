// The recursion of forward_backward.cpp and the terms of
// expected_counts.cpp, one feature record at a time: M and V_k from the
// records, alpha and beta scaled by s_k, A the weighted sum of the gold
// path's features, expected[f] the unnormalised marginal sums, and after
// the last position gradient[f] -= expected[f] / Z for every f.
#include "trainer/plain_sequence_logli.h"

#include <cmath>
#include <cstdint>

namespace mirel::trainer {

namespace {

// V[y] = exp(sum of value * weight over the state features of label y).
void statePotentials(const FeatureGenerator& generator, const Observation& observation, const double* weights,
                     DoubleVector& V) {
    V.fill(0.0);
    for (const Feature* f : generator.stateFeaturesOf(observation)) {
        V.at(f->label) += static_cast<double>(f->value) * weights[f->id];
    }
    for (std::int32_t y = 0; y < generator.options->labelCount; ++y) V.at(y) = std::exp(V.at(y));
}

}  // namespace

// M[y'][y] = exp(a * sum of value * weight over the edge features of (y', y)).
void PlainSequenceLogli::begin(const FeatureGenerator& generator, const double* weights) {
    generator_ = &generator;
    weights_ = weights;
    const std::int32_t L = generator.options->labelCount;
    const double a = generator.options->edgeFeatureWeight;
    if (M_.rows() != L) {
        M_ = DoubleMatrix(L, L);
        V_ = DoubleVector(L);
        alpha_ = DoubleVector(L);
        nextAlpha_ = DoubleVector(L);
        work_ = DoubleVector(L);
        betas_.clear();
    }
    M_.fill(0.0);
    for (const Feature* f : generator.edgeFeatures) {
        M_.at(f->prevLabel, f->label) += static_cast<double>(f->value) * weights[f->id] * a;
    }
    for (std::int32_t i = 0; i < L; ++i) {
        for (std::int32_t j = 0; j < L; ++j) M_.at(i, j) = std::exp(M_.at(i, j));
    }
}

// beta_{T-1} = 1 / s_{T-1}, s_{T-1} = L (or 1 without scaling);
// beta_{j-1} = M (V_j * beta_j) / s_{j-1}, s_{j-1} its sum (or 1).
void PlainSequenceLogli::backwardVectors(const Sequence& sequence) {
    const std::int32_t L = generator_->options->labelCount;
    const bool scaling = generator_->options->scaling != 0;
    const std::size_t T = sequence.size();
    if (betas_.size() < T) betas_.resize(T, DoubleVector(L));
    s_.assign(T, 1.0);
    s_[T - 1] = scaling ? static_cast<double>(L) : 1.0;
    betas_[T - 1].fill(1.0 / s_[T - 1]);
    for (std::size_t j = T - 1; j >= 1; --j) {
        statePotentials(*generator_, sequence[j], weights_, V_);
        work_.assign(betas_[j]);
        work_.multiply(V_);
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
        statePotentials(generator, sequence[k], weights, V_);
        if (k == 0) {
            nextAlpha_.assign(V_);
        } else {
            work_.assign(alpha_);
            matrixVectorProduct(L, nextAlpha_, M_, work_, true);
            nextAlpha_.multiply(V_);
            for (const Feature* f : generator.edgeFeatures) {
                const double value = static_cast<double>(f->value);
                if (f->label == sequence[k].label && f->prevLabel == sequence[k - 1].label) {
                    gradient[f->id] += value * a;
                    A += value * a * weights[f->id];
                }
                expected_[f->id] += betas_[k].at(f->label) *
                                    (V_.at(f->label) * alpha_.at(f->prevLabel) * M_.at(f->prevLabel, f->label) * value) *
                                    a;
            }
        }
        for (const Feature* f : generator.stateFeaturesOf(sequence[k])) {
            const double value = static_cast<double>(f->value);
            if (f->label == sequence[k].label) {
                gradient[f->id] += value;
                A += value * weights[f->id];
            }
            expected_[f->id] += (value * nextAlpha_.at(f->label)) * betas_[k].at(f->label);
        }
        alpha_.assign(nextAlpha_);
        alpha_.scale(1.0 / s_[k]);
    }
    const double Z = alpha_.sum();
    double logli = A - std::log(Z);
    for (std::size_t k = 0; k < T; ++k) logli -= std::log(s_[k]);
    for (std::size_t l = 0; l < gradient.size(); ++l) {
        gradient[l] -= expected_[l] / Z;
        expected_[l] = 0.0;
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
