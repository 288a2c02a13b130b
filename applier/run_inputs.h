// Steps 2 and 3 of a Mirel_tag run: the model, then the test data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/crf_model.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::applier {

// The test data as the later steps take them.
struct TestInput {
    // The test set; when labelled a sequence at a time, at most the one
    // observation that decided which labels the model keeps.
    DataSet data;
    // The test file's lines, kept when a debug copy or a column file's
    // prediction file is made from them.
    std::string lines;
    std::int32_t modelLabels = 0;
    // The file is labelled a sequence at a time (applyBySequence): it is
    // beyond the size held, and the run asks for nothing that needs all of it.
    bool bySequence = false;
    // When labelled a sequence at a time: the sequences of the file.
    std::size_t sequences = 0;
};

// Steps 2 and 3: reads the model and the test data. When the model file
// allows it, the test file is read between the model's label lines and its
// feature lines, so that only the features its predicates use are kept;
// what the test read prints, and any failure of it, wait for step 3, as the
// model's own refusals still come first.
TestInput readModelAndTestData(CrfModel& model, Options& options);

}  // namespace mirel::applier
