// Label probabilities of one sequence under the linear-chain CRF, by the
// scaled forward-backward recursion over its potentials (V_j state, M edge):
//   alpha_0[i] = V_0[i] / c_0,
//   alpha_j[i] = V_j[i] * sum_k alpha_{j-1}[k] * M[k][i] / c_j,
// with c_j the sum that makes alpha_j sum to 1, so Z = c_0 * ... * c_{T-1};
//   beta_{T-1}[k] = 1,
//   beta_j[k] = sum_i M[k][i] * V_{j+1}[i] * beta_{j+1}[i] / c_{j+1};
// then P(y_j = i | x) = alpha_j[i] * beta_j[i], and a path's probability is
// the product over j of V_j[y_j] * M[y_{j-1}][y_j] / c_j. Every scaled
// quantity stays near 1 whatever the length. The factor the Viterbi score
// gives each step (the edge-feature weight's size) is the same for every
// path and cancels here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/chain_potentials.h"

namespace mirel {

class ForwardBackward {
public:
    // The forward pass. False when no path has a positive score (the
    // constraints allow none); nothing else may be asked then.
    bool forward(const ChainPotentials& chain);
    // The backward pass and the marginals (after a successful forward).
    void backward(const ChainPotentials& chain);

    // P(y_position = label | x) (after backward).
    double marginal(std::int32_t position, std::int32_t label) const {
        return marginals_[static_cast<std::size_t>(position) * static_cast<std::size_t>(labels_) +
                          static_cast<std::size_t>(label)];
    }
    // P(path | x) (after forward); 0 for a path holding a label outside the chain's.
    double pathProbability(const ChainPotentials& chain, std::span<const std::int32_t> path) const;
    // log Z (after forward).
    double logPartition() const;

private:
    std::int32_t labels_ = 0;
    std::int32_t length_ = 0;
    // alpha_j, beta_j and the marginals at [j * labels + i]; c_j. They grow to
    // the longest sequence and never shrink.
    std::vector<double> alpha_;
    std::vector<double> beta_;
    std::vector<double> marginals_;
    std::vector<double> scale_;
    std::vector<double> weighted_;  // V_{j+1}[i] * beta_{j+1}[i] / c_{j+1}
};

}  // namespace mirel
