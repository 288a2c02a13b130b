// The split across ranks, checked in one process: R pools, one per rank,
// each with the shares partOf gives it, summing in a chain from rank 0 to
// rank R-1 give the bits of one pool with the workers one machine would
// create for -x R*W, whatever the sizes.
#include "trainer/ranks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/trainer/engine_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::makeRandomModel;
using testing::RandomModelShape;
using testing::sameBits;

struct SplitCase {
    std::size_t sequences;
    std::int32_t workers;
    int ranks;
};

TEST(RankChain, RanksSummedInChainGiveTheBitsOfOneMachine) {
    const SplitCase cases[] = {
        {12, 1, 1}, {12, 2, 2}, {13, 1, 3}, {14, 2, 3}, {23, 2, 4}, {9, 1, 4},
        // More workers than sequences: one share, which rank 0 holds.
        {3, 2, 2}, {5, 2, 4},
    };
    for (const SplitCase& row : cases) {
        SCOPED_TRACE("sequences " + std::to_string(row.sequences) + ", W " + std::to_string(row.workers) +
                     ", R " + std::to_string(row.ranks));
        RandomModelShape shape;
        shape.sequences = static_cast<std::int32_t>(row.sequences);
        shape.predicates = 12;
        auto model = makeRandomModel(static_cast<std::uint32_t>(row.sequences * 7 + row.ranks), shape);
        const double* weights = model->generator.weights.data();
        const std::size_t entries = static_cast<std::size_t>(model->generator.featureCount());
        // A penalty's terms, with zeros of both signs.
        std::vector<double> penalty(entries);
        for (std::size_t l = 0; l < entries; ++l) penalty[l] = l % 3 == 0 ? -0.0 : -weights[l] / 3.0;
        const double penaltyLogli = -0.25;

        // One machine: -x R*W, with LbfgsTrainer's rule for more workers than sequences.
        std::int32_t total = row.workers * row.ranks;
        if (static_cast<std::size_t>(total) > row.sequences) total = 1;
        WorkerPool machine;
        machine.create(model->generator, total);
        std::vector<double> expected = penalty;
        double expectedLogli = penaltyLogli;
        machine.run(weights, expected.data(), expectedLogli);

        // The chain: the running sum goes from rank to rank, in chunks
        // smaller than the gradient, each rank adding its shares.
        std::vector<double> running = penalty;
        double runningLogli = penaltyLogli;
        std::size_t covered = 0;
        for (int r = 0; r < row.ranks; ++r) {
            const ranks::Part part = ranks::partOf(row.sequences, row.workers, r, row.ranks);
            if (part.shares.empty()) continue;
            EXPECT_EQ(part.first, covered) << "rank " << r;
            covered = part.end;
            std::vector<SequenceShare> shares;
            for (const SequenceShare& share : part.shares) {
                shares.push_back({share.first + part.first, share.end + part.first});
            }
            WorkerPool rank;
            rank.create(model->generator, 0, shares);
            rank.start(weights);
            rank.finishSums();
            for (std::size_t first = 0; first < entries; first += 5) {
                addSharesInOrder(rank.sums(), running.data(), first, std::min(entries, first + 5));
            }
            rank.addLoglis(runningLogli);
        }
        EXPECT_EQ(covered, row.sequences);
        EXPECT_TRUE(sameBits(runningLogli, expectedLogli));
        EXPECT_TRUE(sameBits(running, expected));
    }
}

}  // namespace
}  // namespace mirel::trainer
