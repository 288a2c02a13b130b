// The training run's steps from reading the data (Step 2) through building
// the model (Step 3: dictionary, feature extraction, pruning, caches,
// training), shared by Mirel_fit and the library's train().
#pragma once

#include "core/crf_model.h"
#include "core/feature_template.h"
#include "core/line_reader.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::trainer {

// The run reads its data files as column files expanded by `featureTemplate`.
// "B<id>:" templates are bigram state templates: their predicates get the
// bigram state features -j 1 gives to predicates starting with "B".
void useTemplate(Options& options, FeatureTemplate featureTemplate);

// A run's sequences: those it trains on and those it evaluates on after each
// cycle (-t).
struct RunData {
    DataSet train;
    DataSet test;
};

// Step 2: reads the training examples and, with `test`, the test examples
// (`options.testFileGiven` set), whose labels the model lacks stay out of
// the model; prints the step's lines. Ends the run when there is no
// training sequence.
void readRunData(const LineSource& train, const LineSource* test, Options& options, RunData& data);

// Step 3: builds and trains `model` on `data`, which it refers to while it lives.
void trainModel(CrfModel& model, Options& options, RunData& data);

// Wires the model to the run's options and data sets (`testData` is null
// without a test file) and runs the numbered sub-steps, printing their
// progress lines. The data sets' predicate lists are consumed by the caches.
void buildAndTrain(CrfModel& model, Options& options, DataSet& trainData, DataSet* testData);

}  // namespace mirel::trainer
