#include "trainer/compute_logli_thread.h"

namespace mirel::trainer {

CThread_compute_logli::CThread_compute_logli(const FeatureGenerator& generator)
    : generator_(generator), workspace_(generator.options->labelCount, generator.featureCount()) {}

void CThread_compute_logli::assign(std::size_t firstSequence, std::size_t endSequence,
                                   const double* weights, const FeatureTable* table) {
    if (firstSequence != firstSequence_ || endSequence != endSequence_) {
        plans_ = std::vector<OccurrencePlan>(endSequence > firstSequence ? endSequence - firstSequence : 0);
        reach_ = Reach();
    }
    firstSequence_ = firstSequence;
    endSequence_ = endSequence;
    weights_ = weights;
    table_ = table;
}

void CThread_compute_logli::run() {
    logli_ = 0.0;
    workspace_.clearGradient();
    // The transition potentials depend only on the weights: built once per
    // run, also for an empty share, so that its sums are read through the
    // current table.
    const DataSet& data = *generator_.trainData;
    if (table_ && (reach_.table != table_ || reach_.groupsRevision != table_->groups().revision() ||
                   reach_.tableSlots != table_->slotCount())) {
        reach_ = {table_, table_->groups().revision(), table_->slotCount(),
                  table_->slotsReachedBy(data, firstSequence_, endSequence_)};
    }
    workspace_.beginEvaluation(generator_, weights_, table_, table_ ? reach_.slots : SIZE_MAX);
    for (std::size_t i = firstSequence_; i < endSequence_; ++i) {
        if (i + 1 < endSequence_) workspace_.prefetchGroups(data[i + 1]);
        logli_ += workspace_.addSequence(data[i], &plans_[i - firstSequence_]);
    }
}

}  // namespace mirel::trainer
