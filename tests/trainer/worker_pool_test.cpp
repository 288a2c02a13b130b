#include "trainer/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/program_exit.h"
#include "tests/trainer/engine_fixtures.h"
#include "tests/trainer/reference_engine.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIREL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MIREL_UNDER_SANITIZER 1
#endif
#endif

namespace mirel::trainer {
namespace {

using testing::closeTo;
using testing::EngineModel;
using testing::makeRandomModel;
using testing::RandomModelShape;
using testing::sameBits;

struct Sums {
    double logli = 0.0;
    std::vector<double> gradient;
};

// What the pool must produce for the given shares: each share summed by a
// workspace of its own, then the shares added in order.
Sums sumOverShares(const EngineModel& model, const std::vector<SequenceShare>& shares) {
    const std::int32_t features = model.generator.featureCount();
    Sums sums;
    sums.gradient.assign(static_cast<std::size_t>(features), 0.0);
    for (const SequenceShare& share : shares) {
        SequenceWorkspace workspace(model.options.labelCount, features);
        workspace.beginEvaluation(model.generator, model.generator.weights.data());
        double part = 0.0;
        for (std::size_t i = share.first; i < share.end; ++i) part += workspace.addSequence(model.data[i]);
        workspace.addGradientTo(sums.gradient.data());
        sums.logli += part;
    }
    return sums;
}

Sums runPool(WorkerPool& pool, const EngineModel& model) {
    Sums sums;
    sums.gradient.assign(static_cast<std::size_t>(model.generator.featureCount()), 0.0);
    pool.run(model.generator.weights.data(), sums.gradient.data(), sums.logli);
    return sums;
}

std::unique_ptr<EngineModel> modelWithSequences(std::int32_t sequences, std::uint32_t seed = 9) {
    RandomModelShape shape;
    shape.labels = 3;
    shape.sequences = sequences;
    shape.maxLength = 6;
    return makeRandomModel(seed, shape);
}

struct ShareCase {
    const char* name;
    std::size_t sequences;
    std::size_t workers;
    std::vector<SequenceShare> shares;
};

void PrintTo(const ShareCase& row, std::ostream* out) { *out << row.name; }

const std::vector<ShareCase> kShareCases = {
    {"SevenOverTwo", 7, 2, {{0, 3}, {3, 7}}},
    {"TenOverThree", 10, 3, {{0, 3}, {3, 6}, {6, 10}}},
    {"OneWorker", 5, 1, {{0, 5}}},
    {"Divisible", 8, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
    {"MoreWorkersThanSequences", 2, 5, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 2}}},
    {"NoSequences", 0, 3, {{0, 0}, {0, 0}, {0, 0}}},
    {"BeyondSixteenBits", 200001, 2, {{0, 100000}, {100000, 200001}}},
};

class Shares : public ::testing::TestWithParam<ShareCase> {};
class PoolShares : public ::testing::TestWithParam<ShareCase> {};

TEST_P(Shares, SplitIsContiguousWithRemainderLast) {
    const ShareCase& row = GetParam();
    for (std::size_t j = 0; j < row.workers; ++j) {
        EXPECT_EQ(shareOf(row.sequences, row.workers, j), row.shares[j]) << "worker " << j;
    }
}

// The pool's sums are the shares' sums added in creation order, to the bit.
TEST_P(PoolShares, PoolAddsSharesInCreationOrder) {
    const ShareCase& row = GetParam();
    auto model = modelWithSequences(static_cast<std::int32_t>(row.sequences));
    WorkerPool pool;
    pool.create(model->generator, static_cast<std::int32_t>(row.workers));
    const Sums expected = sumOverShares(*model, row.shares);
    const Sums actual = runPool(pool, *model);
    EXPECT_EQ(actual.logli, expected.logli);
    EXPECT_EQ(actual.gradient, expected.gradient);
}

INSTANTIATE_TEST_SUITE_P(Cases, Shares, ::testing::ValuesIn(kShareCases),
                         [](const auto& info) { return std::string(info.param.name); });
// The large split is run by ManySequences.
INSTANTIATE_TEST_SUITE_P(Cases, PoolShares,
                         ::testing::ValuesIn(kShareCases.begin(), kShareCases.end() - 1),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerPool, EmptyTrainingSetAddsNothing) {
    auto model = modelWithSequences(0);
    WorkerPool pool;
    pool.create(model->generator, 4);
    std::vector<double> gradient(static_cast<std::size_t>(model->generator.featureCount()), 0.5);
    double logli = -2.0;
    pool.run(model->generator.weights.data(), gradient.data(), logli);
    EXPECT_EQ(logli, -2.0);
    for (double value : gradient) EXPECT_EQ(value, 0.5);
}

TEST(WorkerPool, CountBelowOneCreatesOneWorker) {
    auto model = modelWithSequences(5);
    const Sums expected = sumOverShares(*model, {{0, 5}});
    for (std::int32_t count : {0, -3}) {
        WorkerPool pool;
        pool.create(model->generator, count);
        EXPECT_EQ(pool.size(), 1u) << "count " << count;
        const Sums actual = runPool(pool, *model);
        EXPECT_EQ(actual.logli, expected.logli);
        EXPECT_EQ(actual.gradient, expected.gradient);
    }
}

TEST(WorkerPool, RepeatedRunIsBitIdentical) {
    auto model = modelWithSequences(23);
    WorkerPool pool;
    pool.create(model->generator, 3);
    const Sums first = runPool(pool, *model);
    const Sums second = runPool(pool, *model);
    EXPECT_EQ(first.logli, second.logli);
    EXPECT_EQ(first.gradient, second.gradient);
}

// A run whose sums all turn NaN (potentials that overflow), then runs on
// all sequences, on fewer (every worker's share moves) and on all again:
// each gives the sums of its shares, to the bit, whatever the runs before
// left in the workers.
TEST(WorkerPool, RunsAfterUndefinedSumsOrOtherSharesAreExact) {
    // Many features, so that the shares touch different ones.
    RandomModelShape shape;
    shape.sequences = 40;
    shape.predicates = 400;
    auto model = makeRandomModel(12, shape);
    WorkerPool pool;
    pool.create(model->generator, 3);
    const std::vector<double> weights = model->generator.weights;
    std::fill(model->generator.weights.begin(), model->generator.weights.end(), 1000.0);
    EXPECT_FALSE(std::isfinite(runPool(pool, *model).logli));

    model->generator.weights = weights;
    const auto expectShares = [&](const std::vector<SequenceShare>& shares) {
        const Sums expected = sumOverShares(*model, shares);
        const Sums actual = runPool(pool, *model);
        EXPECT_EQ(actual.logli, expected.logli);
        EXPECT_EQ(actual.gradient, expected.gradient);
    };
    expectShares({{0, 13}, {13, 26}, {26, 40}});
    const DataSet all = model->data;
    model->data.resize(30);
    expectShares({{0, 10}, {10, 20}, {20, 30}});
    model->data = all;
    expectShares({{0, 13}, {13, 26}, {26, 40}});
}

// Different thread counts split the sums differently; they agree to rounding.
TEST(WorkerPool, ThreadCountsAgree) {
    auto model = modelWithSequences(40);
    WorkerPool single;
    single.create(model->generator, 1);
    const Sums reference = runPool(single, *model);
    for (std::int32_t threads = 2; threads <= 8; ++threads) {
        WorkerPool pool;
        pool.create(model->generator, threads);
        const Sums sums = runPool(pool, *model);
        EXPECT_TRUE(closeTo(sums.logli, reference.logli, 1e-12)) << threads << " threads";
        for (std::size_t l = 0; l < sums.gradient.size(); ++l) {
            EXPECT_TRUE(closeTo(sums.gradient[l], reference.gradient[l], 1e-12))
                << threads << " threads, feature " << l;
        }
    }
}

TEST(WorkerPool, ManySequences) {
    RandomModelShape shape;
    shape.labels = 2;
    shape.sequences = 70000;
    shape.minLength = shape.maxLength = 1;
    auto model = makeRandomModel(4, shape);
    WorkerPool pool;
    pool.create(model->generator, 3);
    const Sums sums = runPool(pool, *model);
    const Sums expected = sumOverShares(*model, {{0, 23333}, {23333, 46666}, {46666, 70000}});
    EXPECT_EQ(sums.logli, expected.logli);
    EXPECT_EQ(sums.gradient, expected.gradient);
    EXPECT_LT(sums.logli, -70000 * 0.1);
}

// The run's workers fill the table between them at the weights of every
// run: a worker that read a part before it was filled would sum with the
// weights of the run before.
TEST(WorkerPool, WorkersFillTheTableAtEachRunsWeights) {
    RandomModelShape shape;
    shape.labels = 4;
    shape.sequences = 40;
    shape.minLength = 20;
    shape.maxLength = 30;
    shape.predicates = 30000;  // 120,000 features
    auto model = makeRandomModel(5, shape);
    std::vector<SequenceShare> shares;
    for (std::size_t j = 0; j < 4; ++j) shares.push_back(shareOf(40, 4, j));
    WorkerPool pool;
    pool.create(model->generator, 4);
    std::mt19937 random(8);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    for (int run = 0; run < 3; ++run) {
        for (double& value : model->generator.weights) value = weight(random);
        const Sums expected = sumOverShares(*model, shares);
        const Sums actual = runPool(pool, *model);
        ASSERT_TRUE(sameBits(actual.logli, expected.logli)) << "run " << run;
        ASSERT_TRUE(sameBits(actual.gradient, expected.gradient)) << "run " << run;
    }
}

// Delays and failures injected per worker force the interleavings that
// matter: helpers running passes ahead of a share's worker, a worker waiting
// for passes a helper is still writing, a helper failing, a worker failing.
// The owner of the last share waits, before its first sequence, until a
// helper has taken one of its sequences, so that helping surely happens. A
// run with a failure throws it to the caller and leaves no thread waiting;
// every other run, and every run after a failure, keeps the bits of each
// share summed alone.
TEST(WorkerPool, InjectedDelaysAndFailuresKeepBitsAndReachTheCaller) {
    RandomModelShape shape;
    shape.sequences = 4 * 12;
    shape.minLength = 5;
    shape.maxLength = 15;
    shape.predicates = 40;
    auto model = makeRandomModel(21, shape);
    std::vector<SequenceShare> shares;
    for (std::size_t j = 0; j < 4; ++j) shares.push_back(shareOf(4 * 12, 4, j));
    const Sums expected = sumOverShares(*model, shares);
    const auto ownerOf = [&](std::size_t sequence) { return sequence / 12; };

    struct Row {
        const char* name;
        std::chrono::microseconds ownerDelay;   // before each sequence of the last share's worker
        std::chrono::microseconds helperDelay;  // before each pass run for another share
        bool helperFails;
        bool workerFails;  // worker 1, at its third sequence
    };
    using std::chrono::microseconds;
    const Row rows[] = {
        {"helpers ahead of a slow worker", microseconds(2000), microseconds(0), false, false},
        {"worker waits for slow helpers", microseconds(0), microseconds(3000), false, false},
        {"a helper fails", microseconds(0), microseconds(0), true, false},
        {"a worker fails", microseconds(0), microseconds(0), false, true},
    };
    WorkerPool pool;
    pool.create(model->generator, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> helped{false};
        pool.setHook([&](std::size_t worker, std::size_t sequence) {
            if (ownerOf(sequence) != worker) {
                helped = true;
                std::this_thread::sleep_for(row.helperDelay);
                if (row.helperFails) throw std::runtime_error("helper failed");
                return;
            }
            if (row.workerFails && worker == 1 && sequence == shares[1].first + 2) {
                throw std::runtime_error("worker failed");
            }
            if (worker != 3) return;
            if (sequence == shares[3].first) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!helped && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            }
            std::this_thread::sleep_for(row.ownerDelay);
        });
        if (row.helperFails || row.workerFails) {
            EXPECT_THROW(
                {
                    try {
                        runPool(pool, *model);
                    } catch (const std::runtime_error& error) {
                        EXPECT_STREQ(error.what(), row.helperFails ? "helper failed" : "worker failed");
                        throw;
                    }
                },
                std::runtime_error);
        } else {
            const Sums actual = runPool(pool, *model);
            EXPECT_TRUE(sameBits(actual.logli, expected.logli));
            EXPECT_TRUE(sameBits(actual.gradient, expected.gradient));
            EXPECT_GT(pool.helpedSequences(), 0u);
        }
        pool.setHook({});
        const Sums after = runPool(pool, *model);
        EXPECT_TRUE(sameBits(after.logli, expected.logli));
        EXPECT_TRUE(sameBits(after.gradient, expected.gradient));
    }
}

// A caller that leaves between start and finish (an exception in between)
// destroys the pool while its workers run: the run ends, nobody waits.
TEST(WorkerPool, PoolDestroyedBetweenStartAndFinishEndsItsRun) {
    auto model = modelWithSequences(30);
    for (const bool slowWorker : {false, true}) {
        WorkerPool pool;
        pool.create(model->generator, 3);
        if (slowWorker) {
            pool.setHook([](std::size_t worker, std::size_t) {
                if (worker == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        }
        pool.start(model->generator.weights.data());
    }
}

// The example training file through the model-building steps, with the
// options of each row: the pool's sums equal the plain recursion's to the
// bit, for one worker and for several.
TEST(WorkerPool, MatchesPlainRecursionOnExampleData) {
    struct Row {
        const char* name;
        std::int32_t rareThreshold;  // -r and -f
        bool bigramState;            // -j
        bool bigramEdge;             // -b
        std::int32_t scaling;        // -c
    };
    const Row rows[] = {
        {"defaults", 1, false, true, 1},
        {"-r 0 -f 0", 0, false, true, 1},
        {"-j 1 -r 0 -f 0", 0, true, true, 1},
        {"-b 0", 1, false, false, 1},
        {"-c 0", 1, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Options options;
        options.rareContextThreshold = options.rareFeatureThreshold = row.rareThreshold;
        options.bigramState = row.bigramState;
        options.bigramEdge = row.bigramEdge;
        options.scaling = row.scaling;
        DataSet data;
        CrfModel model;
        testing::buildExampleModel(model, options, data, nullptr, 300);
        FeatureGenerator& generator = model.generator;
        generator.allocateWeights();
        std::mt19937 random(3);
        std::uniform_real_distribution<double> weight(-0.5, 0.5);
        for (double& value : generator.weights) value = weight(random);

        for (std::int32_t workers : {1, 3}) {
            WorkerPool pool;
            pool.create(generator, workers);
            std::vector<double> gradient(static_cast<std::size_t>(generator.featureCount()), 0.0);
            double logli = 0.0;
            pool.run(generator.weights.data(), gradient.data(), logli);
            const auto reference = testing::referencePoolSums(generator, generator.weights.data(),
                                                             static_cast<std::size_t>(workers));
            EXPECT_TRUE(testing::sameBits(logli, reference.logli)) << workers << " workers";
            EXPECT_TRUE(testing::sameBits(gradient, reference.gradient)) << workers << " workers";
        }
    }
}

#ifndef MIREL_UNDER_SANITIZER
std::size_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    }
    return 0;
}

// With room for one thread stack but not two, the first worker starts and
// the second cannot: the run ends with status 1 and a message, and the
// started thread is joined (a joinable thread left behind would abort).
TEST(WorkerPoolDeathTest, ThreadThatCannotStartEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto model = modelWithSequences(12);
    EXPECT_EXIT(
        {
            int status = 0;
            {
                WorkerPool pool;
                pool.create(model->generator, 3);
                std::vector<double> gradient(static_cast<std::size_t>(model->generator.featureCount()));
                double logli = 0.0;
                rlimit limit{};
                limit.rlim_cur = addressSpaceBytes() + 9 * 1024 * 1024;
                limit.rlim_max = RLIM_INFINITY;
                setrlimit(RLIMIT_AS, &limit);
                try {
                    pool.run(model->generator.weights.data(), gradient.data(), logli);
                } catch (const ProgramExit& exit) {
                    std::fprintf(stderr, "%s", exit.what());
                    status = exit.exitStatus();
                }
            }
            std::exit(status);
        },
        ::testing::ExitedWithCode(1), "\nCan not start a worker thread: .+\n");
}
#endif

}  // namespace
}  // namespace mirel::trainer
