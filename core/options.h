// Every run parameter of either program, with its default, and the label
// and predicate dictionaries that both data files (and the model file) fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/feature_template.h"
#include "core/label_dictionary.h"
#include "core/predicate_dictionary.h"
#include "core/tagging_scheme.h"

namespace mirel {

struct Options {
    std::int32_t labelCount = 3;
    std::int32_t maxIterations = 60;
    double initialLambda = 0.0;
    double priorVariance = 100.0;
    double lbfgsEps = 0.0001;
    double stopEps = 0.001;
    std::int32_t lbfgsMemory = 7;
    std::int32_t scaling = 1;
    std::int32_t debugLevel = 1;
    std::string trainFile;
    std::string testFile;
    std::string dictFile = "dict.txt";
    std::string modelFile = "model.txt";
    std::string predictionFile = "pred.txt";
    std::string debugFile;
    std::int32_t debugFileGiven = 0;
    std::int32_t testFileGiven = 0;
    std::int32_t rareFeatureThreshold = 1;
    std::int32_t rareContextThreshold = 1;
    std::int32_t chunkFileGiven = 0;
    std::string chunkFile = "chunks.txt";
    std::int32_t penaltyMethod = 2;
    std::int32_t threadCount = 2;
    double edgeFeatureWeight = 1.0;
    LabelDictionary labelDictionary;
    PredicateDictionary predicateDictionary;
    bool bigramEdge = true;
    bool bigramState = false;
    // Long options; their defaults leave a run as it is without them.
    bool chunkScores = false;                 // --chunks: the chunk table after the token table
    std::optional<TaggingScheme> scheme;      // --scheme; inferred from the labels when not given
    std::string bestModelFile;                // --best-model (trainer)
    // A library run's best model on the test set: its text is kept here
    // instead of written to bestModelFile.
    std::string* bestModelText = nullptr;
    std::string curveFile;                    // --curve (trainer)
    std::string plotFile;                     // --plot (trainer)
    // --l1 C1: the objective loses C1·sum |lambda| and OWL-QN minimises it.
    bool l1Given = false;
    double l1Weight = 0.0;
    // --compact: the model file keeps only the features of non-zero weight.
    bool compactModel = false;
    // With a template (--template, or the one a model carries), every data
    // file of the run is a column file expanded by it.
    std::string templateFile;
    std::optional<FeatureTemplate> featureTemplate;
    // The tagger's probabilities (long options of Mirel_tag): the marginal of
    // each predicted label or of every label, the n best paths (0: none),
    // and a file of the labels allowed at each token.
    bool marginals = false;
    bool allMarginals = false;
    std::int32_t nbestCount = 0;
    std::string allowedFile;
    // Threads the tagger decodes a held test set on (--threads of Mirel_tag).
    std::int32_t decodeThreads = 1;
    // Mirel_fit's checkpoints and warm start; an empty name is not used.
    std::string checkpointFile;
    std::int32_t checkpointEvery = 10;
    std::string resumeFile;
    std::string initModelFile;
    // The --init model's text when a library run has it in memory;
    // initModelFile then names it in messages.
    std::optional<std::string_view> initModelText;
    // Mirel_fit stops before training when its memory estimate exceeds this
    // many megabytes (0: the machine's physical memory).
    std::int64_t memoryLimitMB = 0;
};

// The start-up notice both programs print.
void printBanner();

}  // namespace mirel
