// A training run with an installed console sink, as a library run has: every
// line, the minimiser's reports (-u 2) included, reaches the sink and none
// reaches standard output; the sink receives what Mirel_fit prints for the
// same steps.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/crf_model.h"
#include "core/line_reader.h"
#include "core/options.h"
#include "tests/support/test_support.h"
#include "trainer/model_pipeline.h"
#include "trainer/trainer_arguments.h"

namespace mirel {
namespace {

TEST(ConsoleSink, ReceivesTheMinimisersReportsAndStandardOutputNothing) {
    testing::ScratchDir dir;
    // The first sequences of the bundled training file.
    const std::string sample = testing::readFile(std::string(MIREL_SOURCE_DIR) + "/examples/train.txt");
    const std::string train = dir.file("train.txt");
    testing::writeFile(train, sample.substr(0, sample.find("\n\n", 20000) + 2));
    const std::vector<std::string> words = {"Mirel_fit", "-u", "2", "-i", "3", "-x", "2", train, dir.file("model.txt")};

    HeldConsoleText sink;
    const std::string printed = testing::captureStdout([&] {
        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        Options options;
        trainer::parseArguments(static_cast<int>(argv.size()), argv.data(), options);
        const ScopedConsoleSink installed(sink);
        trainer::RunData data;
        trainer::readRunData(LineSource::file(train), nullptr, options, data);
        CrfModel model;
        trainer::trainModel(model, options, data);
    });
    EXPECT_EQ(printed, "");
    EXPECT_NE(sink.text().find("\n   I   NFN    FUNC        GNORM       STEPLENGTH\n"), std::string::npos);

    const auto fit = testing::runProgram(MIREL_FIT_BINARY, std::vector<std::string>(words.begin() + 1, words.end()),
                                         dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0) << fit.errors;
    EXPECT_NE(testing::maskTimings(fit.output).find(testing::maskTimings(sink.text())), std::string::npos)
        << sink.text();
}

}  // namespace
}  // namespace mirel
