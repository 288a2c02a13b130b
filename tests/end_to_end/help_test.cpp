// --help and --version of both programs: exit 0; --help is the usage of -?
// followed by the long options, and every option it lists is one the
// program accepts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::ScratchDir;
using testing::runProgram;

struct Program {
    const char* binary;
    const char* name;
};

const Program programs[] = {{MIREL_FIT_BINARY, "Mirel_fit"}, {MIREL_TAG_BINARY, "Mirel_tag"}};

// The "--name VALUE" lines of the long options' section, as "--name" and
// whether a value follows.
std::vector<std::pair<std::string, bool>> listedOptions(const std::string& help) {
    std::vector<std::pair<std::string, bool>> options;
    std::istringstream lines(help.substr(help.find("Long options:\n")));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, next;
        words >> name >> next;
        if (name.rfind("--", 0) == 0) options.emplace_back(name, next != "->");
    }
    return options;
}

TEST(HelpTest, HelpIsTheUsageThenEveryLongOptionAndVersionIsOneLine) {
    for (const Program& program : programs) {
        ScratchDir dir;
        const auto usage = runProgram(program.binary, {"-?"}, dir.path().string());
        const auto help = runProgram(program.binary, {"--help"}, dir.path().string());
        EXPECT_EQ(help.exitStatus, 0) << program.name;
        ASSERT_EQ(help.output.substr(0, usage.output.size()), usage.output) << program.name;
        EXPECT_EQ(help.output.substr(usage.output.size(), 14), "Long options:\n") << program.name;

        const auto version = runProgram(program.binary, {"--version"}, dir.path().string());
        EXPECT_EQ(version.exitStatus, 0);
        EXPECT_EQ(version.output, std::string(program.name) + " 1.0\n");
        // Later among the options, --version is still answered.
        const auto late = runProgram(program.binary, {"-u", "1", "--version"}, dir.path().string());
        EXPECT_EQ(late.exitStatus, 0);
        EXPECT_NE(late.output.find(std::string(program.name) + " 1.0\n"), std::string::npos);

        const auto options = listedOptions(help.output);
        ASSERT_GE(options.size(), 2u) << program.name;
        EXPECT_EQ(options[options.size() - 2].first, "--help");
        EXPECT_EQ(options.back().first, "--version");
        for (const auto& [name, takesValue] : options) {
            if (name == "--help" || name == "--version") continue;
            // Without a data file the run stops after the options (or at a
            // value the option refuses); the scan must know the option.
            std::vector<std::string> arguments{name};
            if (takesValue) arguments.push_back("1");
            const auto run = runProgram(program.binary, arguments, dir.path().string());
            EXPECT_EQ(run.output.find("Unrecognized option"), std::string::npos)
                << program.name << " " << name << ":\n" << run.output;
            EXPECT_EQ(run.output.find("Missing value for option"), std::string::npos)
                << program.name << " " << name << ":\n" << run.output;
        }
    }
}

}  // namespace
}  // namespace mirel
