// Texts shared by the applier's tests: its usage text, taken from the
// program's quoted lines, and a small hand-written model with data for it.
#pragma once

#include <string>

#include "core/options.h"
#include "tests/support/test_support.h"

namespace mirel::testing {

inline std::string applierUsage() {
    return "\nMirel_check 1.0: Conditional Random Fields, classification module     26 Sep, 2005\n" +
           captureStdout(printBanner) +
           "   usage: Mirel_tag [options] example_file model_file prediction_file\n\n"
           "Arguments:\n"
           "         example_file\t\t-> file with training data\n"
           "         model_file\t\t\t-> file to store learned model\n"
           "         prediction_file\t-> file to store prediction result\n"
           "General options:\n"
           "         -?         -> this help\n"
           "         -d string  -> dictionary file, default value [dict.txt]\n"
           "         -n int\t\t-> number of labels, default value [3]\n"
           "         -u int\t\t-> control amount of debug information output, default value [1]\n"
           "         -c int\t\t-> scale to avoid numerical problems, default value [1]\n"
           "         -h int\t\t-> file contains information about chunks, default value [chunk.txt]. If it is set the evaluation program will evaluate the result at chunk level\n"
           "         -b bool\t-> indicate if we use bigram features, false indicates unigram features, true indicates bigram features [true]\n"
           "         -x         -> indicate whether save debug file or not. default [not save]\n"
           "         -a int\t\t-> the weight of state feature/edge feature, (default value: 1)\n";
}

// Labels A and B. Path scores (state weights plus edge weights of
// (label, previous label)) make x y y decode as A B B and x x as A A.
inline const std::string kTwoLabelModel =
    "#num_of_label:2\n"
    "**A 0\n"
    "**B 1\n"
    "e_0_0 0 0.500000\n"
    "e_0_1 1 -0.200000\n"
    "e_1_0 2 0.100000\n"
    "e_1_1 3 0.300000\n"
    "s_0_-1_x 4 1.000000\n"
    "s_1_-1_y 5 2.000000\n";

// Two sequences in the labels and predicates of kTwoLabelModel, to train on
// or to label.
inline const std::string kTwoLabelData = "A x\nB y\nA y\n\nB x\nA x\nA x\n\n";

}  // namespace mirel::testing
