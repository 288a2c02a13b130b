// The tagger's probability computations, one test sequence at a time, under
// the run's constraints: its potentials, the forward-backward pass and the
// n best paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "applier/tagging_constraints.h"
#include "core/chain_potentials.h"
#include "core/feature_generator.h"
#include "core/forward_backward.h"
#include "core/nbest_decoder.h"
#include "core/sequence.h"

namespace mirel::applier {

class SequenceProbabilities {
public:
    // Over the generator's labels and weights; both must stay as they are.
    SequenceProbabilities(const FeatureGenerator& generator, const TaggingConstraints& constraints);

    // Takes the potentials of test sequence number `index`, then runs the
    // forward pass: false when no label path has a positive probability
    // (the constraints allow none, or the potentials overflow).
    bool load(const Sequence& sequence, std::size_t index);
    // The marginals of the loaded sequence (after a successful load).
    void computeMarginals() { forwardBackward_.backward(chain_); }
    double marginal(std::int32_t position, std::int32_t label) const {
        return forwardBackward_.marginal(position, label);
    }
    double pathProbability(std::span<const std::int32_t> path) const {
        return forwardBackward_.pathProbability(chain_, path);
    }
    // The n best paths of the loaded sequence.
    const NBestDecoder& bestPaths(std::int32_t n) {
        bestPaths_.search(chain_, n);
        return bestPaths_;
    }
    std::int32_t labels() const { return chain_.labels(); }

private:
    const TaggingConstraints& constraints_;
    ChainPotentials chain_;
    ForwardBackward forwardBackward_;
    NBestDecoder bestPaths_;
};

}  // namespace mirel::applier
