// The plain path as the oracle of the pool: what its workers must add up.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"
#include "tests/support/test_support.h"
#include "trainer/plain_sequence_logli.h"
#include "trainer/worker_pool.h"

namespace mirel::testing {

// log P(y | x) of `sequence` by the plain path; adds its gradient contribution to `gradient` (F entries).
inline double referenceSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                                     const double* weights, std::vector<double>& gradient) {
    return trainer::plainSequenceLogli(generator, sequence, weights, gradient);
}

struct ReferenceSums {
    double logli = 0.0;
    std::vector<double> gradient;
};

// What a pool of `workers` adds to a zero gradient and log-likelihood: each
// share summed on its own, the shares added in order.
inline ReferenceSums referencePoolSums(const FeatureGenerator& generator, const double* weights,
                                      std::size_t workers) {
    const std::size_t F = static_cast<std::size_t>(generator.featureCount());
    const DataSet& data = *generator.trainData;
    ReferenceSums sums;
    sums.gradient.assign(F, 0.0);
    for (std::size_t j = 0; j < workers; ++j) {
        const trainer::SequenceShare share = trainer::shareOf(data.size(), workers, j);
        std::vector<double> gradient(F, 0.0);
        double logli = 0.0;
        for (std::size_t i = share.first; i < share.end; ++i) {
            logli += referenceSequenceLogli(generator, data[i], weights, gradient);
        }
        for (std::size_t l = 0; l < F; ++l) sums.gradient[l] += gradient[l];
        sums.logli += logli;
    }
    return sums;
}

}  // namespace mirel::testing
