/*
 * Builds the chain potentials once with the run's transition constraints, then reloads them for
 * each sequence, and the forward pass, marginals and best paths all work from that one chain.
 */
#include "applier/sequence_probabilities.h"

namespace mirel::applier {

SequenceProbabilities::SequenceProbabilities(const FeatureGenerator& generator,
                                             const TaggingConstraints& constraints)
    : constraints_(constraints),
      bestPaths_(generator.options->scaling != 0, generator.options->edgeFeatureWeight) {
    chain_.prepare(generator, constraints.transitionsOrNull());
}

bool SequenceProbabilities::load(const Sequence& sequence, std::size_t index) {
    chain_.load(sequence, constraints_.allowedFor(index));
    return forwardBackward_.forward(chain_);
}

}  // namespace mirel::applier
