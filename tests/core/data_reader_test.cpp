/*
 * Checks how text becomes sequences of labelled observations, from the splitting of one line up to
 * whole files. The reader fills a DataSet and, through Options, the label and predicate
 * dictionaries, and these carry ids from one file to the next. The tests turn the ids back into
 * text to compare them, and check the printed progress dots and the messages of the ProgramExit
 * thrown for files that are refused or can not be opened.
 */
#include "core/data_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_exit.h"
#include "core/tokenizer.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::ScratchDir;
using testing::captureStdout;

// One observation written as "label|pred1|pred2" for compact expectations.
std::string describe(const DataSet& data, const Options& options) {
    // Sequences stand in brackets and observations are separated by one space, so an empty label
    // shows as nothing after the space: "[A|x ]" is A with x, then an observation without label
    // text or predicates.
    std::string text;
    for (const Sequence& sequence : data) {
        text += "[";
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            if (i) text += " ";
            text += options.labelDictionary.labelOf(sequence[i].label);
            for (std::int32_t predicate : sequence[i].predicates) {
                text += "|";
                text += options.predicateDictionary.text(predicate);
            }
        }
        text += "]";
    }
    return text;
}

TEST(TokenizerTest, SplitsAtRunsOfDelimiters) {
    struct Case {
        const char* name;
        std::string text;
        std::string delimiters;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"plain", "a b c", " ", {"a", "b", "c"}},
        {"leading, trailing and repeated", "  a   b  ", " ", {"a", "b"}},
        {"tab is a token character", "a\tb c", " ", {"a\tb", "c"}},
        {"only delimiters", "   ", " ", {}},
        {"empty", "", " ", {}},
        {"several delimiters", "s_2_-1_w", "_", {"s", "2", "-1", "w"}},
    };
    for (const Case& c : cases) {
        Tokenizer tokenizer(c.text, c.delimiters);
        EXPECT_EQ(tokenizer.tokens, c.tokens) << c.name;
        // Positions just outside the token list, -1 and the count itself, give an empty string
        // instead of failing. These lookups come before the nextToken loop on purpose: the loop
        // must still start at the first token, so tokenAt may not move the reading position.
        EXPECT_EQ(tokenizer.tokenAt(-1), "") << c.name;
        EXPECT_EQ(tokenizer.tokenAt(tokenizer.tokenCount()), "") << c.name;
        for (const std::string& token : c.tokens) EXPECT_EQ(tokenizer.nextToken(), token) << c.name;
        // Asked twice, because running past the end must be repeatable and not just work once.
        EXPECT_EQ(tokenizer.nextToken(), "") << c.name;
        EXPECT_EQ(tokenizer.nextToken(), "") << c.name;
    }
}

TEST(DataReaderTest, ReadsSequencesAsTheFormatSays) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
        std::string dots;
    };
    // A sequence ends at an empty line or at the end of the text, and prints one dot. Empty lines
    // in a row make no empty sequences: "\n\nA x\n\n\n\nB y\n\n" gives two sequences and "..". A
    // '#' starts a comment in the first column alone; after spaces it is part of the label.
    const std::vector<Case> cases = {
        {"two sequences", "A x y\nB y\n\nA z\n\n", "[A|x|y B|y][A|z]", ".."},
        {"comment inside a sequence", "A x\n# note\nB y\n\n", "[A|x B|y]", "."},
        {"hash after spaces is a label", "  #A x\n\n", "[#A|x]", "."},
        {"several empty lines", "\n\nA x\n\n\n\nB y\n\n", "[A|x][B|y]", ".."},
        {"line of spaces is an empty label", "A x\n   \n\n", "[A|x ]", "."},
        {"label only", "A\n\n", "[A]", "."},
        {"tab inside a token", "A\tx\nB y\n\n", "[A\tx B|y]", "."},
        {"spaces around and between", "  A   x  y \n\n", "[A|x|y]", "."},
        {"CRLF line ends", "A x\r\nB y\r\n\r\nA z\r\n\r\n", "[A|x B|y][A|z]", ".."},
        {"last sequence without empty line", "A x\n\nB y\nA z", "[A|x][B|y A|z]", ".."},
        {"only comments", "# a\n# b\n", "", ""},
        {"empty file", "", "", ""},
        {"duplicate predicates kept", "A x x\n\n", "[A|x|x]", "."},
    };
    // Each case read from a file and from the same text in memory.
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string path = dir.write("data.txt", c.content);
        for (const LineSource& source : {LineSource::file(path), LineSource::inMemory(c.content, "(text)")}) {
            SCOPED_TRACE(source.name);
            DataSet data;
            // Options is new for each source, so the second read can not lean on dictionary
            // entries made by the first.
            Options options;
            std::string printed = captureStdout([&] { readData(source, data, options); });
            EXPECT_EQ(describe(data, options), c.expected) << c.name;
            EXPECT_EQ(printed, c.dots) << c.name;
            // labelCount is kept beside the dictionary and must agree with it after a read, also
            // when nothing was read.
            EXPECT_EQ(options.labelCount, options.labelDictionary.count()) << c.name;
        }
    }
}

TEST(DataReaderTest, LabelAndPredicateIdsAreSharedAcrossFiles) {
    ScratchDir dir;
    DataSet train, test;
    // One Options serves both reads. The training file gives B label id 0 and A id 1; the test
    // file then finds A again and adds C as 2 and a as 3, which makes four labels.
    Options options;
    captureStdout([&] {
        readDataFile(dir.write("train.txt", "B x\nA y\n\n"), train, options);
        readDataFile(dir.write("test.txt", "A y\nC z\na w\n\n"), test, options);
    });
    EXPECT_EQ(test[0][0].label, 1);
    EXPECT_EQ(test[0][1].label, 2);
    EXPECT_EQ(test[0][2].label, 3);  // differs from "A" only in case
    EXPECT_EQ(options.labelCount, 4);
    // Predicate ids in order of first appearance over both files.
    EXPECT_EQ(train[0][0].predicates, std::vector<std::int32_t>{0});
    // The training file makes x predicate 0 and y predicate 1. In the test file y keeps 1, and z,
    // new there, becomes 2.
    EXPECT_EQ(train[0][1].predicates, std::vector<std::int32_t>{1});
    EXPECT_EQ(test[0][0].predicates, std::vector<std::int32_t>{1});
    EXPECT_EQ(test[0][1].predicates, std::vector<std::int32_t>{2});
    EXPECT_EQ(options.predicateDictionary.text(2), "z");
    for (const Sequence& sequence : test) {
        for (const Observation& observation : sequence) {
            // Freshly read observations are neither decoded nor cached: the prediction is -1 and
            // the feature list is empty until later steps fill them.
            EXPECT_EQ(observation.predictedLabel, -1);
            EXPECT_TRUE(observation.stateFeatures.empty());
        }
    }
}

// Files that are not data files as this reader knows them: a model file
// (the file names given in the wrong order) and a file of tab-separated
// fields, which would read as one label per line.
TEST(DataReaderTest, RefusesAModelFileAndTabSeparatedFields) {
    struct Case {
        const char* name;
        std::string content;
        std::string message;  // after "\nData file <path>, "
    };
    const std::vector<Case> cases = {
        {"a model file", "#num_of_label:2\n**A 0\n**B 1\ne_0_0 0 0.5\n",
         "line 1: a model file's header; {path} is a model file, not a data file. Are the file names in the "
         "right order?\n"},
        {"tab-separated fields", "# cols\nA\tx\ty\nB\ty\n\n",
         "line 2: fields separated by tabs, and no observation has a context predicate. Fields are separated by "
         "single spaces: a label, then its predicates.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.write("data.txt", c.content);
        DataSet data;
        Options options;
        std::string message;
        captureStdout([&] {
            // The exception is caught inside the captured call, so it does not have to pass
            // through captureStdout.
            try {
                readDataFile(path, data, options);
            } catch (const ProgramExit& exit) {
                message = exit.what();
            }
        });
        std::string expected = "\nData file " + path + ", " + c.message;
        // The scratch path is known only at run time, so the table writes {path}, six characters
        // long, and it is filled in here. One replacement is enough, as no message holds the mark
        // twice.
        if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
        EXPECT_EQ(message, expected);
    }
}

TEST(DataReaderTest, UnopenableFileChangesNothing) {
    ScratchDir dir;
    DataSet data;
    Options options;
    // A value other than the default, so that a reset or a recount made before the failed open
    // would show at the end.
    options.labelCount = 7;
    std::string missing = dir.file("missing.txt");
    try {
        readDataFile(missing, data, options);
        // Without this the test would pass if the call simply returned, since the checks on the
        // exception would be skipped.
        ADD_FAILURE() << "no ProgramExit";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.exitStatus(), 1);
        EXPECT_STREQ(exit.what(), ("Can not open data file " + missing + "\n").c_str());
        EXPECT_EQ(exit.path(), missing);
    }
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(options.labelCount, 7);
}

}  // namespace
}  // namespace mirel
