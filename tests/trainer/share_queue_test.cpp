#include "trainer/share_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/trainer/engine_fixtures.h"
#include "tests/trainer/reference_engine.h"
#include "tests/trainer/workspace_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::makeRandomModel;
using testing::RandomModelShape;
using testing::sameBits;

// One thread in both roles: a helper runs passes ahead of the share's worker
// as far as the buffers allow, the worker takes them in order and adds the
// same bits as a workspace alone; a closed share offers nothing, and a
// reset share starts afresh.
TEST(ShareQueue, HelpersRunPassesAheadOfTheWorkerWithinTheBuffers) {
    RandomModelShape shape;
    shape.sequences = 20;
    shape.maxLength = 8;
    auto model = makeRandomModel(31, shape);
    testing::SplitWorkspaces split(*model);
    SequenceWorkspace& alone = split.alone;
    SequenceWorkspace& helper = split.helper;
    SequenceWorkspace& worker = split.owner;
    double aloneLogli = 0.0;
    for (std::size_t i = 2; i < 18; ++i) aloneLogli += alone.addSequence(model->data[i]);

    // How much help comes before each take, and which sequences are the
    // worker's own.
    enum class Help { All, SecondHalf, One };
    struct Run {
        const char* name;
        Help help;
        bool (*own)(std::size_t i);
        std::size_t helped;
    };
    const Run runs[] = {
        {"helpers take all they can", Help::All, [](std::size_t) { return false; }, 16},
        {"help from sequence 10 on", Help::SecondHalf, [](std::size_t i) { return i < 10; }, 8},
        {"one help before each take", Help::One, [](std::size_t) { return false; }, 16},
    };
    ShareQueue queue(worker);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        worker.clearGradient();
        double workerLogli = 0.0;
        queue.reset(2, 18);
        EXPECT_TRUE(queue.busy());
        EXPECT_EQ(queue.available(), ShareQueue::kAhead);
        std::size_t helped = 0;
        for (std::size_t i = 2; i < 18; ++i) {
            if (run.help == Help::All || (run.help == Help::SecondHalf && i >= 10)) {
                while (queue.help(helper, model->data)) ++helped;
                EXPECT_EQ(queue.available(), 0u);
            } else if (run.help == Help::One) {
                if (queue.help(helper, model->data)) ++helped;
            } else {
                EXPECT_GT(queue.available(), 0u);
            }
            SequencePasses* passed = queue.take(i);
            EXPECT_EQ(passed == nullptr, run.own(i)) << "sequence " << i;
            workerLogli += passed ? worker.addPassed(model->data[i], *passed) : worker.addSequence(model->data[i]);
        }
        queue.close();
        EXPECT_FALSE(queue.busy());
        EXPECT_FALSE(queue.help(helper, model->data));
        EXPECT_EQ(queue.helped(), helped);
        EXPECT_EQ(helped, run.helped);
        EXPECT_TRUE(sameBits(workerLogli, aloneLogli));
        EXPECT_TRUE(sameBits(worker.gradient(), alone.gradient()));
    }
}

}  // namespace
}  // namespace mirel::trainer
