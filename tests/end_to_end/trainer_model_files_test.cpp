// Mirel_fit run on small data files: the model and dictionary files it
// writes, its console output, and what happens when a file cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

// Weights are whatever training leaves; the lines must still end in a
// "%f"-formatted number. Only a weight of that form is masked.
std::string maskWeights(const std::string& model) {
    // The pattern needs an id, a number with exactly six decimals and the end of the line, so
    // "e_0_1 1 0.250000" becomes "e_0_1 1 W", while "**A 0" has no second number and passes
    // unchanged. The id is captured and put back, so the numbering stays under comparison. A
    // weight printed as nan or with an exponent is left as it is and makes the comparison fail.
    static const std::regex weight(" (-?[0-9]+ )-?[0-9]+\\.[0-9]{6}\n");
    return std::regex_replace(model, weight, " $1W\n");
}

// The label is the slower index and comes first in the name. With two labels e_1_0 gets 1 * 2 + 0
// = 2 and the ids run from 0 to 3, which is why state features start at 4 in the two-label cases
// and at 1 in the one-label case.
std::string edgeLines(int labelCount) {
    std::string lines;
    for (int label = 0; label < labelCount; ++label) {
        for (int prevLabel = 0; prevLabel < labelCount; ++prevLabel) {
            lines += "e_" + std::to_string(label) + "_" + std::to_string(prevLabel) + " " +
                     std::to_string(label * labelCount + prevLabel) + " 0.000000\n";
        }
    }
    return lines;
}

// Here p occurs once, q twice and r three times; A goes with q and r twice each, while A with p
// and B with r occur once. In the cases below -r N keeps predicates seen more than N times: -r 1
// drops p and -r 2 drops q as well. The default -f drops B with r, and -f 0 keeps it.
constexpr const char* kThresholdData = "A p q r\nA q r\n\nB r\n";

// A dictionary line holds the predicate, its id and one label:count:feature entry per label. In "r
// 2 0:2:5 1:1:-1" r was seen twice with label 0, as feature 5, and once with label 1, whose
// feature was dropped, hence -1. Predicate ids are not renumbered by pruning: q keeps 1 when p is
// gone.
struct FileCase {
    const char* name;
    const char* data;
    std::vector<std::string> options;
    std::string model;
    std::string dictionary;
    const char* testData = nullptr;  // given with -t
};

TEST(TrainerFiles, WritesTheModelAndDictionaryOfTheTrainingData) {
    const std::string header2 = "#num_of_label:2\n**A 0\n**B 1\n" + edgeLines(2);
    // In the -j 1 case label A meets Bx first as feature 4 and later, after a B, as feature 9. The
    // dictionary has a single entry for the pair, with the total count and the latest id: 0:2:9.
    // Label B goes through 6, 8 and 10 in the same way and ends as 1:4:10.
    const FileCase cases[] = {
        {"two labels and no state feature kept: seven lines", "A a\nB b\n", {}, header2, ""},
        {"-b 0 still writes the edge lines", "A a\nB b\n", {"-b", "0"}, header2, ""},
        {"default thresholds", kThresholdData, {},
         header2 + "s_0_-1_q 4 0.000000\ns_0_-1_r 5 0.000000\n",
         "q 1 0:2:4\nr 2 0:2:5 1:1:-1\n"},
        {"-r 0 -f 0 keeps every occurrence", kThresholdData, {"-r", "0", "-f", "0"},
         header2 + "s_0_-1_p 4 0.000000\ns_0_-1_q 5 0.000000\ns_0_-1_r 6 0.000000\ns_1_-1_r 7 0.000000\n",
         "p 0 0:1:4\nq 1 0:2:5\nr 2 0:2:6 1:1:7\n"},
        {"-r 1 -f 0", kThresholdData, {"-r", "1", "-f", "0"},
         header2 + "s_0_-1_q 4 0.000000\ns_0_-1_r 5 0.000000\ns_1_-1_r 6 0.000000\n",
         "q 1 0:2:4\nr 2 0:2:5 1:1:6\n"},
        {"-r 2 -f 0", kThresholdData, {"-r", "2", "-f", "0"},
         header2 + "s_0_-1_r 4 0.000000\ns_1_-1_r 5 0.000000\n",
         "r 2 0:2:4 1:1:5\n"},
        {"predicates with underscores", "A a_b s_1\nA a_b s_1\nB c\n", {},
         header2 + "s_0_-1_a_b 4 0.000000\ns_0_-1_s_1 5 0.000000\n",
         "a_b 0 0:2:4\ns_1 1 0:2:5\n"},
        {"-j 1: B predicates unigram at a first position, bigram later",
         "A Bx bx\nB Bx bx\nB Bx bx\nA Bx bx\nB Bx bx\n\nB Bx bx\n", {"-j", "1", "-r", "0", "-f", "0"},
         header2 +
             "s_0_-1_Bx 4 0.000000\ns_0_-1_bx 5 0.000000\ns_1_0_Bx 6 0.000000\ns_1_-1_bx 7 0.000000\n"
             "s_1_1_Bx 8 0.000000\ns_0_1_Bx 9 0.000000\ns_1_-1_Bx 10 0.000000\n",
         "Bx 0 0:2:9 1:4:10\nbx 1 0:2:5 1:4:7\n"},
        {"dictionary in byte order, ids by first appearance, the empty label",
         "A zeta alpha\nA alpha zeta Zeta al \xc3\xa9t\xc3\xa9\nA Zeta al \xc3\xa9t\xc3\xa9\n   \n", {},
         "#num_of_label:2\n**A 0\n** 1\n" + edgeLines(2) +
             "s_0_-1_zeta 4 0.000000\ns_0_-1_alpha 5 0.000000\ns_0_-1_Zeta 6 0.000000\n"
             "s_0_-1_al 7 0.000000\ns_0_-1_\xc3\xa9t\xc3\xa9 8 0.000000\n",
         "Zeta 2 0:2:6\nal 3 0:2:7\nalpha 1 0:2:5\nzeta 0 0:2:4\n\xc3\xa9t\xc3\xa9 4 0:2:8\n"},
        {"labels only in the test file take no part in the model", "A p\nA p\n", {},
         "#num_of_label:1\n**A 0\n" + edgeLines(1) + "s_0_-1_p 1 0.000000\n", "p 0 0:2:1\n", "Z p\nZ q\n"},
    };
    for (const FileCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new directory for each case keeps a dictionary or model of the previous case from
        // being read as this one's result.
        ScratchDir directory;
        directory.write("train.txt", test.data);
        std::vector<std::string> arguments = test.options;
        if (test.testData) {
            directory.write("test.txt", test.testData);
            arguments.insert(arguments.end(), {"-t", "test.txt"});
        }
        arguments.insert(arguments.end(), {"-d", "dict.txt", "train.txt", "model.txt"});
        RunResult run = runProgram(MIREL_FIT_BINARY, arguments, directory.path().string());
        // ASSERT leaves the whole test, so a failed run also skips the later cases.
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        // Both sides are masked because training may move the weights away from the 0.000000
        // written above. Names, ids and line order must still match exactly; the dictionary holds
        // no weights and is compared as it is.
        EXPECT_EQ(maskWeights(readFile(directory.file("model.txt"))), maskWeights(test.model));
        EXPECT_EQ(readFile(directory.file("dict.txt")), test.dictionary);
    }
}

TEST(TrainerConsole, PrintsTheStepsAndSubStepsOfModelBuilding) {
    ScratchDir directory;
    directory.write("train.txt", kThresholdData);
    // Three sequences against two for training, so the dot counts of the two reading steps differ.
    // The predicate s occurs only here and does not add to the three that the dictionary step
    // reports.
    directory.write("test.txt", "A q\n\nB r\n\nA s\n");
    RunResult run = runProgram(MIREL_FIT_BINARY, {"-b", "0", "-t", "test.txt", "train.txt", "model.txt"},
                               directory.path().string());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::string output = maskTimings(run.output);

    // The banner is a notice that starts and ends with an empty line.
    std::size_t stepOne = output.find("Step 1. Parsing parameter...\n");
    // Without this stop a missing line would make the substr calls below throw instead of showing
    // the output.
    ASSERT_NE(stepOne, std::string::npos) << output;
    EXPECT_TRUE(output.starts_with("\n")) << output;
    EXPECT_EQ(output.substr(stepOne - 2, 2), "\n\n") << output;

    // What training prints between sub-step 6 and Step 4 is not part of this test.
    const std::string buildingModel = "\n\t6) Building model...";
    const std::string stepFour = "\nStep 4. Writing trained model to file 'model.txt'...\n";
    std::size_t training = output.find(buildingModel);
    std::size_t writing = output.find(stepFour);
    ASSERT_NE(training, std::string::npos) << output;
    ASSERT_NE(writing, std::string::npos) << output;
    // The 6 features are the 4 edges of two labels plus A with q and A with r, so edges are
    // counted even though -b 0 turns their use off. Pruning leaves q and r of the 3 predicates.
    EXPECT_EQ(output.substr(stepOne, training + buildingModel.size() - stepOne),
              "Step 1. Parsing parameter...\n"
              "\tRunning with 2 threads\n"
              "Step 2. Reading training data..." ".." "elapsed: Nseconds"  // a dot per sequence
              "\n\tReading test data..." "..." "elapsed: Nseconds"
              "\nStep 3. Starting training the model..."
              "\n\t1) Building dictionary...Total 3 context predictions\n"
              "\t2) Performing feature extraction...Total 6 features generated\n"
              "\t3) Pruning feature set...2 context predictions after pruning\n"
              "\t4) Creating state feature caching for each observation..." ".." "..."
              "\n\t5) Creating edge feature caching......do not use edge features..."
              "\n\t6) Building model...");
    // With no length given, substr runs to the end, so anything printed after the total time, even
    // a newline, fails the test.
    EXPECT_EQ(output.substr(writing), stepFour + "\nTotal elapsed: Nseconds");
}

struct FailureCase {
    const char* name;
    const char* modelFile;
    const char* dictFile;
    const char* after;     // the line the message follows
    const char* messages;
};

// An output whose directory is missing is refused before the data are read;
// one that fails while written (a full disk) is found at the end. Either way
// neither file is put in place.
TEST(TrainerFiles, AFileThatCannotBeWrittenIsNamedAndTheRunFails) {
    // A message directly after these lines shows that the run ended before "Step 2." was printed.
    const char* refused = "\tRunning with 2 threads\n\n";
    // On Linux /dev/full can be opened but writes to it fail for lack of space, so these cases get
    // past the early check and fail only after the Step 4 line.
    const FailureCase cases[] = {
        {"model directory missing", "missing/model.txt", "dict.txt", refused,
         "Can not write model file missing/model.txt\n"},
        {"model on a full disk", "/dev/full", "dict.txt", "'/dev/full'...\n", "Can not write model file /dev/full\n"},
        {"dictionary on a full disk", "model.txt", "/dev/full", "'model.txt'...\n",
         "Can not write dictionary file /dev/full\n"},
        {"dictionary directory missing", "model.txt", "missing/dict.txt", refused,
         "Can not write dictionary file missing/dict.txt\n"},
    };
    for (const FailureCase& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchDir directory;
        directory.write("train.txt", kThresholdData);
        RunResult run = runProgram(MIREL_FIT_BINARY, {"-d", test.dictFile, "train.txt", test.modelFile},
                                   directory.path().string());
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(run.output.ends_with(std::string(test.after) + test.messages)) << run.output;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            names.push_back(entry.path().filename().string());
        }
        // A model.txt written without trouble must not remain either when only the dictionary
        // fails, nor may a temporary file.
        EXPECT_EQ(names, std::vector<std::string>{"train.txt"});
    }
}

TEST(TrainerFiles, AModelWriteThatFailsPartWayLeavesTheExistingModelUntouched) {
    // Long predicates seen twice with each of ten labels: the model (about
    // 100 kB) is far larger than the dictionary (about 14 kB).
    std::string data;
    for (int label = 0; label < 10; ++label) {
        std::string line = "L";
        line += std::to_string(label);
        for (int p = 0; p < 50; ++p) {
            line.push_back(' ');
            // The letter repeats after 26 predicates, so p = 0 and p = 26 both give a run of a;
            // the number appended next keeps all 50 distinct.
            line.append(200, static_cast<char>('a' + p % 26));
            line.append(std::to_string(p));
        }
        // Writing each line twice gives every label and predicate pair a count of 2, enough to
        // survive the default thresholds: 10 * 50 = 500 state features with names of over 200
        // bytes.
        data += line + "\n" + line + "\n\n";
    }
    ScratchDir directory;
    directory.write("train.txt", data);
    // One label against the ten in the data, so a newly trained model could not equal this text.
    const std::string previous = "#num_of_label:1\n**A 0\ne_0_0 0 0.250000\n";
    directory.write("model.txt", previous);

    // 64 blocks of file size: 32 kB or 64 kB depending on the shell's block unit.
    RunResult run = runProgram("/bin/sh",
                               {"-c", "ulimit -f 64 && trap '' XFSZ && exec \"$0\" \"$@\"", MIREL_FIT_BINARY,
                                "-d", "dict.txt", "train.txt", "model.txt"},
                               directory.path().string());
    // The ignored XFSZ signal stays ignored across exec, so passing the size limit shows up as a
    // failed write rather than a killed process. As exec replaces the shell, this status is the
    // program's own.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.output.ends_with("'model.txt'...\nCan not write model file model.txt\n")) << run.output;
    EXPECT_EQ(readFile(directory.file("model.txt")), previous);
    // The dictionary is put in place only with the model.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        (void)entry;
        ++files;
    }
    // The dictionary would fit under the size limit, so its absence shows that it was held back,
    // not that it failed too.
    EXPECT_EQ(files, 2u) << "train.txt, model.txt and no temporary file";
}

}  // namespace
}  // namespace mirel::testing
