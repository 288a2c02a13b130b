// The training loop: cycles of one objective evaluation and one call of the
// L-BFGS minimiser (OWL-QN with --l1), until the log-likelihood stops
// changing, the minimiser converges or fails, or the cycle limit is reached.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "core/console.h"
#include "core/clock.h"
#include "core/evaluation.h"
#include "core/interrupt.h"
#include "core/program_exit.h"
#include "core/progress.h"
#include "core/viterbi_decoder.h"
#include "optimizer/lbfgs.h"
#include "optimizer/owlqn.h"
#include "trainer/checkpoint.h"
#include "trainer/lbfgs_trainer.h"
#include "trainer/minimiser_state_words.h"
#include "trainer/ranks.h"
#include "trainer/training_fingerprint.h"
#include "trainer/training_report.h"

namespace mirel::trainer {

namespace {

// Hands the heap's free pages back to the system, so that what the earlier
// steps freed (lookup tables, the slot table's working arrays) does not stay
// resident while training.
void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The minimiser's work area is zero-filled when it is allocated; one larger
// than the machine's memory would have the process killed while filling it
// instead of failing cleanly, so it is refused beforehand.
void checkWorkArea(std::size_t doubles, std::int32_t memory, const char* minimiser) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return;
    const double available = static_cast<double>(pages) * static_cast<double>(pageSize);
    const double needed = static_cast<double>(doubles) * sizeof(double);
    if (needed < available) return;
    char message[256];
    std::snprintf(message, sizeof message,
                  "\nOut of memory: %s with -m %d needs %.0f MB for its corrections, more than this "
                  "machine has.\n",
                  minimiser, memory, needed / (1024.0 * 1024.0));
    throw ProgramExit(1, message);
}

// While it lives, the model's decoder takes its state potentials from the
// pool's slot table, which the caller fills at the weights of each decode;
// it is handed back the feature records however training ends.
class TableDecoding {
public:
    TableDecoding(CrfModel& model, WorkerPool& workers) : model_(model) {
        if (!model_.decoder) model_.decoder = std::make_unique<ViterbiDecoder>();
        const SlotTable& table = workers.table();
        model_.decoder->takeStatePotentialsFrom(
            [&table](const Observation& observation, double* potentials) {
                table.statePotentials(observation, potentials);
            });
    }
    TableDecoding(const TableDecoding&) = delete;
    TableDecoding& operator=(const TableDecoding&) = delete;
    ~TableDecoding() {
        if (model_.decoder) model_.decoder->takeStatePotentialsFrom(nullptr);
    }

private:
    CrfModel& model_;
};

progress::DataSize dataSize(const FeatureGenerator& generator, std::int32_t weights,
                            const std::optional<ranks::TrainingSize>& whole) {
    progress::DataSize size;
    if (whole) {
        size.sequences = whole->sequences;
        size.tokens = whole->tokens;
    } else {
        size.sequences = generator.trainData->size();
        for (const Sequence& sequence : *generator.trainData) size.tokens += sequence.size();
    }
    size.labels = generator.options->labelCount;
    size.features = weights;
    return size;
}

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

std::string withValue(const char* text, double value) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s%g", text, value);
    return buffer;
}

}  // namespace

void LbfgsTrainer::train(CrfModel& model) {
    model_ = &model;
    FeatureGenerator& generator = model.featureGenerator();
    const Options& options = *generator.options;

    bindObjective(generator);
    const std::int32_t N = weightCount_;
    const std::int32_t M = options.lbfgsMemory;
    // With --l1, OWL-QN takes the place of L-BFGS and keeps its own arrays:
    // 2M vectors of corrections and four of the line search's start.
    std::optional<optimizer::Owlqn> owlqn;
    if (options.l1Given) {
        const std::size_t n = static_cast<std::size_t>(N);
        const std::size_t pairs = M > 0 ? static_cast<std::size_t>(M) : 0;
        checkWorkArea((2 * pairs + 4) * n + pairs, M, "OWL-QN");
        owlqn.emplace(N, optimizer::OwlqnSettings{M, options.l1Weight, options.lbfgsEps});
    } else {
        diagonal_.assign(static_cast<std::size_t>(N), 0.0);
        checkWorkArea(optimizer::workSize(N, M), M, "L-BFGS");
        work_.assign(optimizer::workSize(N, M), 0.0);
    }
    createWorkers(options.threadCount);
    returnFreedMemory();

    double F = 0.0;
    const double stepTolerance = 1e-16;
    std::int32_t cycles = 0;
    // -u sets both print levels; the lowest values are held off the integer limit.
    const std::int32_t level = std::max(options.debugLevel, std::numeric_limits<std::int32_t>::min() + 2);
    printControl_ = {level - 2, level - 1};
    int IFLAG = 0;
    const int diagonalSupplied = 0;
    if (initialWeights_.empty()) {
        for (std::int32_t i = 0; i < N; ++i) weights_[i] = options.initialLambda;
    } else {
        std::copy(initialWeights_.begin(), initialWeights_.end(), weights_);
        initialWeights_ = {};
    }
    optimizer::Lbfgs minimiser;
    // The minimiser's reports (-u 2 and above) go where the other lines go.
    minimiser.setOutput([](std::string_view text) { console() << text; });
    const bool checkpointing = !options.checkpointFile.empty();
    Checkpoint checkpoint;
    checkpoint.fingerprint =
        checkpointing || !options.resumeFile.empty() ? trainingFingerprint(generator, workers_.size()) : 0;
    checkpoint.M = M;
    checkpoint.minimiser = owlqn ? kOwlqnMinimiser : kLbfgsMinimiser;
    if (!options.resumeFile.empty()) {
        resume(options.resumeFile, checkpoint, minimiser, owlqn);
        cycles = static_cast<std::int32_t>(checkpoint.cycles);
        IFLAG = static_cast<int>(checkpoint.IFLAG);
        F = checkpoint.F;
        console() << "\nResumed from checkpoint " << options.resumeFile << " after cycle " << cycles
                  << std::endl;
    }

    // Every rank got here: the evaluations may begin.
    ranks::ready();

    // The test data are decoded with the workers' slot table, which holds
    // every weighted state feature contiguously, rather than through the
    // feature records.
    const TableDecoding tableDecoding(model, workers_);
    TrainingReport report(model);
    report.restoreBestScore(checkpoint.bestScore);

    progress::Training progressLines(dataSize(generator, N, trainingSize_), options.maxIterations);
    // The first SIGINT or SIGTERM ends the training after its cycle (and,
    // in Mirel_fit, lets the outputs be written: core/interrupt.h).
    const InterruptDeferral deferral;
    const std::int64_t trainingStart = wallSeconds();
    // A resumed run that has its cycles already runs none.
    const bool finished = !options.resumeFile.empty() && cycles >= options.maxIterations;
    if (finished) {
        progressLines.stop("the checkpoint has its " + std::to_string(options.maxIterations) + " cycles (-i) already");
    }
    while (!finished) {
        const std::int64_t cycleStart = wallSeconds();
        const auto cycleClock = std::chrono::steady_clock::now();
        // F holds the negated value of the previous evaluation.
        const double old = -F;
        const std::uint32_t t0 = tickCount();
        F = evaluateObjective(weights_, gradient_.data(), cycles + 1);
        const std::uint32_t t1 = tickCount();

        const double change = old != 0 ? std::fabs(F - old) / std::fabs(old) : std::fabs(F - old);
        console() << "(new_logliklihood - old)/old = " << change << std::endl;
        console() << "compute_logli_gradient: " << static_cast<std::uint32_t>(t1 - t0) << " ms   ";
        if (!std::isfinite(F)) {
            // Nothing useful can follow: the minimiser would only move to
            // undefined points, and a model of them must not be written.
            console() << std::endl;
            progressLines.stop("the log-likelihood is not a finite number");
            throw ProgramExit(1,
                              "\nThe log-likelihood is not a finite number; training stops and no model is "
                              "written.\nScaling (-c 1), a smaller initial weight (-l) or a smaller edge "
                              "weight (-a) avoids overflow.\n");
        }
        if (options.stopEps > change) {
            console() << std::endl << "training stops because the difference of log-likelihood between " << std::endl;
            console() << "new: " << F << " old:" << old << std::endl;
            console() << "two consecutive iterations is below the given threshold (" << options.stopEps << ")"
                      << std::endl;
            progressLines.stop(withValue("the relative change of the log-likelihood is below -p ", options.stopEps));
            break;
        }

        const double logli = F;
        // The minimiser minimises: hand it the negated objective and gradient.
        F = -F;
        for (std::int32_t i = 0; i < N; ++i) gradient_[static_cast<std::size_t>(i)] = -gradient_[static_cast<std::size_t>(i)];
        const std::uint32_t u0 = tickCount();
        optimizer::OwlqnStatus status = optimizer::OwlqnStatus::evaluate;
        if (owlqn) {
            status = owlqn->iterate(weights_, F, gradient_.data());
            IFLAG = status == optimizer::OwlqnStatus::evaluate ? 1 : (status == optimizer::OwlqnStatus::converged ? 0 : -1);
        } else {
            minimiser.LBFGS(N, M, weights_, F, gradient_.data(), diagonalSupplied, diagonal_.data(),
                            printControl_.data(), options.lbfgsEps, stepTolerance, work_.data(), IFLAG);
        }
        const std::uint32_t u1 = tickCount();
        console() << "\tLBFGS function: " << static_cast<std::uint32_t>(u1 - u0) << " ms" << std::endl;
        if (IFLAG < 0) {
            console() << (owlqn ? optimizer::describe(status) : "LBFGS routine encounters an error") << std::endl;
            if (owlqn ? status == optimizer::OwlqnStatus::improperInput : IFLAG == optimizer::lbfgs_flag::improperInput) {
                // Nothing was minimised: the weights are still the initial ones.
                throw ProgramExit(1, std::string("\n") + (owlqn ? "OWL-QN" : "L-BFGS") +
                                         " refused its input: it needs at least one feature and -m of at least 1 (-m " +
                                         std::to_string(M) + ", " + std::to_string(N) +
                                         " features); no model is written.\n");
            }
            progressLines.stop(owlqn ? std::string("the minimiser failed (") + optimizer::describe(status) + ")"
                                     : "the minimiser failed (L-BFGS error " + std::to_string(IFLAG) + ")");
            break;
        }
        if (owlqn && IFLAG == 0) {
            console() << "training stops because " << optimizer::describe(status) << " (" << options.lbfgsEps << ")"
                      << std::endl;
        }
        ++cycles;
        console() << "Iteration elapsed: " << (wallSeconds() - cycleStart) << " seconds\n";

        if (options.testFileGiven) {
            // Filled at the weights the minimiser just chose, which the next
            // evaluation takes unchanged: it uses this fill.
            workers_.fillTable(weights_);
            model.decodeTestData();
            console() << std::endl;
            evaluatePredictions(*generator.testData, *generator.options);
            generator.weightsToFeatures();
        }
        const std::optional<double> counted = report.afterCycle({cycles, cycles, -F, gradient_.data(), weights_, N});
        const int interrupt = ranks::agreedInterrupt(deferredInterrupt());
        if (checkpointing && IFLAG == optimizer::lbfgs_flag::evaluate &&
            (cycles % options.checkpointEvery == 0 || cycles >= options.maxIterations ||
             interrupt != 0)) {
            checkpoint.cycles = cycles;
            checkpoint.IFLAG = IFLAG;
            checkpoint.F = F;
            checkpoint.bestScore = report.bestScore();
            saveCheckpoint(options.checkpointFile, checkpoint, minimiser, owlqn);
        }
        if (interrupt != 0) {
            console() << "\nTraining interrupted by " << signalName(interrupt) << " after cycle " << cycles
                      << std::endl;
        }
        // The cycle's block is complete: it shows now even when piped.
        console() << std::flush;
        // Counted only for a reader of the cycle's line: a progress line or a library run's sink.
        ConsoleSink* const sink = consoleSink();
        const bool shown = sink != nullptr || progress::enabled();
        double accuracy = -1.0;
        if (options.testFileGiven && shown) accuracy = counted ? *counted : tokenAccuracy(*generator.testData);
        progressLines.cycle({cycles, logli, change, static_cast<std::uint32_t>(t1 - t0) / 1000.0, accuracy});
        // A library run's sink sees the cycle and may end the training after it.
        if (sink && !sink->cycle({cycles, logli, change, std::chrono::duration<double>(std::chrono::steady_clock::now() - cycleClock).count(), accuracy})) {
            progressLines.stop("the caller");
            break;
        }
        if (interrupt != 0) {
            progressLines.stop(std::string("a signal (") + signalName(interrupt) + ")");
            break;
        }
        if (IFLAG == 0) {
            progressLines.stop(withValue("the minimiser converged (-e ", options.lbfgsEps) + ")");
        } else if (cycles >= options.maxIterations) {
            progressLines.stop("the cycle limit (-i " + std::to_string(options.maxIterations) + ")");
        }
        if (IFLAG == 0 || cycles >= options.maxIterations) break;
    }
    console() << "\nThe training process elapsed: " << (wallSeconds() - trainingStart) << " seconds\n\n";
}

}  // namespace mirel::trainer
