/*
 * After each cycle, scores the decoded test data, saves the model when its score is a new best,
 * and rewrites the curve and plot files from the rows so far. It relies on the training loop
 * having decoded the test data and called weightsToFeatures at the cycle's weights beforehand.
 * Outputs that cannot be written end the run through ProgramExit.
 */
#include "trainer/training_report.h"

#include "core/console.h"

#include <cstdio>
#include <string>

#include "core/evaluation.h"
#include "core/output_file.h"
#include "core/program_exit.h"
#include "trainer/lbfgs_trainer.h"
#include "trainer/model_writer.h"
#include "trainer/training_plot.h"

namespace mirel::trainer {

namespace {

// Replaces the file at `path` by `text` (temporary file and rename).
void replaceFile(const std::string& path, const std::string& text, const char* what) {
    // The file is put in place only if finish succeeds.
    OutputFile file(path);
    file.write(text);
    if (!file.finish() || !file.place()) throw ProgramExit("Can not write " + std::string(what) + " file " + path + "\n", path);
}

}  // namespace

// The clock behind elapsedSeconds starts here, so a resumed run counts from its own start.
TrainingReport::TrainingReport(CrfModel& model)
    : model_(model),
      options_(*model.generator.options),
      curve_(options_.testFileGiven != 0, options_.chunkScores),
      start_(std::chrono::steady_clock::now()) {}

std::optional<double> TrainingReport::afterCycle(const CycleFigures& figures) {
    const bool heldOut = options_.testFileGiven != 0;
    const bool wantCurve = !options_.curveFile.empty() || !options_.plotFile.empty();
    if (!heldOut && !wantCurve) return std::nullopt;
    // Set only when token accuracy is counted below, to spare the caller a second count; with
    // chunk scores it stays empty.
    std::optional<double> counted;

    CurveRow row;
    if (heldOut) {
        const DataSet& test = *model_.generator.testData;
        if (options_.chunkScores) {
            const ChunkScores scores = chunks_.report(test, options_);
            row.accuracy = scores.accuracy();
            row.chunkPrecision = precisionOf(scores.overall);
            row.chunkRecall = recallOf(scores.overall);
            row.chunkF1 = f1Of(scores.overall);
        } else if (wantCurve || keepsBestModel()) {
            counted = tokenAccuracy(test);
            row.accuracy = counted;
        }
        // The argument of value_or is evaluated even when there is a chunk F1, so accuracy must be
        // set by now; both branches above see to that whenever a best model is kept.
        if (keepsBestModel()) keepBestModel(figures.cycle, row.chunkF1.value_or(*row.accuracy));
    }
    if (wantCurve) {
        row.cycle = figures.cycle;
        row.evaluations = figures.evaluations;
        row.logLikelihood = figures.logLikelihood;
        // The training loop passes the negated gradient, which has the same norm.
        row.gradientNorm = euclideanNorm(figures.count, figures.gradient);
        row.weightNorm = euclideanNorm(figures.count, figures.weights);
        row.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        curve_.add(row);
        // The whole file is replaced each cycle, so it is complete up to the latest cycle if
        // training stops early.
        if (!options_.curveFile.empty()) replaceFile(options_.curveFile, curve_.csv(), "curve");
        if (!options_.plotFile.empty()) replaceFile(options_.plotFile, trainingPlot(curve_), "plot");
    }
    return counted;
}

void TrainingReport::keepBestModel(std::int32_t cycle, double score) {
    // The first score is taken unless a resumed run restored one; a tie keeps the earlier model,
    // so 71.2 after 71.2 writes nothing.
    if (bestScore_ && score <= *bestScore_) return;
    bestScore_ = score;
    const char* scoredBy = options_.chunkScores ? "chunk F1" : "token accuracy";
    // With a text target the model is kept in memory, and no file is written.
    if (options_.bestModelText) {
        *options_.bestModelText = modelText(model_.generator);
        consolePrintf("Best model so far: cycle %d, %s %.2f\n", cycle, scoredBy, score);
        return;
    }
    const std::string& path = options_.bestModelFile;
    OutputFile file(path);
    writeModel(model_.generator, file);
    if (!file.finish() || !file.place()) throw ProgramExit("Can not write best model file " + path + "\n", path);
    consolePrintf("Best model so far: cycle %d, %s %.2f; written to %s\n", cycle, scoredBy, score, path.c_str());
}

}  // namespace mirel::trainer
