#include "trainer/compute_logli_thread.h"

#include <utility>

namespace mirel::trainer {

namespace {

// How often a worker looks for shares behind its own, in sequences of its
// own, and by how many sequences one must lag to be helped.
constexpr std::size_t kLagCheck = 8;
constexpr std::size_t kLag = 16;

}  // namespace

CThread_compute_logli::CThread_compute_logli(const FeatureGenerator& generator)
    : generator_(generator),
      workspace_(generator.options->labelCount, generator.featureCount()),
      queue_(workspace_) {}

void CThread_compute_logli::joinPool(std::vector<ShareQueue*> peers, GradientReduction& reduction,
                                     std::size_t part) {
    peers_ = std::move(peers);
    reduction_ = &reduction;
    part_ = part;
}

void CThread_compute_logli::assign(std::size_t firstSequence, std::size_t endSequence,
                                   const double* weights, const FeatureTable* table, TableFill* fill) {
    if (firstSequence != firstSequence_ || endSequence != endSequence_) {
        plans_ = std::vector<OccurrencePlan>(endSequence > firstSequence ? endSequence - firstSequence : 0);
        reach_ = SIZE_MAX;
    }
    firstSequence_ = firstSequence;
    endSequence_ = endSequence;
    weights_ = weights;
    table_ = table;
    fill_ = fill;
    // Only the fast path's passes can be run by another worker.
    queue_.reset(firstSequence, endSequence, !table || table->fastLayout());
}

void CThread_compute_logli::run() {
    try {
        if (fill_) fill_->fillAndWait();
        sumShare();
        helpPeers();
    } catch (...) {
        reduction_->skip(part_);
        throw;
    }
    reduction_->addSums(part_);
}

void CThread_compute_logli::sumShare() {
    // Closed however the run ends, so that no helper waits for it.
    struct CloseShare {
        ShareQueue& queue;
        ~CloseShare() { queue.close(); }
    } close{queue_};
    logli_ = 0.0;
    workspace_.clearGradient();
    // The transition potentials depend only on the weights: built once per
    // run, also for an empty share, so that its sums are read through the
    // current table.
    const DataSet& data = *generator_.trainData;
    if (table_ && reach_ == SIZE_MAX) reach_ = table_->slotsReachedBy(data, firstSequence_, endSequence_);
    workspace_.beginEvaluation(generator_, weights_, table_, reach_);
    for (std::size_t i = firstSequence_; i < endSequence_; ++i) {
        if ((i - firstSequence_) % kLagCheck == kLagCheck - 1) helpLagging(i - firstSequence_);
        if (i + 1 < endSequence_) workspace_.prefetchGroups(data[i + 1]);
        OccurrencePlan* plan = &plans_[i - firstSequence_];
        SequencePasses* passed = queue_.take(i);
        logli_ += passed ? workspace_.addPassed(data[i], *passed, plan) : workspace_.addSequence(data[i], plan);
    }
}

// Runs the passes of one sequence of the share furthest behind, when that
// share has done a smaller part of its sequences than this worker has of
// its own, by more than kLag sequences: a worker on a slow processor is so
// helped long before the others are done.
void CThread_compute_logli::helpLagging(std::size_t done) {
    if (done < kLag) return;
    const std::size_t size = endSequence_ - firstSequence_;
    ShareQueue* furthest = nullptr;
    std::size_t mostBehind = 0;
    for (ShareQueue* peer : peers_) {
        if (peer == &queue_ || !peer->busy()) continue;
        // peer's done / its size < (done - kLag) / size, without division.
        const std::size_t ahead = (done - kLag) * peer->size();
        const std::size_t theirs = peer->done() * size;
        if (theirs < ahead && ahead - theirs > mostBehind && peer->available() > 0) {
            mostBehind = ahead - theirs;
            furthest = peer;
        }
    }
    if (furthest) furthest->help(workspace_, *generator_.trainData);
}

// Runs passes for the share with the most sequences left, among those with
// a buffer free, until no share is left open: the share that has most left
// is the one most likely to end the run last. While no buffer is free it
// adds its own sums to the gradient, a chunk at a time.
void CThread_compute_logli::helpPeers() {
    const DataSet& data = *generator_.trainData;
    std::size_t spins = 0;
    while (true) {
        ShareQueue* best = nullptr;
        std::size_t most = 0;
        bool anyBusy = false;
        for (ShareQueue* peer : peers_) {
            if (peer == &queue_ || !peer->busy()) continue;
            anyBusy = true;
            const std::size_t remaining = peer->remaining();
            if (remaining > most && peer->available() > 0) {
                most = remaining;
                best = peer;
            }
        }
        if (!anyBusy) return;
        if ((best && best->help(workspace_, data)) || reduction_->addNextChunk(part_)) {
            spins = 0;
        } else {
            spinPause(spins);
        }
    }
}

}  // namespace mirel::trainer
