// Both programs run on inputs nobody should write but somebody will: binary
// garbage, NUL bytes, huge lines, non-ASCII bytes, foreign line ends and
// damaged model files. Every run must end by itself with status 0 or 1,
// print a message when it refuses its input, and leave the files of an
// earlier run alone unless it finished.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/data_reader.h"
#include "core/options.h"
#include "tests/support/applier_texts.h"
#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

using namespace std::string_literals;

// The three kPrecious texts stand in for files of an earlier run. Tests write them before starting
// a program, so a refused run must leave them byte for byte, and a finished run can be told from
// one that wrote nothing. The label P occurs in no hand-written data here, so stale predictions
// can't pass for fresh ones.
const std::string kPreciousModel = "#num_of_label:1\n**P 0\ne_0_0 0 0.250000\n";
const std::string kPreciousDictionary = "precious 0 0:2:1\n";
const std::string kPreciousPredictions = "P\nP\n\n";

// Raw generator output: the same bytes on every platform.
std::string garbage(std::size_t size, std::uint32_t seed) {
    // The standard fixes the output sequence of mt19937 for a given seed, but not the results of
    // its distributions, so the bytes come straight from the generator.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // The low byte takes all 256 values, newline and NUL included, so the garbage also breaks into
    // lines: about 64 newlines can be expected in 16384 bytes.
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

// Names cycle through `i % distinct`: ("A", 5, 2) gives "A p0 p1 p0 p1 p0\n". `distinct` must not
// be 0 when `count` is positive. Only the line itself is ended, so a caller adds the empty line
// that closes the sequence.
std::string manyPredicatesLine(const char* label, int count, int distinct) {
    std::string line = label;
    for (int i = 0; i < count; ++i) line += " p" + std::to_string(i % distinct);
    return line + "\n";
}

// The prediction file of `testFile`: per sequence one known label per
// observation, then an empty line. With `orNoLabel` an observation may also
// get an empty line: the decoder leaves a position unlabelled when every
// path to it scores 0 or is not a number.
void expectPredictionsFor(const std::string& testFile, const std::string& predictions, bool orNoLabel = false) {
    // The program's own reader splits the file into sequences, so odd line ends and garbage are
    // counted by its rules and not by a second parser here. What it prints is captured and
    // dropped.
    DataSet data;
    Options options;
    captureStdout([&] { readDataFile(testFile, data, options); });
    // The accepted labels are those found while reading the data file, not those of the model: a
    // label only the model knows counts as wrong.
    std::set<std::string> labels(options.labelDictionary.labelNames.begin(),
                                 options.labelDictionary.labelNames.end());
    if (orNoLabel) labels.insert("");
    std::vector<std::string> lines = splitLines(predictions);
    std::size_t line = 0;
    for (const Sequence& sequence : data) {
        for (std::size_t i = 0; i < sequence.size(); ++i, ++line) {
            // Keeps the index below inside the vector when the file is too short. A fatal
            // assertion returns from this helper only; the calling test goes on.
            ASSERT_LT(line, lines.size());
            EXPECT_TRUE(labels.count(lines[line])) << "line " << line + 1 << ": " << lines[line];
        }
        ASSERT_LT(line, lines.size());
        // The macro evaluates `line++` once, before the message is built, so the message shows the
        // line number counted from 1.
        EXPECT_EQ(lines[line++], "") << "line " << line;
    }
    // Catches surplus lines after the last sequence. Sequences of 3 and 2 observations use up 3 +
    // 1 + 2 + 1 = 7 lines.
    EXPECT_EQ(line, lines.size());
}

// An empty `modelPart`, `sameAs` or `refusal` switches its check off. A case with a `refusal` ends
// after training, so its other two expectations are not looked at.
struct DataCase {
    const char* name;
    std::string data;
    std::vector<std::string> options;  // of Mirel_fit
    std::string modelPart;             // the model file must contain this
    std::string sameAs;                // data that must give the same files and predictions
    std::string refusal = "";          // the message of a run that must fail
};

// Mirel_fit trains on the file, then Mirel_tag labels the same file with the
// model: every byte sequence is a valid data file for both.
TEST(BadInput, EveryDataFileTrainsAndLabels) {
    // The reference for both line-end cases: a CR before the newline must neither stick to the
    // last predicate nor keep an empty line from closing a sequence.
    const std::string unixEnds = "A x y\nB y\n\nA x\nB z y\n\n";
    // Used as a single predicate; the model must then hold the key with all ten million
    // characters, so a cut-off or split line would be noticed.
    const std::string tenMegabytes(10'000'000, 'x');
    // Literals with NUL bytes need the `s` suffix: built from a plain pointer, the string would
    // end at the first NUL and the case would test something else. In the overflow case the score
    // is about 31.6 * 1000 = 31,600, while the exponential of a double overflows just above 709.
    const std::vector<DataCase> cases = {
        {"binary garbage", garbage(16384, 1), {"-i", "3"}, "", ""},
        {"NUL bytes inside lines", "A x\0y \0\nB \0z\n\nA x\0y\n\n"s, {"-r", "0", "-f", "0"},
         "\ns_0_-1_x\0y "s, ""},
        {"a 10 MB line", "A " + tenMegabytes + "\n\nB y\n\n", {"-r", "0", "-f", "0", "-i", "3"},
         "\ns_0_-1_" + tenMegabytes + " ", ""},
        // Each of the thousand predicates occurs 1000 times: too rare for -r 1000.
        {"1,000,000 predicates on one line", manyPredicatesLine("A", 1'000'000, 1000) + "B q\nB q\n\n",
         {"-r", "1000", "-i", "3"}, "#num_of_label:2\n**A 0\n**B 1\n", ""},
        // The first step of the minimiser gives the position a score of
        // about sqrt(1000) * 1000, whose exponential overflows.
        {"a million firing features at one position", manyPredicatesLine("A", 1'000'000, 1000) + "B p1 p2\n\n",
         {}, "", "", "The log-likelihood is not a finite number; training stops and no model is written.\n"},
        {"labels and predicates with non-ASCII bytes",
         "\xc3\x89 \xc3\xbc x\n\xe2\x82\xac \xff\xfe\n\n\xc3\x89 \xff\xfe\n\n", {"-r", "0", "-f", "0"},
         "**\xc3\x89 0\n**\xe2\x82\xac 1\n", ""},
        {"the same predicate several times on a line", "A x x x\nB y\n\n", {}, "\ns_0_-1_x ", ""},
        {"CRLF line ends", "A x y\r\nB y\r\n\r\nA x\r\nB z y\r\n\r\n", {}, "", unixEnds},
        {"mixed line ends", "A x y\r\nB y\n\r\nA x\nB z y\r\n\n", {}, "", unixEnds},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no file written for one case can satisfy the checks of
        // the next.
        ScratchDir directory;
        directory.write("train.txt", c.data);
        directory.write("model.txt", kPreciousModel);
        directory.write("dict.txt", kPreciousDictionary);
        directory.write("pred.txt", kPreciousPredictions);
        // Options go before the file names. The same list serves the reference run further down,
        // so the two trainings differ in their data alone.
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"train.txt", "model.txt"});
        RunResult fit = runBounded(MIREL_FIT_BINARY, arguments, directory);
        if (!c.refusal.empty()) {
            EXPECT_EQ(fit.exitStatus, 1);
            // Failure messages are cut to 2000 characters because a run on these inputs may echo
            // lines of megabytes.
            EXPECT_NE(fit.output.find(c.refusal), std::string::npos) << fit.output.substr(0, 2000);
            EXPECT_EQ(readFile(directory.file("model.txt")), kPreciousModel);
            EXPECT_EQ(readFile(directory.file("dict.txt")), kPreciousDictionary);
            // A refused training leaves no new model, so there is nothing to label with.
            continue;
        }
        // Fatal, because the steps below need the model; a failure here also skips the remaining
        // cases.
        ASSERT_EQ(fit.exitStatus, 0) << fit.output.substr(0, 2000);
        const std::string model = readFile(directory.file("model.txt"));
        // Needed beside the next check: the earlier model starts with "#num_of_label:" as well, so
        // the header alone would not show that the file was replaced.
        EXPECT_NE(model, kPreciousModel);
        EXPECT_TRUE(model.starts_with("#num_of_label:")) << model.substr(0, 200);
        if (!c.modelPart.empty()) {
            EXPECT_NE(model.find(c.modelPart), std::string::npos);
        }

        RunResult tag = runBounded(MIREL_TAG_BINARY, {"train.txt", "model.txt", "pred.txt"}, directory);
        ASSERT_EQ(tag.exitStatus, 0) << tag.output.substr(0, 2000);
        const std::string predictions = readFile(directory.file("pred.txt"));
        // Called without `orNoLabel`: after an ordinary training each observation must get a
        // label, and an empty line in its place fails.
        expectPredictionsFor(directory.file("train.txt"), predictions);

        if (!c.sameAs.empty()) {
            // The reference data gets its own directory, where the file names can stay the same
            // without overwriting the results under test. Model, dictionary and predictions must
            // then agree byte for byte; console output is not compared.
            ScratchDir reference;
            reference.write("train.txt", c.sameAs);
            ASSERT_EQ(runBounded(MIREL_FIT_BINARY, arguments, reference).exitStatus, 0);
            ASSERT_EQ(runBounded(MIREL_TAG_BINARY, {"train.txt", "model.txt", "pred.txt"}, reference).exitStatus, 0);
            EXPECT_EQ(model, readFile(reference.file("model.txt")));
            EXPECT_EQ(readFile(directory.file("dict.txt")), readFile(reference.file("dict.txt")));
            EXPECT_EQ(predictions, readFile(reference.file("pred.txt")));
        }
    }
}

// Labels A and B; x y y decodes as A B B and x x as A A.
const std::string& kModel = kTwoLabelModel;
// The third and fourth labels differ from what the model decodes (A and B here, B and A in
// kPredictions), so a run that merely copied the labels of the file would fail.
const std::string kTest = "A x\nB y\nA y\n\nB x\nA x\n\n";
// With the weights spelled out in the "mixed line ends" case, A B B on x y y sums to 1 + 2 + 2 +
// 0.3 plus an edge between A and B of -0.2 or 0.1, at least 5.1; B B B reaches only 2 + 2 + 0.3 +
// 0.3 = 4.6.
const std::string kPredictions = "A\nB\nB\n\nA\nA\n\n";
// Without any feature every path scores the same and ties go to label 0.
const std::string kUniformPredictions = "A\nA\nA\n\nA\nA\n\n";

// Puts a CR before each newline: "a\nb" becomes "a\r\nb". The text must have plain newlines, since
// an existing CRLF would turn into "\r\r\n".
std::string withCrlf(const std::string& text) {
    std::string converted;
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

// kEither is for random bytes, where the test does not fix whether the model is accepted; the
// rules for the files still hold for whichever status comes back.
enum class Outcome { kLabels, kRefuses, kEither };

struct ModelCase {
    const char* name;
    std::string model;
    Outcome outcome;
    // Searched for as a part of the output. An empty message is found in any output, so it checks
    // nothing.
    std::string message;      // printed by the run
    std::string predictions;  // of a run that labels; empty: any well-formed file
};

TEST(BadInput, DamagedModelFilesAreRefusedOrReadSafely) {
    const std::string weightLine = "\ne_0_0 0 0.500000\n";
    // Swaps only the weight of the first feature line and keeps its id, so the weight is the sole
    // damage. Should that line no longer be in kModel, `find` gives npos and `replace` throws
    // instead of testing an undamaged model.
    auto withWeight = [&](const std::string& weight) {
        std::string model = kModel;
        return model.replace(model.find(weightLine), weightLine.size(), "\ne_0_0 0 " + weight + "\n");
    };
    auto notFinite = [](const std::string& weight) {
        return "Model file model.txt, line 4: the weight " + weight + " is not a finite number.\n";
    };
    const std::string tenMegabytes(10'000'000, 'k');
    const std::string noLabel = "Model file model.txt: no label line (\"**label id\"): it is not a model file Mirel_fit wrote.\n";
    const std::string parseError = "Model file model.txt, line ";
    const std::vector<ModelCase> cases = {
        {"empty file", "", Outcome::kRefuses, noLabel, ""},
        {"only comments", "#num_of_label:2\n# x 0 1.0\n#\n", Outcome::kRefuses, noLabel, ""},
        {"labels without features", "#num_of_label:2\n**A 0\n**B 1\n", Outcome::kRefuses,
         "Model file model.txt: no feature line (\"key id weight\"): it is not a model file Mirel_fit wrote.\n", ""},
        {"a data file", kTest, Outcome::kRefuses, noLabel, ""},
        {"a data file of three fields", "B w=a p=x\nI w=b p=y\n\n", Outcome::kRefuses,
         "parse model file error.\nB w=a p=x\n", ""},
        {"binary garbage", garbage(4096, 2), Outcome::kEither, "", ""},
        {"garbage after a model", kModel + garbage(4096, 3), Outcome::kEither, "", ""},
        {"NUL bytes inside a key", kModel + "s_1_-1_q\0r 6 5.000000\n\0\0\0\n"s, Outcome::kLabels, "",
         kPredictions},
        {"a line of NUL fields", kModel + "\0 \0 \0\n"s, Outcome::kRefuses,
         parseError + "10: not a line of a model file (see above); the model is not used.\n", ""},
        {"a 10 MB key and a 10 MB line", kModel + "s_1_-1_" + tenMegabytes + " 6 1.000000\n" + tenMegabytes + "\n",
         Outcome::kLabels, "", kPredictions},
        {"CRLF line ends", withCrlf(kModel), Outcome::kLabels, "", kPredictions},
        {"mixed line ends", "#num_of_label:2\r\n**A 0\n**B 1\r\ne_0_0 0 0.500000\ne_0_1 1 -0.200000\r\n"
                            "e_1_0 2 0.100000\ne_1_1 3 0.300000\r\ns_0_-1_x 4 1.000000\ns_1_-1_y 5 2.000000",
         Outcome::kLabels, "", kPredictions},
        {"weight nan", withWeight("nan"), Outcome::kRefuses, notFinite("nan"), ""},
        {"weight inf", withWeight("inf"), Outcome::kRefuses, notFinite("inf"), ""},
        {"weight -inf", withWeight("-inf"), Outcome::kRefuses, notFinite("-inf"), ""},
        {"weight 1e400", withWeight("1e400"), Outcome::kRefuses, notFinite("1e400"), ""},
        {"weight garbage", withWeight("garbage"), Outcome::kRefuses,
         "Model file model.txt, line 4: the weight garbage is not a number.\n", ""},
        {"weight with trailing garbage", withWeight("0.5x"), Outcome::kRefuses,
         "Model file model.txt, line 4: the weight 0.5x is not a number.\n", ""},
        {"duplicate feature key: the first line wins", kModel + "s_1_-1_y 6 -100.000000\ne_1_0 7 50.000000\n",
         Outcome::kLabels, "", kPredictions},
        {"duplicate label line", kModel + "**A 0\n**B 1\n", Outcome::kRefuses,
         "Model file model.txt: the header gives 2 labels, the file has 4 label lines; the file is damaged.\n", ""},
        {"label ids out of range", kModel + "**C -1\n**D 99999999999\n**E 500\n**F 2147483648\n",
         Outcome::kRefuses,
         "parse model file error.\n**C -1\nparse model file error.\n**D 99999999999\n"
         "parse model file error.\n**E 500\nparse model file error.\n**F 2147483648\n"
         "Model file model.txt, line 10: not a line of a model file (see above); the model is not used.\n",
         ""},
        {"label id not a number", "#num_of_label:2\n**A 0\n**B one\n" + kModel.substr(kModel.find("e_0_0")),
         Outcome::kRefuses, "parse model file error.\n**B one\n", ""},
        {"label ids with a gap", "#num_of_label:2\n**A 0\n**B 8\n" + kModel.substr(kModel.find("e_0_0")),
         Outcome::kRefuses,
         "Model file model.txt: label id 8 leaves a gap larger than the 2 labels present; the file is damaged.\n", ""},
        {"feature keys naming labels out of range",
         kModel + "s_7_-1_x 6 9.0\ne_5_0 7 9.0\ne_0_-1 8 9.0\ns_99999999999_-1_y 9 9.0\ns_1_-7_x 10 9.0\n"
                  "e_2147483648_0 11 9.0\n",
         Outcome::kLabels, "", kPredictions},
        {"feature id out of range", kModel + "s_0_-1_z 99 1.0\n", Outcome::kRefuses,
         "Model file model.txt, line 10: feature id 99 should be 6, its position among the feature lines.\n", ""},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir directory;
        directory.write("model.txt", c.model);
        directory.write("test.txt", kTest);
        directory.write("pred.txt", kPreciousPredictions);
        RunResult run = runBounded(MIREL_TAG_BINARY, {"test.txt", "model.txt", "pred.txt"}, directory);
        // Checked for kEither as well: whatever the model holds, the program must end with one of
        // its two regular statuses.
        ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.exitStatus;
        if (c.outcome != Outcome::kEither) {
            EXPECT_EQ(run.exitStatus, c.outcome == Outcome::kLabels ? 0 : 1) << run.output.substr(0, 2000);
        }
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output.substr(0, 2000);
        const std::string predictions = readFile(directory.file("pred.txt"));
        // Branches on the status that came back, not the expected one, so the kEither cases are
        // held to the matching file checks too.
        if (run.exitStatus == 1) {
            EXPECT_EQ(predictions, kPreciousPredictions);
            // The refusal has to come before the writing step is announced, not after the
            // prediction file was already being replaced.
            EXPECT_EQ(run.output.find("Step 6."), std::string::npos);
        } else if (!c.predictions.empty()) {
            EXPECT_EQ(predictions, c.predictions);
        } else {
            expectPredictionsFor(directory.file("test.txt"), predictions);
        }
    }
}

// A model cut short at any line: cut before its first feature line (its
// label lines incomplete or no feature at all) it is refused and nothing is
// written; cut later it still labels the data it was trained on; cut at its
// end it is the whole model.
TEST(BadInput, ModelTruncatedAtEveryLineBoundary) {
    // One directory serves all cuts, since model.txt and pred.txt are rewritten before each run
    // and the full model and its predictions have names of their own.
    ScratchDir directory;
    directory.write("train.txt", "A x y\nB y z\nC z\n\nA x\nC z y\n\nB y\n\n");
    ASSERT_EQ(runBounded(MIREL_FIT_BINARY, {"-r", "0", "-f", "0", "train.txt", "full.txt"}, directory).exitStatus, 0);
    ASSERT_EQ(runBounded(MIREL_TAG_BINARY, {"train.txt", "full.txt", "full-pred.txt"}, directory).exitStatus, 0);
    const std::string model = readFile(directory.file("full.txt"));
    const std::string fullPredictions = readFile(directory.file("full-pred.txt"));

    // Offsets just after each newline, plus 0 for the empty file: "ab\nc\n" gives 0, 3 and 5.
    std::vector<std::size_t> cuts = {0};
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (model[i] == '\n') cuts.push_back(i + 1);
    }
    // Holds only if the model ends with a newline; otherwise the whole model would not be among
    // the cuts and the comparison with the full predictions would never run.
    ASSERT_EQ(cuts.back(), model.size());
    // Keeps the test from passing on a model too short to have many places to cut.
    ASSERT_GT(cuts.size(), 15u);
    // The smallest cut that keeps one whole feature line. The inner search finds the newline
    // before the first edge feature, + 1 steps onto its "e", and the outer search finds the end of
    // that line: in "**A 0\ne_0_0 0 1\n" these are 5, 6 and 15, giving 16. It relies on edge
    // features being written ahead of the others.
    const std::size_t firstFeatureEnd = model.find('\n', model.find("\ne_") + 1) + 1;
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("model cut after byte " + std::to_string(cut));
        directory.write("model.txt", model.substr(0, cut));
        directory.write("pred.txt", kPreciousPredictions);
        RunResult run = runBounded(MIREL_TAG_BINARY, {"train.txt", "model.txt", "pred.txt"}, directory);
        if (cut < firstFeatureEnd) {
            EXPECT_EQ(run.exitStatus, 1) << run.output;
            EXPECT_NE(run.output.find("Model file model.txt"), std::string::npos) << run.output;
            EXPECT_EQ(readFile(directory.file("pred.txt")), kPreciousPredictions);
            continue;
        }
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const std::string predictions = readFile(directory.file("pred.txt"));
        // With features missing the labels may differ from those of the full model, so only the
        // form of the file is checked here.
        expectPredictionsFor(directory.file("train.txt"), predictions);
        if (cut == model.size()) {
            EXPECT_EQ(predictions, fullPredictions);
        }
    }
}

struct OptionCase {
    const char* name;
    // Also decides how the case is set up: which model is in place beforehand, which file names
    // are passed and whether a labelling run follows.
    const char* program;
    std::vector<std::string> options;
    std::string refusal;  // the message of a run that must fail; empty: the run succeeds
};

// Values nobody means: the run either finishes with a model the applier
// accepts (and predictions for every observation) or refuses with a message,
// leaving the earlier files alone. In the applier an edge weight of 1e308 or
// nan makes every path score inf or nan, so positions may stay unlabelled.
TEST(BadInput, AbsurdOptionValues) {
    const std::string notFinite = "The log-likelihood is not a finite number; training stops and no model is written.\n";
    // The same letter can mean different things to the two programs: -x is a thread count here and
    // names the debug copy in Mirel_tag. With -m 1000000000, 2m + 1 is 2,000,000,001 numbers for
    // each feature, about 16 GB at eight bytes a number, hence the expected refusal.
    const std::vector<OptionCase> cases = {
        {"negative cycle limit", MIREL_FIT_BINARY, {"-i", "-5"}, ""},
        {"debug levels at the integer limits", MIREL_FIT_BINARY, {"-u", "-2147483647", "-i", "-2147483648"}, ""},
        {"negative prior variance", MIREL_FIT_BINARY, {"-v", "-1"}, notFinite},
        {"negative L-BFGS eps", MIREL_FIT_BINARY, {"-e", "-1"}, ""},
        {"eps that is not a number", MIREL_FIT_BINARY, {"-e", "nan", "-p", "nan"}, ""},
        {"huge edge weight", MIREL_FIT_BINARY, {"-a", "1e308"}, ""},
        {"huge initial weight", MIREL_FIT_BINARY, {"-l", "1e308"}, notFinite},
        {"initial weight that is not a number", MIREL_FIT_BINARY, {"-l", "nan"}, notFinite},
        {"a thousand worker threads", MIREL_FIT_BINARY, {"-x", "1000"}, ""},
        {"negative thread count", MIREL_FIT_BINARY, {"-x", "-5"}, ""},
        {"no L-BFGS memory", MIREL_FIT_BINARY, {"-m", "0"}, "L-BFGS refused its input"},
        {"L-BFGS memory beyond any machine", MIREL_FIT_BINARY, {"-m", "1000000000"},
         "-m 1000000000 is the likely cause: L-BFGS keeps 2m + 1 numbers per feature"},
        {"L1 weight below zero", MIREL_FIT_BINARY, {"--l1", "-1"}, "Option --l1 takes a number C1 >= 0, not '-1'."},
        {"L1 weight that is not a number", MIREL_FIT_BINARY, {"--l1=nan"}, "Option --l1 takes a number C1 >= 0, not 'nan'."},
        {"OWL-QN without memory", MIREL_FIT_BINARY, {"--l1", "0.1", "-m", "0"}, "OWL-QN refused its input"},
        {"OWL-QN memory beyond any machine", MIREL_FIT_BINARY, {"--l1", "0.1", "-m", "1000000000"},
         "-m 1000000000 is the likely cause: L-BFGS keeps 2m + 1 numbers per feature"},
        {"more worker threads than memory could hold", MIREL_FIT_BINARY, {"-x", "2147483647"}, ""},
        {"unknown penalty and negative thresholds", MIREL_FIT_BINARY, {"-o", "7", "-r", "-5", "-f", "-5"}, ""},
        {"applier: negative scaling and label counts", MIREL_TAG_BINARY, {"-c", "-1", "-n", "-5"}, ""},
        {"applier: huge label count", MIREL_TAG_BINARY, {"-n", "2147483647"}, ""},
    };
    const std::string data = "A x y\nB y\nA y\n\nB x\nA x z\n\nA z\nB y z\nB y\n\n";
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Converted to std::string so that the texts are compared; `==` on two char pointers would
        // compare addresses.
        const bool trainer = std::string(c.program) == MIREL_FIT_BINARY;
        ScratchDir directory;
        directory.write("train.txt", data);
        // The applier needs a model that works for this data. The trainer gets the earlier one,
        // which it must replace on success and keep on refusal.
        directory.write("model.txt", trainer ? kPreciousModel : kModel);
        directory.write("dict.txt", kPreciousDictionary);
        directory.write("pred.txt", kPreciousPredictions);
        std::vector<std::string> arguments = c.options;
        if (trainer) {
            arguments.insert(arguments.end(), {"train.txt", "model.txt"});
        } else {
            arguments.insert(arguments.end(), {"train.txt", "model.txt", "pred.txt"});
        }
        RunResult run = runBounded(c.program, arguments, directory);
        if (!c.refusal.empty()) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
            EXPECT_EQ(readFile(directory.file("model.txt")), trainer ? kPreciousModel : kModel);
            EXPECT_EQ(readFile(directory.file("dict.txt")), kPreciousDictionary);
            EXPECT_EQ(readFile(directory.file("pred.txt")), kPreciousPredictions);
            continue;
        }
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        // A trainer that ends with status 0 is not enough: its model must also be accepted by the
        // applier run with default options. An applier case has already written pred.txt.
        if (trainer) {
            run = runBounded(MIREL_TAG_BINARY, {"train.txt", "model.txt", "pred.txt"}, directory);
            ASSERT_EQ(run.exitStatus, 0) << run.output;
        }
        // Unlabelled positions are allowed for the applier cases alone. Predictions left over from
        // the earlier run fail here too, as P is no label of the data.
        expectPredictionsFor(directory.file("train.txt"), readFile(directory.file("pred.txt")), !trainer);
    }
}

}  // namespace
}  // namespace mirel::testing
