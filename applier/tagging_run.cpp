#include "applier/tagging_run.h"

#include <optional>
#include <string>

#include "applier/model_application.h"
#include "applier/prediction_writer.h"
#include "applier/probability_lines.h"
#include "applier/tagging_constraints.h"
#include "core/chunk_evaluation.h"
#include "core/console.h"
#include "core/debug_copy.h"
#include "core/evaluation.h"
#include "core/pending_outputs.h"
#include "core/progress.h"

namespace mirel::applier {

namespace {

// A sequence at a time, none of the file held: each labelled sequence is
// counted, scored for the chunk table, written (the probability options
// write it while tagging) and copied to the debug copy with its lines. The
// scheme's constraints do not depend on the data.
void labelBySequence(CrfModel& model, Options& options, const RunFiles& files, const TestInput& input) {
    consolePrintf("\nStep 4. Applying the trained model on test data...\n");
    const TaggingConstraints constraints = makeConstraints(options, DataSet(), input.modelLabels);
    // The outputs are opened in the order the held run opens them, which
    // orders the messages of those that fail.
    PendingOutputs outputs;
    OutputFile* predictions = nullptr;
    std::optional<ProbabilityLines> probabilityLines;
    if (probabilityLinesAsked(options)) {
        predictions = &outputs.open(files.output(kPredictionFile));
        probabilityLines.emplace(options, *predictions, nullptr);
    }
    OutputFile* debugCopy = options.debugFileGiven ? &outputs.open(files.output(kDebugFile)) : nullptr;
    if (!predictions) predictions = &outputs.open(files.output(kPredictionFile));
    std::string lines;  // of the file since the last sequence copied, for the debug copy
    PredictionCounts counts(options.labelDictionary.count());
    std::optional<ChunkEvaluation> chunks;
    if (options.chunkScores) chunks.emplace();
    {
        const progress::Step step("labelling the test data");
        const auto labelled = [&](const Sequence& sequence) {
            counts.add(sequence);
            if (chunks) chunks->add(sequence, options);
            if (!probabilityLines) writeSequencePredictions(sequence, options.labelDictionary, *predictions);
            if (debugCopy) {
                writeDebugSequence(lines, sequence, *debugCopy);
                lines.clear();
            }
        };
        applyBySequence(model, options, options.testFile, input.sequences, constraints,
                        probabilityLines ? &*probabilityLines : nullptr, labelled, debugCopy ? &lines : nullptr);
    }
    consolePrintf("\nStep 5. Conducting the evaluation...\n");
    // The lines after the last sequence.
    if (debugCopy) writeDebugCopy(lines, DataSet(), *debugCopy);
    counts.print(options);
    if (chunks) chunks->report(options);
    consolePrintf("Step 6. Writing the prediction result to file '%s'...\n", options.predictionFile.c_str());
    outputs.commit();
    counts.refuseUnlabelledPositions();
}

}  // namespace

void labelTestData(CrfModel& model, Options& options, const RunFiles& files, TestInput& input) {
    if (input.bySequence) {
        labelBySequence(model, options, files, input);
        return;
    }
    DataSet& testData = input.data;
    const bool columnFile = options.featureTemplate.has_value();
    const std::string* columnLines = columnFile ? &input.lines : nullptr;

    consolePrintf("\nStep 4. Applying the trained model on test data...\n");
    const TaggingConstraints constraints = makeConstraints(options, testData, input.modelLabels);
    // The debug copy and the prediction file are put in place together once
    // both are written completely. The probability options write the
    // prediction file while tagging, from each sequence's potentials.
    PendingOutputs outputs;
    std::optional<ProbabilityLines> probabilityLines;
    if (probabilityLinesAsked(options)) {
        probabilityLines.emplace(options, outputs.open(files.output(kPredictionFile)), columnLines);
    }
    {
        const progress::Step step("labelling the test data");
        apply(model, options, testData, constraints, probabilityLines ? &*probabilityLines : nullptr, true);
    }

    consolePrintf("\nStep 5. Conducting the evaluation...\n");
    if (options.debugFileGiven) writeDebugCopy(input.lines, testData, outputs.open(files.output(kDebugFile)), columnFile);
    evaluatePredictions(testData, *model.generator.options);
    if (options.chunkScores) ChunkEvaluation().report(testData, *model.generator.options);

    consolePrintf("Step 6. Writing the prediction result to file '%s'...\n", options.predictionFile.c_str());
    if (!probabilityLines) writePredictions(model, outputs.open(files.output(kPredictionFile)), columnLines);
    outputs.commit();
    refuseUnlabelledPositions(testData);
}

}  // namespace mirel::applier
