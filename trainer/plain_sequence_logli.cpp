// The recursion of forward_backward.cpp and the terms of
// expected_counts.cpp, one feature record at a time: M and V_k from the
// records, alpha and beta scaled by s_k, A the weighted sum of the gold
// path's features, expected[f] the unnormalised marginal sums, and after
// the last position gradient[f] -= expected[f] / Z for every f.
#include "trainer/plain_sequence_logli.h"

#include <cmath>
#include <cstdint>

#include "core/dense.h"

namespace mirel::trainer {

namespace {

// M[y'][y] = exp(a * sum of value * weight over the edge features of (y', y)).
DoubleMatrix edgePotentials(const FeatureGenerator& generator, const double* weights) {
    const std::int32_t L = generator.options->labelCount;
    const double a = generator.options->edgeFeatureWeight;
    DoubleMatrix M(L, L);
    M.fill(0.0);
    for (const Feature* f : generator.edgeFeatures) {
        M.at(f->prevLabel, f->label) += static_cast<double>(f->value) * weights[f->id] * a;
    }
    for (std::int32_t i = 0; i < L; ++i) {
        for (std::int32_t j = 0; j < L; ++j) M.at(i, j) = std::exp(M.at(i, j));
    }
    return M;
}

// V[y] = exp(sum of value * weight over the state features of label y).
void statePotentials(const FeatureGenerator& generator, const Observation& observation, const double* weights,
                     DoubleVector& V) {
    V.fill(0.0);
    for (const Feature* f : generator.stateFeaturesOf(observation)) {
        V.at(f->label) += static_cast<double>(f->value) * weights[f->id];
    }
    for (std::int32_t y = 0; y < generator.options->labelCount; ++y) V.at(y) = std::exp(V.at(y));
}

// beta_{T-1} = 1 / s_{T-1}, s_{T-1} = L (or 1 without scaling);
// beta_{j-1} = M (V_j * beta_j) / s_{j-1}, s_{j-1} its sum (or 1).
std::vector<DoubleVector> backwardVectors(const FeatureGenerator& generator, const Sequence& sequence,
                                          const double* weights, const DoubleMatrix& M, std::vector<double>& s) {
    const std::int32_t L = generator.options->labelCount;
    const bool scaling = generator.options->scaling != 0;
    const std::size_t T = sequence.size();
    DoubleVector V(L), work(L);
    std::vector<DoubleVector> betas(T, DoubleVector(L));
    s[T - 1] = scaling ? static_cast<double>(L) : 1.0;
    betas[T - 1].fill(1.0 / s[T - 1]);
    for (std::size_t j = T - 1; j >= 1; --j) {
        statePotentials(generator, sequence[j], weights, V);
        work.assign(betas[j]);
        work.multiply(V);
        matrixVectorProduct(L, betas[j - 1], M, work, false);
        s[j - 1] = scaling ? betas[j - 1].sum() : 1.0;
        betas[j - 1].scale(1.0 / s[j - 1]);
    }
    return betas;
}

}  // namespace

// Forward, with the counts of each position once its alpha is known:
// nextAlpha_0 = V_0, nextAlpha_k = (alpha_{k-1} M) * V_k, alpha_k =
// nextAlpha_k / s_k; the gold path's features add to the gradient and A,
// every feature to its expected count.
double plainSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence, const double* weights,
                          std::vector<double>& gradient) {
    const std::int32_t L = generator.options->labelCount;
    const double a = generator.options->edgeFeatureWeight;
    const std::size_t T = sequence.size();
    const DoubleMatrix M = edgePotentials(generator, weights);
    std::vector<double> s(T, 1.0);
    const std::vector<DoubleVector> betas = backwardVectors(generator, sequence, weights, M, s);

    std::vector<double> expected(gradient.size(), 0.0);
    DoubleVector V(L), alpha(L), nextAlpha(L), work(L);
    alpha.fill(1.0);
    double A = 0.0;
    for (std::size_t k = 0; k < T; ++k) {
        statePotentials(generator, sequence[k], weights, V);
        if (k == 0) {
            nextAlpha.assign(V);
        } else {
            work.assign(alpha);
            matrixVectorProduct(L, nextAlpha, M, work, true);
            nextAlpha.multiply(V);
            for (const Feature* f : generator.edgeFeatures) {
                const double value = static_cast<double>(f->value);
                if (f->label == sequence[k].label && f->prevLabel == sequence[k - 1].label) {
                    gradient[f->id] += value * a;
                    A += value * a * weights[f->id];
                }
                expected[f->id] += betas[k].at(f->label) *
                                   (V.at(f->label) * alpha.at(f->prevLabel) * M.at(f->prevLabel, f->label) * value) * a;
            }
        }
        for (const Feature* f : generator.stateFeaturesOf(sequence[k])) {
            const double value = static_cast<double>(f->value);
            if (f->label == sequence[k].label) {
                gradient[f->id] += value;
                A += value * weights[f->id];
            }
            expected[f->id] += (value * nextAlpha.at(f->label)) * betas[k].at(f->label);
        }
        alpha.assign(nextAlpha);
        alpha.scale(1.0 / s[k]);
    }
    const double Z = alpha.sum();
    double logli = A - std::log(Z);
    for (std::size_t k = 0; k < T; ++k) logli -= std::log(s[k]);
    for (std::size_t l = 0; l < gradient.size(); ++l) gradient[l] -= expected[l] / Z;
    return logli;
}

}  // namespace mirel::trainer
