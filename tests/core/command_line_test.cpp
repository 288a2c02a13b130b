/*
 * Drives scanOptions with made-up argument lists through one helper, scan, which supplies a small
 * option table, captures standard output and turns a ProgramExit into a plain exit status. The
 * tests compare the returned index, the values the handlers stored and the exact text printed.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

// A scan that ends in ProgramExit leaves index at -1, since the throw skips its assignment; a
// normal return leaves exitStatus at -1.
struct Scan {
    int index = -1;
    int exitStatus = -1;  // -1: no ProgramExit
    std::string output;
    std::string name;
    bool flag = false;
};

Scan scan(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "prog");
    std::vector<const char*> argv;
    // The pointers refer to the strings inside arguments, so that vector must not change once this
    // loop has run.
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    Scan result;
    OptionTable table{"prog", {}, {}, "NOTES\n"};
    table.letters = {{'i', [](const std::string&) {}}};
    table.longs = {{"name", "FILE", "a named file", [&result](const std::string& v) { result.name = v; }},
                   {"flag", "", "a flag", [&result](const std::string&) { result.flag = true; }}};
    result.output = testing::captureStdout([&] {
        try {
            result.index = scanOptions(static_cast<int>(argv.size()), argv.data(), table,
                                       [] { std::printf("USAGE\n"); });
        } catch (const ProgramExit& exit) {
            result.exitStatus = exit.exitStatus();
        }
    });
    return result;
}

TEST(CommandLineTest, LongOptionsTakeTheirValueEitherWayAndMixWithLetters) {
    Scan s = scan({"--name", "a.txt", "-i", "3", "--flag", "train"});
    // The index counts the program name at 0, so "train", the first argument left over, is at 6.
    EXPECT_EQ(s.index, 6);
    EXPECT_EQ(s.name, "a.txt");
    EXPECT_TRUE(s.flag);
    // The first '=' ends the option's name; later ones belong to the value, here "b=c".
    s = scan({"--name=b=c", "train"});
    EXPECT_EQ(s.name, "b=c");
    EXPECT_EQ(s.index, 2);
    // A bare "--" ends the options: scanning stops at index 2 and "--flag" stays an ordinary
    // argument, its handler not called.
    s = scan({"--", "--flag"});
    EXPECT_EQ(s.index, 2);
    EXPECT_FALSE(s.flag);
}

TEST(CommandLineTest, HelpVersionAndMistakes) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0,
         "USAGE\nLong options:\n         --name FILE              -> a named file\n"
         "         --flag                   -> a flag\n"
         "         --help                   -> this help, followed by the long options\n"
         "         --version                -> the program's version\n"
         "\nNOTES\n"},
        {{"--version"}, 0, "prog 1.0\n"},
        {{"--nam", "x"}, 1, "\nUnrecognized option --nam!\n\nUSAGE\n"},
        {{"--name"}, 1, "\nMissing value for option --name!\n\nUSAGE\n"},
        {{"--flag=1", "t"}, 1, "\nOption takes no value: --flag=1!\n\nUSAGE\n"},
    };
    for (const Case& c : cases) {
        const Scan s = scan(c.arguments);
        EXPECT_EQ(s.exitStatus, c.exitStatus) << c.arguments[0];
        EXPECT_EQ(s.output, c.output) << c.arguments[0];
    }
}

}  // namespace
}  // namespace mirel
