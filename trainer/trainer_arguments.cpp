/*
 * Turns the command line into an Options object and then into the list of files a run touches.
 * parseArguments builds a table whose handlers each write into the caller's Options, has
 * scanOptions work through the arguments with it, takes the file names that are left, and only
 * then checks combinations of options. runFiles expects Options that have passed those checks, and
 * pairs each file with its role and the message for a failure to open it. Bad combinations end in
 * a ProgramExit exception, so callers must let it reach the place that ends the program.
 */
#include "trainer/trainer_arguments.h"

#include "core/console.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/command_line.h"
#include "core/program_exit.h"
#include "core/progress_options.h"

namespace mirel::trainer {

// Only prints and returns; it is also handed as a callback to scanOptions and failMissingFile. The
// defaults are plain text here, so a changed default has to be changed in this text too. The long
// text is itself the format string, so a percent sign added to it must be doubled.
void printUsage() {
    consolePrintf("\nMirel_fit %s: Conditional Random Fields, learning module     %s\n", "1.0", "26 Sep, 2005");
    printBanner();
    consolePrintf(
        "   usage: Mirel_fit [options] example_file model_file\n\n"
        "Arguments:\n"
        "         example_file-> file with training data\n"
        "         model_file  -> file to store learned model\n"
        "General options:\n"
        "         -?         -> this help\n"
        "         -d string  -> dictionary file, default value [dict.txt]\n"
        "         -i int\t\t-> maximal number of iterations for L-BFGS, default value [60]\n"
        "         -l int\t\t-> initial value for lamda, default value [0.0]\n"
        "         -v double\t-> to avoid overfitting, penalize the likelihood with a special gaussian weight prior variance, default value [100]\n"
        "         -e double\t-> eps for convergence, defined for L-BFGS, default value [0.0001]\n"
        "         -p double\t-> eps for stop condition, default value [0.001]\n"
        "         -m int\t\t-> a parameter defined for L-BFGS, default value [7], the value should range in [3, 7]\n"
        "         -u int\t\t-> control amount of debug information output, default value [1]\n"
        "         -c int\t\t-> scale to avoid numerical problems, default value [1]\n"
        "         -f int\t\t-> rare threshold for feature selection, default value [1]\n"
        "         -r int\t\t-> rara threshold for context prediction selection, default value [1]\n"
        "         -h int\t\t-> file contains information about chunks, default value [chunk.txt]. If it is set the evaluation program will evaluate the result at chunk level\n"
        "         -b bool\t-> indicate if we use bigram edge features, false indicates that no edge features will be used, true indicates bigram edge features will be used [true]\n"
        "         -j bool\t-> indicate if we use bigram state features, false indicates unigram state features (e.g. yi, xi), true indicates bigram state features (e.g. yi, yi-1, xi) will also be used [false]\n"
        "         -t int\t\t-> test file name. If it is set, the program will apply the trained model to the test file in each iteration\n"
        "         -o int\t\t-> penalty loss method, 1 denotes L1-norm, 2 denotes L2-norm (default)\n"
        "         -x int\t\t-> number of the threads (default value: 2)\n"
        "         -a int\t\t-> the weight of state feature/edge feature, (default value: 1)\n");
}

namespace {

// The value of --l1: a whole decimal number, finite and not negative.
double l1WeightOf(const std::string& text) {
    char* end = nullptr;
    // strtod leaves end at the first character it could not use, so for "0.5x" end points at the x
    // and the text is refused.
    const double value = std::strtod(text.c_str(), &end);
    // The empty text needs its own test: nothing is converted, yet end already points at the
    // terminating null. The finite test refuses "nan" and "inf" as well as "1e400", which
    // overflows to infinity. Zero passes.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0) {
        throw ProgramExit(1, "\nOption --l1 takes a number C1 >= 0, not '" + text + "'.\n");
    }
    return value;
}

}  // namespace

// Fields whose option is absent keep the value they had on entry, so the caller's Options supplies
// the defaults. When this throws, options may already be partly changed.
void parseArguments(int argc, const char* const* argv, Options& options) {
    Options& o = options;
    OptionTable table{"Mirel_fit", {}, {}, {}};
    // Each handler holds a reference to the caller's Options, so the table must not outlive this
    // call. The handlers of -t and -h also set a flag, which tells a name that was given from one
    // left at its default.
    table.letters = {
        {'a', [&o](const std::string& v) { o.edgeFeatureWeight = toDouble(v); }},
        {'b', [&o](const std::string& v) { o.bigramEdge = toBool(v); }},
        {'c', [&o](const std::string& v) { o.scaling = toInt(v); }},
        {'d', [&o](const std::string& v) { o.dictFile = v; }},
        {'e', [&o](const std::string& v) { o.lbfgsEps = toDouble(v); }},
        {'f', [&o](const std::string& v) { o.rareFeatureThreshold = toInt(v); }},
        {'h', [&o](const std::string& v) { o.chunkFile = v; o.chunkFileGiven = 1; }},
        {'i', [&o](const std::string& v) { o.maxIterations = toInt(v); }},
        {'j', [&o](const std::string& v) { o.bigramState = toBool(v); }},
        {'l', [&o](const std::string& v) { o.initialLambda = toDouble(v); }},
        {'m', [&o](const std::string& v) { o.lbfgsMemory = toInt(v); }},
        {'o', [&o](const std::string& v) { o.penaltyMethod = toInt(v); }},
        {'p', [&o](const std::string& v) { o.stopEps = toDouble(v); }},
        {'r', [&o](const std::string& v) { o.rareContextThreshold = toInt(v); }},
        {'t', [&o](const std::string& v) { o.testFile = v; o.testFileGiven = 1; }},
        {'u', [&o](const std::string& v) { o.debugLevel = toInt(v); }},
        {'v', [&o](const std::string& v) { o.priorVariance = toDouble(v); }},
        {'x', [&o](const std::string& v) { o.threadCount = toInt(v); }},
    };
    // Long options: one row each; --help lists them in this order.
    table.longs = {
        {"chunks", "", "after every cycle's evaluation (-t), also the chunk-level scores",
         [&o](const std::string&) { o.chunkScores = true; }},
        {"scheme", "NAME", "tagging scheme of the chunks: IOB1, IOB2 (BIO), IOE1, IOE2, IOBES (BILOU); "
                           "default: inferred from the labels",
         [&o](const std::string& v) { o.scheme = toScheme(v); }},
        progressOption(),
        quietOption(),
        {"l1", "C1",
         "subtract C1 * sum |lambda| from the objective and train with OWL-QN (sparse models); "
         "with -o 2 the prior of -v applies as well, otherwise only C1",
         [&o](const std::string& v) {
             // The weight is checked first, so a refused value leaves both fields alone. The flag
             // keeps "--l1 0" distinct from no --l1 at all, which the weight alone could not show
             // if its default is zero.
             o.l1Weight = l1WeightOf(v);
             o.l1Given = true;
         }},
        {"compact", "", "write only the features of non-zero weight to the model file, renumbered in order",
         [&o](const std::string&) { o.compactModel = true; }},
        {"template", "FILE", "read the data files as column files and expand them by this feature template",
         [&o](const std::string& v) { o.templateFile = v; }},
        {"checkpoint", "FILE", "after every K-th cycle, save what resuming needs to FILE (replaced)",
         [&o](const std::string& v) { o.checkpointFile = v; }},
        {"checkpoint-every", "K", "cycles between checkpoints, default value [10]",
         [&o](const std::string& v) {
             o.checkpointEvery = toPositiveCount(v, "--checkpoint-every needs a positive number of cycles");
         }},
        {"resume", "FILE", "continue the training saved in checkpoint FILE (same data and options)",
         [&o](const std::string& v) { o.resumeFile = v; }},
        {"init", "MODEL", "start from the weights of model file MODEL; new features start at -l",
         [&o](const std::string& v) { o.initModelFile = v; }},
        {"best-model", "FILE", "after every cycle that scores best so far on the test file (-t), its model "
                               "(scored by chunk F1 with --chunks, else token accuracy)",
         [&o](const std::string& v) { o.bestModelFile = v; }},
        {"curve", "FILE", "after every cycle, its figures as a row of a CSV file",
         [&o](const std::string& v) { o.curveFile = v; }},
        {"plot", "FILE", "after every cycle, an SVG chart of the objective and the held-out scores",
         [&o](const std::string& v) { o.plotFile = v; }},
        {"memory-limit", "MB", "stop before training when it would need more than MB megabytes "
                               "(default: the machine's physical memory)",
         [&o](const std::string& v) { o.memoryLimitMB = std::max(0, toInt(v)); }},
    };
    // Needed because the usage text marks some arguments with the wrong type, such as int for the
    // test file name of -t.
    table.notes =
        "What the usage above says loosely: -l and -a take decimal numbers, -t and -h file names,\n"
        "-b and -j 0 or 1; -h is accepted and not used. -i counts training cycles (objective\n"
        "evaluations). Options come before the file names; model_file defaults to model.txt.\n";
    // The handlers have filled options by the time this returns, and index is the position of the
    // first argument that is not an option. The checks of combinations wait until here so that the
    // order of options does not matter: --chunks may stand before or after -t.
    int index = scanOptions(argc, argv, table, printUsage);
    // With argc 5 and index 2, argv[2] is the training file, argv[3] the model file, and argv[4]
    // is reported as ignored. With a single name left, modelFile keeps its default.
    if (index < argc) {
        options.trainFile = argv[index];
        if (index + 1 < argc) options.modelFile = argv[index + 1];
        warnIgnoredArguments(argc, argv, index + 2);
    }
    // Tests the field and not index, so an empty string given as the file name is treated like a
    // missing one.
    if (options.trainFile.empty()) {
        failMissingFile("\nIt is necessary to provide the train file.\n", printUsage);
    }
    // Both options below depend on scores that exist only when a test file is evaluated. Testing
    // the flag keeps this in step with runFiles, which lists the test file by the same flag.
    if (!options.testFileGiven) {
        if (options.chunkScores) throw ProgramExit(1, "\n--chunks scores the test file: it needs -t.\n");
        if (!options.bestModelFile.empty()) {
            throw ProgramExit(1, "\n--best-model is chosen on the test file: it needs -t.\n");
        }
    }
    // Each option would supply the starting weights, so a run can follow only one of them.
    if (!options.resumeFile.empty() && !options.initModelFile.empty()) {
        throw ProgramExit(1, "\n--resume and --init can not be used together: a resumed run takes its "
                             "weights from the checkpoint.\n");
    }
    // At least one worker computes the log-likelihood.
    if (options.threadCount < 1) options.threadCount = 1;
}

// Only builds the list and opens nothing. The training, model and dictionary files are always
// listed; the others appear only when their option was given, so a run without extra options
// yields one input and two outputs.
RunFiles runFiles(const Options& options) {
    RunFiles files;
    files.inputs.push_back({kTrainingFile, options.trainFile, "Can not open data file " + options.trainFile});
    // Goes by the flag, whereas the optional files below count as given when their name is not
    // empty.
    if (options.testFileGiven) {
        files.inputs.push_back({kTestFile, options.testFile, "Can not open data file " + options.testFile});
    }
    if (!options.templateFile.empty()) {
        files.inputs.push_back({kTemplateFile, options.templateFile, "Can not open template file " + options.templateFile});
    }
    if (!options.initModelFile.empty()) {
        files.inputs.push_back({kInitialModelFile, options.initModelFile,
                                "Can not open model file " + options.initModelFile + " given to --init"});
    }
    files.outputs.push_back({kModelFile, options.modelFile, "Can not write model file " + options.modelFile});
    files.outputs.push_back(
        {kDictionaryFile, options.dictFile, "Can not write dictionary file " + options.dictFile});
    // The checkpoint resumed from is read whole before anything is written,
    // so --checkpoint may name it: it is not listed as an input.
    if (!options.checkpointFile.empty()) {
        files.outputs.push_back({kCheckpointFile, options.checkpointFile,
                                 "Can not write checkpoint file " + options.checkpointFile});
    }
    // Holds pointers to the names in options, which outlives the loop, so no string is copied
    // until an entry is made.
    const std::pair<const char*, const std::string*> reports[] = {
        {kBestModelFile, &options.bestModelFile}, {kCurveFile, &options.curveFile}, {kPlotFile, &options.plotFile}};
    for (const auto& [role, path] : reports) {
        // The role serves twice, as the entry's key and as words in the message, so its text must
        // read well after "Can not write". It is made a std::string because two character pointers
        // can not be joined with a plus sign.
        if (!path->empty()) files.outputs.push_back({role, *path, "Can not write " + std::string(role) + " " + *path});
    }
    return files;
}

}  // namespace mirel::trainer
