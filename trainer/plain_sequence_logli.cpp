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

double plainSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence, const double* weights,
                          std::vector<double>& gradient) {
    const std::int32_t L = generator.options->labelCount;
    const bool scaling = generator.options->scaling != 0;
    const double a = generator.options->edgeFeatureWeight;
    const std::size_t T = sequence.size();
    std::vector<double> expected(gradient.size(), 0.0);

    DoubleMatrix M(L, L);
    M.fill(0.0);
    for (const Feature* f : generator.edgeFeatures) {
        M.at(f->prevLabel, f->label) += static_cast<double>(f->value) * weights[f->id] * a;
    }
    for (std::int32_t i = 0; i < L; ++i) {
        for (std::int32_t j = 0; j < L; ++j) M.at(i, j) = std::exp(M.at(i, j));
    }
    auto statePotentials = [&](std::size_t k, DoubleVector& V) {
        V.fill(0.0);
        for (const Feature* f : generator.stateFeaturesOf(sequence[k])) {
            V.at(f->label) += static_cast<double>(f->value) * weights[f->id];
        }
        for (std::int32_t y = 0; y < L; ++y) V.at(y) = std::exp(V.at(y));
    };

    DoubleVector V(L), alpha(L), nextAlpha(L), work(L);
    std::vector<DoubleVector> betas(T, DoubleVector(L));
    std::vector<double> s(T, 1.0);
    alpha.fill(1.0);
    s[T - 1] = scaling ? static_cast<double>(L) : 1.0;
    betas[T - 1].fill(1.0 / s[T - 1]);
    for (std::size_t j = T - 1; j >= 1; --j) {
        statePotentials(j, V);
        work.assign(betas[j]);
        work.multiply(V);
        matrixVectorProduct(L, betas[j - 1], M, work, false);
        s[j - 1] = scaling ? betas[j - 1].sum() : 1.0;
        betas[j - 1].scale(1.0 / s[j - 1]);
    }

    double A = 0.0;
    for (std::size_t k = 0; k < T; ++k) {
        statePotentials(k, V);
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
