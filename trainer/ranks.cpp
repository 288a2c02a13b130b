/*
 * Fits a run's options and training data to one rank, using only rank() and count() and no message
 * passing. partOf works out a rank's slice from its arguments alone; keepOwnSequences cuts the
 * data down to it and records in `holds` whether any share was left.
 */
#include "trainer/ranks.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/program_exit.h"
#include "core/progress.h"

namespace mirel::trainer::ranks {

namespace {
// Starts true because keepOwnSequences returns before setting it when the process is alone.
bool holds = true;
}  // namespace

bool holdsShares() { return holds; }

void takeOptions(Options& options) {
    if (count() == 1) return;
    // Tested before the return for rank 0, so every rank refuses these options alike.
    if (!options.checkpointFile.empty() || !options.resumeFile.empty()) {
        throw ProgramExit(1, "\n--checkpoint and --resume are not available in a training across ranks (mpirun).\n");
    }
    if (leads()) return;
    options.bestModelFile.clear();
    options.curveFile.clear();
    options.plotFile.clear();
    progress::setMode(progress::Mode::never);
}

Part partOf(std::size_t sequenceCount, std::int32_t workers, int rank, int ranks) {
    const std::size_t perRank = workers < 1 ? 1 : static_cast<std::size_t>(workers);
    const std::size_t total = perRank * static_cast<std::size_t>(ranks);
    // LbfgsTrainer::createWorkers: with more workers than sequences one
    // share holds them all.
    const std::size_t shares = total > sequenceCount ? 1 : total;
    const std::size_t begin = perRank * static_cast<std::size_t>(rank);
    // With 10 sequences, 2 workers and 3 ranks there are 6 shares, and rank 1 takes shares 2 and
    // 3. With 5 sequences there is one share: rank 1 gets begin 2 and last 1, hence an empty part.
    const std::size_t last = std::min(begin + perRank, shares);
    Part part;
    if (begin >= last) return part;
    part.first = shareOf(sequenceCount, shares, begin).first;
    part.end = shareOf(sequenceCount, shares, last - 1).end;
    for (std::size_t s = begin; s < last; ++s) {
        const SequenceShare share = shareOf(sequenceCount, shares, s);
        part.shares.push_back({share.first - part.first, share.end - part.first});
    }
    return part;
}

TrainingSize keepOwnSequences(DataSet& data, std::int32_t workers, std::vector<SequenceShare>& shares) {
    TrainingSize size;
    // Counted before the cut, while `data` still holds the whole set.
    size.sequences = data.size();
    for (const Sequence& sequence : data) size.tokens += sequence.size();
    shares.clear();
    if (count() == 1) return size;
    Part part = partOf(data.size(), workers, rank(), count());
    DataSet kept(std::make_move_iterator(data.begin() + static_cast<std::ptrdiff_t>(part.first)),
                 std::make_move_iterator(data.begin() + static_cast<std::ptrdiff_t>(part.end)));
    data = std::move(kept);
    // Must be read before the next line moves the shares away.
    holds = !part.shares.empty();
    shares = std::move(part.shares);
    return size;
}

}  // namespace mirel::trainer::ranks
