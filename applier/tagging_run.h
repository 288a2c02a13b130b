// Steps 4 to 6 of a Mirel_tag run: labelling the test data, the evaluation
// and the prediction file (with the debug copy).
#pragma once

#include "applier/run_inputs.h"
#include "core/crf_model.h"
#include "core/options.h"
#include "core/run_files.h"

namespace mirel::applier {

// Labels `input` with the loaded model, prints the evaluation and puts the
// run's outputs in place together. Throws ProgramExit when positions were
// left unlabelled (after the outputs are written).
void labelTestData(CrfModel& model, Options& options, const RunFiles& files, TestInput& input);

}  // namespace mirel::applier
