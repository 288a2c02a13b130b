// TrainOptions against Mirel_fit's command line: each setting gives the run
// options of the matching option, and the defaults are the program's.
#include "library/core_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mirel/error.h"
#include "tests/support/test_support.h"
#include "trainer/trainer_arguments.h"

namespace mirel {
namespace {

// The training settings of `options`, one per line.
std::string settings(const Options& o) {
    // Returned as one text so that a failed comparison shows the differing settings by name.
    // std::to_string writes a double with six decimals: 1e-5 becomes 0.000010, while a value below
    // about 5e-7 would read as zero, so the values tested have to be larger than that.
    std::string text;
    // Generic, so that std::to_string picks the overload for each field's type; a bool is promoted
    // to int and reads 0 or 1.
    auto add = [&](const char* name, const auto& value) { text += std::string(name) + "=" + std::to_string(value) + "\n"; };
    add("priorVariance", o.priorVariance);
    add("penaltyMethod", o.penaltyMethod);
    add("l1Given", o.l1Given);
    add("l1Weight", o.l1Weight);
    add("maxIterations", o.maxIterations);
    add("initialLambda", o.initialLambda);
    add("lbfgsEps", o.lbfgsEps);
    add("stopEps", o.stopEps);
    add("lbfgsMemory", o.lbfgsMemory);
    add("scaling", o.scaling);
    add("rareFeatureThreshold", o.rareFeatureThreshold);
    add("rareContextThreshold", o.rareContextThreshold);
    add("bigramEdge", o.bigramEdge);
    add("bigramState", o.bigramState);
    add("threadCount", o.threadCount);
    add("edgeFeatureWeight", o.edgeFeatureWeight);
    add("compactModel", o.compactModel);
    add("debugLevel", o.debugLevel);
    return text;
}

// Takes the words by value because it completes them into a command line: the program name goes
// first, as argv[0], and a training file last. settings() leaves the file name out, so "train.txt"
// has no effect on the comparison.
Options parsed(std::vector<std::string> words) {
    words.insert(words.begin(), "Mirel_fit");
    words.push_back("train.txt");
    // These pointers refer to the strings in `words`, which must not change or grow until parsing
    // is done.
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    Options options;
    testing::captureStdout([&] { trainer::parseArguments(static_cast<int>(argv.size()), argv.data(), options); });
    return options;
}

TEST(CoreOptions, EachSettingIsItsMirelFitOption) {
    struct Case {
        std::function<void(TrainOptions&)> set;
        std::vector<std::string> words;
    };
    // The first case sets nothing and so compares the defaults. Every other case changes one
    // setting and still compares all of them, so a setting that disturbs another one fails too.
    const std::vector<Case> cases = {
        {[](TrainOptions&) {}, {}},
        {[](TrainOptions& o) { o.variance = 3.5; }, {"-v", "3.5"}},
        {[](TrainOptions& o) { o.penalty = "l1"; }, {"-o", "1"}},
        {[](TrainOptions& o) { o.penalty = "none"; }, {"-o", "0"}},
        {[](TrainOptions& o) { o.l1 = 0.25; }, {"--l1", "0.25"}},
        {[](TrainOptions& o) { o.maxIterations = 7; }, {"-i", "7"}},
        {[](TrainOptions& o) { o.initialWeight = 0.5; }, {"-l", "0.5"}},
        {[](TrainOptions& o) { o.lbfgsEpsilon = 1e-5; }, {"-e", "1e-5"}},
        {[](TrainOptions& o) { o.stopEpsilon = 0.01; }, {"-p", "0.01"}},
        {[](TrainOptions& o) { o.lbfgsMemory = 4; }, {"-m", "4"}},
        {[](TrainOptions& o) { o.scaling = false; }, {"-c", "0"}},
        {[](TrainOptions& o) { o.featureThreshold = 2; }, {"-f", "2"}},
        {[](TrainOptions& o) { o.contextThreshold = 3; }, {"-r", "3"}},
        {[](TrainOptions& o) { o.edgeFeatures = false; }, {"-b", "0"}},
        {[](TrainOptions& o) { o.bigramStateFeatures = true; }, {"-j", "1"}},
        {[](TrainOptions& o) { o.threads = 0; }, {"-x", "0"}},
        {[](TrainOptions& o) { o.threads = 5; }, {"-x", "5"}},
        {[](TrainOptions& o) { o.edgeWeight = 0.5; }, {"-a", "0.5"}},
        {[](TrainOptions& o) { o.compact = true; }, {"--compact"}},
        {[](TrainOptions& o) { o.debugLevel = 0; }, {"-u", "0"}},
        {[](TrainOptions& o) { o.debugLevel = 3; }, {"-u", "3"}},
    };
    for (const Case& c : cases) {
        TrainOptions options;
        c.set(options);
        // Both sides are complete settings() texts; the option words are added to a failure
        // because the loop has no other name for a case.
        EXPECT_EQ(settings(library::coreOptions(options)), settings(parsed(c.words)))
            << ::testing::PrintToString(c.words);
    }
}

// The library must report an unknown penalty, a negative C1 and an infinite C1 as Error; any other
// exception type fails the test as well.
TEST(CoreOptions, RefusesWhatMirelFitRefuses) {
    const std::vector<std::function<void(TrainOptions&)>> bad = {
        [](TrainOptions& o) { o.penalty = "l3"; },
        [](TrainOptions& o) { o.l1 = -1.0; },
        [](TrainOptions& o) { o.l1 = std::numeric_limits<double>::infinity(); },
    };
    for (const auto& set : bad) {
        TrainOptions options;
        set(options);
        EXPECT_THROW(library::coreOptions(options), Error);
    }
}

}  // namespace
}  // namespace mirel
