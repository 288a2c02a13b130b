// Wrong and damaged input, as a new user gives it: each run ends by itself
// with status 1 and a message naming the problem, changes no existing file
// and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/applier_texts.h"
#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

// Gives the trainer and the tagger wrong, damaged or oversized input in scratch directories and
// checks status, message and files afterwards. Refusals go through expectRefused, which compares a
// snapshot of the whole directory from before the run with one from after it, so everything a case
// needs must be written before that call. The later tests cover runs that are not plain refusals:
// they finish with a warning, or fail but still write their predictions. The small model and data
// texts are shared by nearly all cases, and several expected counts depend on their exact content.
const std::string& kModel = kTwoLabelModel;
const std::string& kData = kTwoLabelData;

// Maps each path below the directory to its content, so comparing two maps shows files that were
// added, removed or changed, a leftover temporary file included. Entries that are not regular
// files get a fixed text in place of content. A link to a file is read through to its target, and
// the map's ordering makes the order of the directory walk irrelevant.
std::map<std::string, std::string> filesIn(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        files[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "<not a regular file>";
    }
    return files;
}

// One run that must be refused. The program is the path of the binary, and the arguments are used
// relative to the scratch directory.
struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string message;  // found in the standard output
};

// Needs a directory that is fully set up. It does not hand back the output, so a test that wants
// to look at more of it has to run the program again.
void expectRefused(const Case& c, const ScratchDir& directory) {
    // Taken before the run, since the check is that nothing differs and not merely that certain
    // files exist.
    const auto before = filesIn(directory.path());
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = runBounded(c.program, c.arguments, directory);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Covers the files named in the arguments and all others too, such as a default dictionary the
    // user never mentioned.
    EXPECT_EQ(filesIn(directory.path()), before);
    // A refusal should come early; a run that first does the work and then fails could still give
    // the right status and message.
    EXPECT_LT(seconds, 30.0);
}

TEST(WrongInput, EveryRunThatWouldDestroyOrMisreadAFileIsRefused) {
    // The common middle of the messages about one file in two roles. The name before it is the
    // file that would be written, the name after it the one it collides with.
    const std::string sameAs = " is the same file as the ";
    // The cases fall into groups: an output that is also another file of the run, directories in
    // place of files, output directories that do not exist, files given in the wrong role, and
    // content or options that leave nothing to work with. The link case has two different names
    // for one file, so comparing names would not catch it.
    const std::vector<Case> cases = {
        {"model over the training file", MIREL_FIT_BINARY, {"tr.txt", "tr.txt"},
         "The model file tr.txt" + sameAs + "training file tr.txt"},
        {"model over the test file", MIREL_FIT_BINARY, {"-t", "te.txt", "tr.txt", "te.txt"},
         "The model file te.txt" + sameAs + "test file te.txt"},
        {"model over a link to the training file", MIREL_FIT_BINARY, {"tr.txt", "link"},
         "The model file link" + sameAs + "training file tr.txt"},
        {"dictionary and model one file", MIREL_FIT_BINARY, {"-d", "m.txt", "tr.txt", "m.txt"},
         "The dictionary file m.txt" + sameAs + "model file m.txt"},
        {"model named like the default dictionary", MIREL_FIT_BINARY, {"tr.txt", "dict.txt"},
         "The dictionary file dict.txt" + sameAs + "model file dict.txt"},
        {"predictions over the test file", MIREL_TAG_BINARY, {"te.txt", "model.txt", "te.txt"},
         "The prediction file te.txt" + sameAs + "test file te.txt"},
        {"predictions over the model", MIREL_TAG_BINARY, {"te.txt", "model.txt", "model.txt"},
         "The prediction file model.txt" + sameAs + "model file model.txt"},
        {"debug copy over the test file", MIREL_TAG_BINARY, {"-x", "te.txt", "te.txt", "model.txt", "p.txt"},
         "The debug file te.txt" + sameAs + "test file te.txt"},
        {"training file a directory", MIREL_FIT_BINARY, {"adir", "m.txt"}, "Can not open data file adir: Is a directory"},
        {"test file a directory", MIREL_FIT_BINARY, {"-t", "adir", "tr.txt", "m.txt"},
         "Can not open data file adir: Is a directory"},
        {"tagger's test file a directory", MIREL_TAG_BINARY, {"adir", "model.txt", "p.txt"},
         "Can not open data file adir: Is a directory"},
        {"model file a directory", MIREL_TAG_BINARY, {"te.txt", "adir", "p.txt"},
         "Can not open model file adir: Is a directory"},
        {"model directory missing", MIREL_FIT_BINARY, {"tr.txt", "nodir/m.txt"},
         "\tRunning with 2 threads\n\nCan not write model file nodir/m.txt\n"},
        {"debug directory missing", MIREL_TAG_BINARY, {"-x", "nodir/d.txt", "te.txt", "model.txt", "p.txt"},
         "Step 1. Parsing parameter...\nCan not write debug file nodir/d.txt\n"},
        {"trainer's file names swapped", MIREL_FIT_BINARY, {"model.txt", "tr.txt"},
         "Data file model.txt, line 1: a model file's header; model.txt is a model file, not a data file."},
        {"test file a model", MIREL_FIT_BINARY, {"-t", "model.txt", "tr.txt", "m.txt"},
         "Data file model.txt, line 1: a model file's header;"},
        {"tagger's file names swapped", MIREL_TAG_BINARY, {"model.txt", "te.txt", "p.txt"},
         "Model file te.txt: no label line"},
        {"tab-separated fields", MIREL_FIT_BINARY, {"tabs.txt", "m.txt"},
         "Data file tabs.txt, line 1: fields separated by tabs, and no observation has a context predicate."},
        {"a model without features", MIREL_TAG_BINARY, {"te.txt", "labels.txt", "p.txt"},
         "Model file labels.txt: no feature line"},
        {"minimiser given no memory", MIREL_FIT_BINARY, {"-m", "0", "tr.txt", "m.txt"},
         "L-BFGS refused its input: it needs at least one feature and -m of at least 1 (-m 0, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case keeps a file damaged by one from changing the result of
        // the next.
        ScratchDir directory;
        directory.write("tr.txt", kData);
        // The same content as tr.txt but a file of its own, so a run that uses both must not be
        // refused for equal content.
        directory.write("te.txt", kData);
        directory.write("model.txt", kModel);
        // Gives the tagger cases an existing prediction file that a refused run must leave as it
        // was.
        directory.write("p.txt", "earlier predictions\n");
        directory.write("tabs.txt", "A\tx\nB\ty\n\n");
        // A valid label section with nothing after it, so that the missing feature lines are the
        // only thing to complain about.
        directory.write("labels.txt", "#num_of_label:2\n**A 0\n**B 1\n");
        std::filesystem::create_directory(directory.file("adir"));
        // The target is relative and is resolved from the directory of the link, where tr.txt
        // lies.
        std::filesystem::create_symlink("tr.txt", directory.file("link"));
        expectRefused(c, directory);
    }
}

// A damaged data file whose every line has a label of its own: the edge
// features alone are beyond any memory, which the run says at once, before
// it builds anything, and writes nothing.
TEST(WrongInput, LabelsBeyondMemoryAreRefusedAtOnce) {
    ScratchDir directory;
    std::string data;
    // Each label occurs once, and edge features are counted for pairs of labels: 200,000 times
    // 200,000 gives the 40,000,000,000 expected in the message below.
    for (int i = 0; i < 200000; ++i) data.append("L").append(std::to_string(i)).append(" x\n");
    directory.write("tr.txt", data);
    const Case refused = {"200,000 labels", MIREL_FIT_BINARY, {"tr.txt", "m.txt"},
                          "edge and 0 state features, 1 thread), more than the "};
    expectRefused(refused, directory);
    // Run a second time to look at the rest of the message. The first run has just been shown to
    // change no file, so this one starts from the same state.
    const RunResult run = runProgram(MIREL_FIT_BINARY, {"tr.txt", "m.txt"}, directory.path().string());
    EXPECT_NE(run.output.find("Out of memory: training needs about "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(200000 labels, 40000000000 edge and 0 state features"), std::string::npos);
    EXPECT_NE(run.output.find("The labels are the likely cause"), std::string::npos);
}

// Labels the model lacks are listed by the evaluation but never decoded:
// 20,000 of them cost no more than the model's two labels.
TEST(WrongInput, ManyLabelsTheModelLacksAreNotDecoded) {
    ScratchDir directory;
    directory.write("model.txt", kModel);
    std::string test;
    // Each sequence has one token labelled A and one with a label of its own, L0 to L19999.
    for (int i = 0; i < 20000; ++i) test += "A x\nL" + std::to_string(i) + " y\n\n";
    directory.write("te.txt", test);
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = runBounded(MIREL_TAG_BINARY, {"te.txt", "model.txt", "p.txt"}, directory);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitStatus, 0);
    // A decoder that tried each pair of 20,000 labels would face 400 million pairs at a single
    // position, so taking the unknown labels into the search would go far beyond this limit.
    EXPECT_LT(seconds, 20.0);
    // The last of the added labels still has its row: none correct, none predicted, one in the
    // test file.
    EXPECT_NE(run.output.find("\nL19999\t\t0\t0\t1\t"), std::string::npos);
    const std::string predictions = readFile(directory.file("p.txt"));
    // The added labels all begin with L, so one such letter in the predictions would mean that an
    // unknown label was assigned.
    EXPECT_EQ(predictions.find('L'), std::string::npos);
}

// Positions the decoder cannot label (every path scores infinity or not a
// number) end the run with status 1 and a message; the prediction file is
// written all the same, an empty line for each such position.
TEST(WrongInput, PositionsLeftUnlabelledAreAFailure) {
    // 1e308 still fits in a double, whose largest value is about 1.8e308, but the sum of two such
    // weights is infinity. The model therefore loads, and the trouble starts only in decoding.
    std::string hugeWeights = kModel;
    // The lengths 19 and 16 cover exactly the text searched for. If the shared model no longer
    // contains it, find returns npos and replace throws, so the test can not go on with ordinary
    // weights unnoticed.
    hugeWeights.replace(hugeWeights.find("s_0_-1_x 4 1.000000"), 19, "s_0_-1_x 4 1e308");
    hugeWeights.replace(hugeWeights.find("e_0_0 0 0.500000"), 16, "e_0_0 0 1e308");
    struct Overflow {
        const char* name;
        std::vector<std::string> arguments;
        std::string model;
    };
    // The first two cases spoil the scores through the -a option with an ordinary model, the third
    // through the model's own weights.
    const std::vector<Overflow> cases = {
        {"edge weight 1e300", {"-a", "1e300", "te.txt", "model.txt", "p.txt"}, kModel},
        {"edge weight not a number", {"-a", "nan", "te.txt", "model.txt", "p.txt"}, kModel},
        {"weights of 1e308", {"te.txt", "model.txt", "p.txt"}, hugeWeights},
    };
    for (const Overflow& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir directory;
        directory.write("model.txt", c.model);
        directory.write("te.txt", kData);
        const RunResult run = runProgram(MIREL_TAG_BINARY, c.arguments, directory.path().string());
        EXPECT_EQ(run.exitStatus, 1);
        // The search starts after the number of failed positions, which may differ between the
        // cases; the total of 6 is that of the shared data.
        EXPECT_NE(run.output.find(" of 6 positions could not be labelled: every path to them scores 0, infinity or "
                                  "not a number.\nScaling (-c 1), a smaller edge weight (-a) or a model with smaller "
                                  "weights avoids it.\n"),
                  std::string::npos)
            << run.output;
        const std::string predictions = readFile(directory.file("p.txt"));
        // Six of the eight newlines belong to the six positions, labelled or not, so a position
        // left out of the file would make the count fall short.
        EXPECT_EQ(std::count(predictions.begin(), predictions.end(), '\n'), 8) << predictions;
        // A label line followed by one empty line gives only two newlines in a row. Three in a row
        // need a further empty line, the mark of a position without a label.
        EXPECT_NE(predictions.find("\n\n\n"), std::string::npos) << predictions;
    }
}

// What a run ignores is said on standard error; standard output is that of
// the run as it reads its arguments.
TEST(WrongInput, IgnoredArgumentsAndNonNumericValuesAreWarnedAbout) {
    // Each case is a pair of runs: one with the doubtful arguments, and one with the arguments the
    // program should make of them.
    struct Warned {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
        std::vector<std::string> sameAs;  // the run as it reads the arguments
        std::string warning;
    };
    // A value is read as far as it is a number: "2x" gives 2, while "abc" and "true" have no
    // digits in front and give 0. A cycle limit of 0 still runs one cycle, so that case ends
    // normally too.
    const std::vector<Warned> cases = {
        {"cycle limit not a number", MIREL_FIT_BINARY, {"-i", "abc", "tr.txt", "m.txt"}, {"-i", "0", "tr.txt", "m.txt"},
         "Warning: the value \"abc\" of option -i is not a number; it reads as 0.\n"},
        {"bool as a word", MIREL_FIT_BINARY, {"-i", "2", "-j", "true", "tr.txt", "m.txt"},
         {"-i", "2", "-j", "0", "tr.txt", "m.txt"},
         "Warning: the value \"true\" of option -j is not a number; it reads as 0.\n"},
        {"trailing letters", MIREL_FIT_BINARY, {"-i", "2x", "tr.txt", "m.txt"}, {"-i", "2", "tr.txt", "m.txt"},
         "Warning: the value \"2x\" of option -i is not a number; it reads as 2.\n"},
        {"options after the file names", MIREL_FIT_BINARY, {"-i", "1", "tr.txt", "m.txt", "-i", "5"},
         {"-i", "1", "tr.txt", "m.txt"}, "Warning: arguments after the file names are ignored: -i 5\n"},
        {"applier: edge weight as a word", MIREL_TAG_BINARY, {"-a", "one", "te.txt", "model.txt", "p.txt"},
         {"-a", "0", "te.txt", "model.txt", "p.txt"},
         "Warning: the value \"one\" of option -a is not a number; it reads as 0.\n"},
        {"applier: a fourth file name", MIREL_TAG_BINARY, {"te.txt", "model.txt", "p.txt", "q.txt"},
         {"te.txt", "model.txt", "p.txt"}, "Warning: arguments after the file names are ignored: q.txt\n"},
    };
    for (const Warned& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RunResult> runs;
        // Fills runs in a fixed order: index 0 is the run that should warn, index 1 its plain
        // counterpart. Each gets its own directory, so the second does not find files written by
        // the first.
        for (const auto* arguments : {&c.arguments, &c.sameAs}) {
            ScratchDir directory;
            directory.write("tr.txt", kData);
            directory.write("te.txt", kData);
            directory.write("model.txt", kModel);
            runs.push_back(runProgram(c.program, *arguments, directory.path().string()));
        }
        EXPECT_EQ(runs[0].exitStatus, 0) << runs[0].output;
        // Compared as a whole, so a second warning or other text on standard error fails the test
        // as well.
        EXPECT_EQ(runs[0].errors, c.warning);
        EXPECT_EQ(runs[1].errors, "");
        // Only the timings may differ, so the warning must not show up on standard output, and an
        // ignored "-i 5" must not add cycles.
        EXPECT_EQ(maskTimings(runs[0].output), maskTimings(runs[1].output));
    }

    // A test file none of whose labels the model knows: every prediction
    // counts as wrong, which the run says.
    for (const char* program : {MIREL_TAG_BINARY, MIREL_FIT_BINARY}) {
        SCOPED_TRACE(program);
        ScratchDir directory;
        directory.write("tr.txt", kData);
        directory.write("model.txt", kModel);
        directory.write("other.txt", "X x\nY y\n\n");
        // Made a string first, so that the text of the two paths is compared and not their
        // addresses.
        const bool tagger = std::string(program) == MIREL_TAG_BINARY;
        const RunResult run =
            runProgram(program,
                       tagger ? std::vector<std::string>{"other.txt", "model.txt", "p.txt"}
                              : std::vector<std::string>{"-i", "1", "-t", "other.txt", "tr.txt", "m.txt"},
                       directory.path().string());
        // Unknown labels make the evaluation useless but not the run, so both programs still end
        // with success.
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(run.errors,
                  "Warning: no label of the test file other.txt is a label of the model; its evaluation can find no "
                  "prediction right.\n");
    }
}

}  // namespace
}  // namespace mirel::testing
