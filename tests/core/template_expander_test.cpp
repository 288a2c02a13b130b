// Expansion of templates over column files, against expansions derived by hand.
#include "core/template_expander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/column_data_reader.h"
#include "core/column_reader.h"
#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::captureStdout;
using testing::ScratchDir;

FeatureTemplate templateOf(const std::vector<std::string>& texts) {
    std::vector<NumberedLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back({texts[i], static_cast<std::int64_t>(i + 1)});
    return parseTemplate(lines, "Template file", "t.txt");
}

// Every token's predicates, as "label: p1 p2 ..." lines, sentences separated by "|".
std::string expandFile(const std::string& content, const std::vector<std::string>& templateLines) {
    ScratchDir dir;
    Options options;
    DataSet data;
    const FeatureTemplate featureTemplate = templateOf(templateLines);
    // The reader prints dots while it reads; capturing them keeps them out of the test's own
    // output.
    captureStdout([&] { readColumnFile(dir.write("c.txt", content), featureTemplate, data, options); });
    std::string text;
    for (const Sequence& sequence : data) {
        // The separator goes in front of every sentence but the first, so in the expected texts it
        // stands right before the label that opens the next sentence.
        if (!text.empty()) text += "|";
        for (const Observation& observation : sequence) {
            text += options.labelDictionary.labelOf(observation.label) + ":";
            for (const std::int32_t id : observation.predicates) {
                text += " ";
                text += options.predicateDictionary.text(id);
            }
            text += "\n";
        }
    }
    return text;
}

// A marker counts the steps beyond the edge of the sentence, not the offset in the template. With
// the offset -2 the first token gets _B-2, while the second, whose row lies just one step outside,
// gets _B-1.
TEST(TemplateExpanderTest, MacrosAtSentenceEdgesGiveBoundaryMarkers) {
    const std::vector<std::string> window = {"U00:%x[-2,0]", "U01:%x[-1,0]/%x[0,0]", "U02:%x[1,1]", "U03:%x[2,0]"};
    EXPECT_EQ(expandFile("He PRP B-NP\nreckons VBZ B-VP\nthe DT B-NP\n", window),
              "B-NP: U00:_B-2 U01:_B-1/He U02:VBZ U03:the\n"
              "B-VP: U00:_B-1 U01:He/reckons U02:DT U03:_B+1\n"
              "B-NP: U00:He U01:reckons/the U02:_B+1 U03:_B+2\n");
    // One-token sentences, rows far outside; a sentence starts afresh after
    // runs of blank lines, tabs separate fields, and "#" is a token.
    EXPECT_EQ(expandFile("\n\nA\tx\n \n\n# y\n", {"U0:%x[-1000000,0]%x[0,0]", "U1:%x[999,0]", "U2:k"}),
              "x: U0:_B-1000000A U1:_B+999 U2:k\n"
              "|y: U0:_B-1000000# U1:_B+999 U2:k\n");
}

// Prefixes and suffixes are cut by characters, so prefix2 of "Zürich-3" is "Zü", which takes three
// bytes. A text shorter than the wanted length is given whole: suffix3 of "日本" is "日本".
TEST(TemplateExpanderTest, TransformsCountUtf8Characters) {
    // "Zürich-3" is Z, ü (two bytes), r, i, c, h, -, 3; "日本" two three-byte
    // characters. Shape keeps a character without an ASCII class as it is.
    const std::vector<std::string> all = {
        "U0:%x[0,0:lower]",   "U1:%x[0,0:shape]",    "U2:%x[0,0:prefix2]",  "U3:%x[0,0:suffix3]",
        "U4:%x[0,0:prefix9]", "U5:%x[0,0:alldigits]", "U6:%x[0,0:hasdigit]", "U7:%x[0,0:hasupper]",
        "U8:%x[0,0:hashyphen]", "U9:%x[-1,0:lower]"};
    // Shape writes a run of one class as a single letter: "rich" becomes x and "1990" becomes d.
    // Lower leaves boundary markers alone, so U9 of the first token is _B-1 with its capital B.
    EXPECT_EQ(expandFile("Zürich-3 O\n日本 O\n1990 O\nMcDonald's O\n", all),
              "O: U0:zürich-3 U1:Xüx-d U2:Zü U3:h-3 U4:Zürich-3 U5:0 U6:1 U7:1 U8:1 U9:_B-1\n"
              "O: U0:日本 U1:日本 U2:日本 U3:日本 U4:日本 U5:0 U6:0 U7:0 U8:0 U9:zürich-3\n"
              "O: U0:1990 U1:d U2:19 U3:990 U4:1990 U5:1 U6:1 U7:0 U8:0 U9:日本\n"
              "O: U0:mcdonald's U1:XxXx'x U2:Mc U3:d's U4:McDonald' U5:0 U6:0 U7:1 U8:0 U9:1990\n");
}

// Ids are given in the order in which texts first occur, and equal texts share one id across
// tokens and sentences. The template's own prefix is part of the text, so U0:a and U1:a are
// different predicates.
TEST(TemplateExpanderTest, InternsEachDistinctTextOnce) {
    ScratchDir dir;
    Options options;
    DataSet data;
    const FeatureTemplate featureTemplate = templateOf({"U0:%x[0,0]", "U1:%x[-1,0]"});
    captureStdout([&] { readColumnFile(dir.write("c.txt", "a A\na A\n\na A\n"), featureTemplate, data, options); });
    // U0:a, U1:_B-1, U1:a.
    EXPECT_EQ(options.predicateDictionary.count(), 3);
    // The first token of either sentence has U0:a (0) and U1:_B-1 (1), as the second sentence does
    // not look back into the first; only the token between them sees a previous row and gets U1:a
    // (2).
    EXPECT_EQ(data[0][0].predicates, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(data[0][1].predicates, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(data[1][0].predicates, (std::vector<std::int32_t>{0, 1}));
}

TEST(ColumnDataReaderTest, RefusesRaggedLinesAndColumnsBeyondTheFields) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> templateLines;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a short line", "a b L\n\nc L\n", {"U0:%x[0,0]"}, "\nData file DIR/c.txt, line 3: 2 fields, but the file's first token line has 3\n"},
        {"a long line after CR line ends", "a L\r\nb c L\r\n", {"U0:%x[0,0]"}, "\nData file DIR/c.txt, line 2: 3 fields, but the file's first token line has 2\n"},
        {"the label column", "a b L\n", {"U0:%x[0,0]", "U1:%x[0,2]"},
         "\nTemplate file t.txt, line 2: column 2 is not a field of data file DIR/c.txt, whose lines have 3 fields (the last, the label, is not read by templates)\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Options options;
        DataSet data;
        const FeatureTemplate featureTemplate = templateOf(c.templateLines);
        // Differs from every expected message, so a file that is read without complaint fails the
        // comparison.
        std::string message = "(read)";
        const std::string path = dir.write("c.txt", c.content);
        try {
            captureStdout([&] { readColumnFile(path, featureTemplate, data, options); });
        } catch (const ProgramExit& exit) {
            message = exit.what();
        }
        std::string expected = c.message;
        // Replaces one placeholder only, so each message in the table must contain DIR exactly
        // once; without it, replace would throw.
        expected.replace(expected.find("DIR"), 3, dir.path().string());
        EXPECT_EQ(message, expected) << c.name;
    }
}

// The kept lines are normalised only at their ends: the CR is dropped and a missing final line end
// is added, while blank lines, double spaces and tabs stay as they were.
TEST(ColumnDataReaderTest, KeepsItsLinesForTheOutputs) {
    ScratchDir dir;
    Options options;
    DataSet data;
    std::string lines;
    const FeatureTemplate featureTemplate = templateOf({"U0:%x[0,0]"});
    const std::string output = captureStdout(
        [&] { readColumnFile(dir.write("c.txt", "a  x L\r\n\n\nb\ty M"), featureTemplate, data, options, &lines); });
    EXPECT_EQ(output, "..");
    EXPECT_EQ(lines, "a  x L\n\n\nb\ty M\n");
    // The labels L and M are both counted, though the line with M has no line end.
    EXPECT_EQ(options.labelCount, 2);
}

}  // namespace
}  // namespace mirel
