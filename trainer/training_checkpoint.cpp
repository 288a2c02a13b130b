// The trainer's side of checkpoints: which arrays and scalars make up the
// state of a training, for either minimiser.
#include <iostream>

#include "core/console.h"
#include "trainer/lbfgs_trainer.h"
#include "trainer/minimiser_state_words.h"

namespace mirel::trainer {

// The arrays go out weights first, then those of the minimiser in use; resume lists them in the
// same order, so a change here needs the same change there. A failed write is reported and costs
// only this checkpoint, since the training state is only read.
void LbfgsTrainer::saveCheckpoint(const std::string& path, Checkpoint& checkpoint,
                                  const optimizer::Lbfgs& lbfgs,
                                  const std::optional<optimizer::Owlqn>& owlqn) {
    std::vector<std::span<const double>> arrays{{weights_, static_cast<std::size_t>(weightCount_)}};
    if (owlqn) {
        checkpoint.state = stateWords(owlqn->state());
        for (std::span<const double> array : owlqnArrays(owlqn->state())) arrays.push_back(array);
    } else {
        checkpoint.state = stateWords(lbfgs.state());
        arrays.push_back(diagonal_);
        arrays.push_back(work_);
    }
    if (writeCheckpoint(path, checkpoint, arrays)) {
        console() << "Checkpoint after cycle " << checkpoint.cycles << " written to " << path << std::endl;
    } else {
        console() << "Can not write checkpoint file " << path << "; training goes on" << std::endl;
    }
}

void LbfgsTrainer::resume(const std::string& path, Checkpoint& checkpoint, optimizer::Lbfgs& lbfgs,
                          std::optional<optimizer::Owlqn>& owlqn) {
    std::vector<std::span<double>> arrays{{weights_, static_cast<std::size_t>(weightCount_)}};
    bool fits = false;
    if (owlqn) {
        // The arrays to be read are taken from this state, and the same object then receives the
        // scalars, so restore gets both together.
        optimizer::OwlqnState saved = owlqn->state();
        for (std::span<double> array : owlqnArrays(saved)) arrays.push_back(array);
        // Sized for the minimiser in use before the read, as the scalars are unpacked from these
        // words afterwards.
        checkpoint.state.assign(kOwlqnStateWords, 0);
        readCheckpoint(path, checkpoint, arrays);
        restoreStateWords(checkpoint.state, saved);
        fits = owlqn->restore(saved);
    } else {
        arrays.push_back(diagonal_);
        arrays.push_back(work_);
        checkpoint.state.assign(kLbfgsStateWords, 0);
        readCheckpoint(path, checkpoint, arrays);
        optimizer::LbfgsState saved;
        restoreStateWords(checkpoint.state, saved);
        // The pair the line search writes and the pairs in use index the
        // work array of M pairs.
        fits = saved.slot >= 0 && saved.slot < checkpoint.M && saved.bound >= 0 && saved.bound <= checkpoint.M;
        // With M = 5, a slot of 0 to 4 and a bound of 0 to 5 pass; with other values the minimiser
        // is left as it was.
        if (fits) lbfgs.restore(saved);
    }
    // The weights were among the arrays handed to the read, so a misfit cannot fall back to a
    // fresh start.
    if (!fits) refuseCheckpoint(path, "it is damaged (its minimiser state does not fit)");
}

}  // namespace mirel::trainer
