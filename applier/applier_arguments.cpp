/*
 * Translates the command line into Options and then into the list of files the run touches.
 * parseArguments describes the options as a table of handlers, each writing into the caller's
 * Options, and lets the shared scanner walk the arguments; what follows the options is taken by
 * position as file names. runFiles reads the finished Options, so it has to come after
 * parseArguments. Its list lets the files be checked before the model and data are loaded.
 */
#include "applier/applier_arguments.h"

#include "core/console.h"

#include <cstdio>

#include "core/command_line.h"
#include "core/progress_options.h"
#include "core/program_exit.h"

namespace mirel::applier {

// Handed as a callback to the option scanner and to the missing-file failure, so both show the
// same text. The long options are not in it; they are described by their rows in parseArguments.
void printUsage() {
    consolePrintf("\nMirel_check %s: Conditional Random Fields, classification module     %s\n", "1.0",
                "26 Sep, 2005");
    printBanner();
    consolePrintf(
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
        "         -a int\t\t-> the weight of state feature/edge feature, (default value: 1)\n");
}

// Fields whose option or file name is absent keep the values `options` came in with, so the caller
// passes an Options that already holds the defaults.
void parseArguments(int argc, const char* const* argv, Options& options) {
    Options& o = options;
    // The table starts with the program name alone; the letters, long options and notes are filled
    // in below and must be complete before the scan.
    OptionTable table{"Mirel_tag", {}, {}, {}};
    // Each handler captures the caller's Options by reference, which is sound because the table
    // does not outlive this call. The handlers of -h and -x set a flag beside the name, so that a
    // given file can be told from a default name; runFiles relies on the flag of -x.
    table.letters = {
        {'a', [&o](const std::string& v) { o.edgeFeatureWeight = toDouble(v); }},
        {'b', [&o](const std::string& v) { o.bigramEdge = toBool(v); }},
        {'c', [&o](const std::string& v) { o.scaling = toInt(v); }},
        {'d', [&o](const std::string& v) { o.dictFile = v; }},
        {'h', [&o](const std::string& v) { o.chunkFile = v; o.chunkFileGiven = 1; }},
        {'n', [&o](const std::string& v) { o.labelCount = toInt(v); }},
        {'u', [&o](const std::string& v) { o.debugLevel = toInt(v); }},
        {'x', [&o](const std::string& v) { o.debugFile = v; o.debugFileGiven = 1; }},
    };
    // Long options: one row each; --help lists them in this order.
    table.longs = {
        {"chunks", "", "after the evaluation, also the chunk-level scores",
         [&o](const std::string&) { o.chunkScores = true; }},
        {"scheme", "NAME", "tagging scheme of the labels: IOB1, IOB2 (BIO), IOE1, IOE2, IOBES (BILOU); "
                           "decoding keeps to its transitions; default: inferred for the chunks only",
         [&o](const std::string& v) { o.scheme = toScheme(v); }},
        progressOption(),
        quietOption(),
        {"template", "FILE", "read the example file as a column file and expand it by this feature template "
                             "(a model trained with one needs none)",
         [&o](const std::string& v) { o.templateFile = v; }},
        {"marginals", "", "add to each predicted label its marginal probability, and a line # P= per sequence",
         [&o](const std::string&) { o.marginals = true; }},
        {"all-marginals", "", "add to each predicted label the marginal probability of every label",
         [&o](const std::string&) { o.allMarginals = true; }},
        {"nbest", "N", "write the N most probable label paths of each sequence",
         [&o](const std::string& v) { o.nbestCount = toPositiveCount(v, "Option --nbest needs a positive whole number below 10^9"); }},
        {"allowed", "FILE", "decode each token only to the labels FILE lists for it",
         [&o](const std::string& v) { o.allowedFile = v; }},
        {"threads", "N", "decode the test set on N threads, at most one per core (the same labels as on one); default 1",
         [&o](const std::string& v) { o.decodeThreads = toPositiveCount(v, "Option --threads needs a positive whole number below 10^9"); }},
    };
    // Positional arguments: test file, model file, prediction file; the rest is ignored, with a warning.
    table.notes =
        "What the usage above says loosely: example_file is the data to label, model_file the model\n"
        "to read (default model.txt), prediction_file the predictions to write (default pred.txt).\n"
        "-x takes the debug copy's file name, -a a decimal number, -b 0 or 1; -n, -d, -h and -u\n"
        "are accepted and not used. Options come before the file names.\n";
    // Gives the index of the first argument after the options. With "Mirel_tag -c 1 test.txt
    // model.txt" it is 3 and argc is 5: the test and model files are set, index + 2 equals argc,
    // and the prediction file keeps its default.
    int index = scanOptions(argc, argv, table, printUsage);
    if (index < argc) options.testFile = argv[index];
    if (index + 1 < argc) options.modelFile = argv[index + 1];
    if (index + 2 < argc) options.predictionFile = argv[index + 2];
    // Three names are used at most, so the extra arguments start at index + 3, which may lie past
    // argc.
    warnIgnoredArguments(argc, argv, index + 3);
    // Tests the name rather than the argument count, so an empty string given as the first file
    // name is refused as well.
    if (options.testFile.empty()) {
        failMissingFile("\nIt is necessary to provide the test file.\n", printUsage);
    }
}

// Each entry pairs a file's role and path with the message for a failure to open it. The test and
// model files and the prediction file are listed in every run, the others only when asked for.
RunFiles runFiles(const Options& options) {
    RunFiles files;
    files.inputs.push_back({kTestFile, options.testFile, "Can not open data file " + options.testFile});
    files.inputs.push_back({kModelFile, options.modelFile, "Can not open model file " + options.modelFile});
    // An empty name means that the option was not given; listing it would have a file without a
    // name checked.
    if (!options.templateFile.empty()) {
        files.inputs.push_back({kTemplateFile, options.templateFile, "Can not open template file " + options.templateFile});
    }
    if (!options.allowedFile.empty()) {
        files.inputs.push_back({kAllowedLabelsFile, options.allowedFile,
                                "Can not open allowed-labels file " + options.allowedFile});
    }
    files.outputs.push_back({kPredictionFile, options.predictionFile, "Open prediction file failed!"});
    // Goes by the flag and not by the name, unlike the optional inputs above, so a name in
    // debugFile alone does not add an output.
    if (options.debugFileGiven) {
        files.outputs.push_back({kDebugFile, options.debugFile, "Can not write debug file " + options.debugFile});
    }
    return files;
}

}  // namespace mirel::applier
