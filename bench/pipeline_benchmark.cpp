// Times every model-building step of Mirel_fit before training on a data
// file of ours and prints one table row per step: seconds, the counts the
// step leaves, and the peak resident memory so far.
//
//   pipeline_benchmark DATA_FILE [-r N] [-f N] [-j 0|1]
//
// DATA_FILE may also come from MIREL_BENCH_DATA. The model and dictionary
// files are written into a temporary directory and removed again.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/options.h"
#include "core/program_exit.h"
#include "trainer/context_dictionary_builder.h"
#include "trainer/feature_extraction.h"
#include "trainer/feature_pruning.h"
#include "trainer/model_writer.h"
#include "trainer/trainer_arguments.h"

namespace {

using namespace mirel;

// Reads the process's high-water mark, which never falls, so a step that needs less memory than an
// earlier one repeats the earlier figure.
long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `step` with standard output silenced (the steps print progress dots)
// and returns its wall-clock time in seconds.
double timeQuietly(const std::function<void()>& step) {
    // Rows still buffered must go out before the switch, or a later flush would send them to the
    // null device.
    std::fflush(stdout);
    // This copy of the original descriptor is the only way back once dup2 has replaced standard
    // output.
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    auto start = std::chrono::steady_clock::now();
    // The step must not let an exception escape, since the lines that restore standard output come
    // after it. That is why the reading step catches ProgramExit inside its own lambda.
    step();
    // Pushes the step's leftover dots into the null device; flushed after the restore, they would
    // land in the table. The clock is read afterwards, so this flush counts towards the step's
    // time.
    std::fflush(stdout);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return seconds;
}

// Counts repeats, not distinct predicates. It is called on the same data after reading and again
// after pruning, so the two rows show how many occurrences pruning removed.
std::size_t predicateOccurrences(const DataSet& data) {
    std::size_t total = 0;
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) total += observation.predicates.size();
    }
    return total;
}

// State features the caches of `data` stand for (one per group member of every entry).
std::size_t cachedFeatures(const FeatureGenerator& generator, const DataSet& data) {
    std::size_t total = 0;
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            // Each entry is a group index, so the group's size is added rather than one: an
            // observation whose two groups hold 3 and 2 features adds 5.
            for (const std::int32_t group : observation.stateFeatures) total += generator.stateFeatureGroup(group).size();
        }
    }
    return total;
}

// The column widths match those of the header printed in main. The memory figure is taken when the
// row is printed, after the step has ended.
void row(const char* step, double seconds, const std::string& counts) {
    std::printf("%-22s %9.3f  %-52s %9ld\n", step, seconds, counts.c_str(), peakResidentKilobytes());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* dataFile = std::getenv("MIREL_BENCH_DATA");
    // Later arguments win: a path on the command line replaces the one from the environment, and
    // of several paths the last is kept. An option is recognised only when a value follows it, and
    // ++i skips that value.
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "-r") == 0) {
            options.rareContextThreshold = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "-f") == 0) {
            options.rareFeatureThreshold = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "-j") == 0) {
            // Any nonzero number turns the option on; text that is not a number reads as 0 and
            // turns it off.
            options.bigramState = std::atoi(argv[++i]) != 0;
        } else {
            dataFile = argv[i];
        }
    }
    if (!dataFile) {
        std::printf("usage: pipeline_benchmark DATA_FILE [-r N] [-f N] [-j 0|1] (or set MIREL_BENCH_DATA)\n");
        return 1;
    }

    std::printf("data %s, -r %d -f %d -j %d\n", dataFile, options.rareContextThreshold,
                options.rareFeatureThreshold, options.bigramState ? 1 : 0);
    std::printf("%-22s %9s  %-52s %9s\n", "step", "seconds", "counts", "peak KiB");

    DataSet trainData;
    std::string failure;
    // A failure is carried out of the lambda as text, because anything printed inside would be
    // lost in the silenced output.
    double seconds = timeQuietly([&] {
        try {
            readDataFile(dataFile, trainData, options);
        } catch (const ProgramExit& exit) {
            failure = exit.what();
        }
    });
    if (!failure.empty()) {
        std::printf("%s", failure.c_str());
        return 1;
    }
    // Sequence lengths are summed outside the timed step, so counting doesn't lower the tokens/s
    // figure: 200000 tokens read in 0.5 seconds give 400000.
    std::size_t tokens = 0;
    for (const Sequence& sequence : trainData) tokens += sequence.size();
    row("read", seconds,
        std::to_string(trainData.size()) + " sequences, " + std::to_string(tokens) + " tokens, " +
            std::to_string(predicateOccurrences(trainData)) + " predicates (" +
            std::to_string(options.predicateDictionary.count()) + " distinct), " +
            std::to_string(options.labelCount) + " labels, " +
            std::to_string(static_cast<long long>(static_cast<double>(tokens) / seconds)) + " tokens/s");

    CrfModel model;
    // The model and its generator hold plain pointers to these locals, so they are wired up before
    // any step that takes the generator. The options and data are declared before the model and
    // therefore outlive it.
    model.options = &options;
    FeatureGenerator& generator = model.generator;
    generator.trainData = &trainData;
    generator.options = &options;
    generator.dictionary = &model.contexts;

    // The steps share state through the generator and must keep this order: extraction follows the
    // dictionary, and pruning shrinks what the caches are then built from.
    seconds = timeQuietly([&] { trainer::buildDictionary(trainData, model.contexts); });
    row("dictionary", seconds, std::to_string(model.contexts.size()) + " context predicates");

    seconds = timeQuietly([&] { trainer::extractFeatures(generator); });
    row("extraction", seconds, std::to_string(generator.featureCount()) + " features");

    seconds = timeQuietly([&] { trainer::pruneContextPredicates(generator); });
    // Both counts are taken again from the same objects as before, now reduced in place by
    // pruning.
    row("pruning", seconds,
        std::to_string(model.contexts.size()) + " context predicates, " +
            std::to_string(predicateOccurrences(trainData)) + " occurrences left");

    seconds = timeQuietly([&] { generator.buildStateCaches(); });
    row("state caches", seconds, std::to_string(cachedFeatures(generator, trainData)) + " cached features");

    seconds = timeQuietly([&] { generator.buildEdgeCache(); });
    row("edge cache", seconds, std::to_string(generator.edgeFeatures.size()) + " edge features");

    std::filesystem::path directory = std::filesystem::temp_directory_path() / "mirel-pipeline-bench-XXXXXX";
    std::string pattern = directory.string();
    // mkdtemp overwrites the trailing X characters in place, so from here on `pattern` holds the
    // real directory name, and both paths below must be formed after this call.
    if (!mkdtemp(pattern.data())) {
        std::printf("cannot create a temporary directory\n");
        return 1;
    }
    // Both paths have to be set before saving, because runFiles takes its file names from these
    // options.
    options.modelFile = pattern + "/model.txt";
    options.dictFile = pattern + "/dict.txt";
    seconds = timeQuietly([&] { trainer::saveModel(model, trainer::runFiles(options)); });
    // The sizes are read from disk, so this row has to come before the directory is removed.
    row("model + dictionary", seconds,
        std::to_string(std::filesystem::file_size(options.modelFile)) + " + " +
            std::to_string(std::filesystem::file_size(options.dictFile)) + " bytes");
    std::filesystem::remove_all(pattern);
    return 0;
}
