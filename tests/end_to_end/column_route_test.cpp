// The template route against the data-file route on the bundled CoNLL-2000
// sample, the round trip from Mirel_fit to Mirel_tag with the model alone,
// and the refusal of bad column files, templates and model template lines.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/column_data_reader.h"
#include "core/data_reader.h"
#include "core/feature_template.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::captureStdout;
using testing::maskTimings;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;

const std::string kSource = std::string(MIREL_SOURCE_DIR) + "/";
const std::string kExamples = kSource + "examples/";

// templates/chunking.txt with each template's text written as the names of
// examples/train.txt, so that a predicate reads "U05:w[-1]|w[0]=in|the"
// where the data file has "w[-1]|w[0]=in|the".
const std::string kNamedChunking =
    "U00:w[-2]=%x[-2,0]\nU01:w[-1]=%x[-1,0]\nU02:w[0]=%x[0,0]\nU03:w[1]=%x[1,0]\nU04:w[2]=%x[2,0]\n"
    "U05:w[-1]|w[0]=%x[-1,0]|%x[0,0]\nU06:w[0]|w[1]=%x[0,0]|%x[1,0]\n"
    "U10:pos[-2]=%x[-2,1]\nU11:pos[-1]=%x[-1,1]\nU12:pos[0]=%x[0,1]\nU13:pos[1]=%x[1,1]\nU14:pos[2]=%x[2,1]\n"
    "U15:pos[-2]|pos[-1]=%x[-2,1]|%x[-1,1]\nU16:pos[-1]|pos[0]=%x[-1,1]|%x[0,1]\n"
    "U17:pos[0]|pos[1]=%x[0,1]|%x[1,1]\nU18:pos[1]|pos[2]=%x[1,1]|%x[2,1]\n"
    "U20:pos[-2]|pos[-1]|pos[0]=%x[-2,1]|%x[-1,1]|%x[0,1]\n"
    "U21:pos[-1]|pos[0]|pos[1]=%x[-1,1]|%x[0,1]|%x[1,1]\n"
    "U22:pos[0]|pos[1]|pos[2]=%x[0,1]|%x[1,1]|%x[2,1]\n"
    "B\n";

// Keeps the data together with the options it was read with, because the ids in the observations
// have meaning only through those options' dictionaries. Two ReadData number their labels and
// predicates separately, so they are compared by text, not by id.
struct ReadData {
    Options options;
    DataSet data;
};

// Reads `path` as the programs do, by `templatePath` or as a data file when it is empty.
void readInto(ReadData& read, const std::string& path, const std::string& templatePath) {
    // The template has to be in the options before readExamples runs, since that is how the column
    // route is chosen. Capturing stdout keeps the reader's own printing out of the test log.
    if (!templatePath.empty()) read.options.featureTemplate = readTemplateFile(templatePath);
    captureStdout([&] { readExamples(path, read.data, read.options); });
}

// Turns the predicate ids back into text in their stored order, so comparing two results also
// compares order and repeats.
std::vector<std::string> predicateTexts(const ReadData& read, const Observation& observation) {
    std::vector<std::string> texts;
    for (const std::int32_t id : observation.predicates) texts.emplace_back(read.options.predicateDictionary.text(id));
    return texts;
}

// A data file holding the predicates the template gave, token by token.
std::string asDataFile(const ReadData& read) {
    // Writes the label first, then each predicate after a space, one token per line and an empty
    // line after each sequence. The "U05:" style prefixes and the predicates reaching beyond the
    // sentence stay in, so a run on this text sees the same predicates as the template run.
    std::string text;
    for (const Sequence& sequence : read.data) {
        for (const Observation& observation : sequence) {
            text += read.options.labelDictionary.labelOf(observation.label);
            for (const std::string& predicate : predicateTexts(read, observation)) text += " " + predicate;
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

TEST(ColumnRoute, ChunkingTemplateGivesTheDataFilesPredicatesTokenByToken) {
    ScratchDir dir;
    const std::string named = dir.write("named.txt", kNamedChunking);
    // The bundled template is the named one up to the texts around its macros.
    const FeatureTemplate bundled = readTemplateFile(kSource + "templates/chunking.txt");
    const FeatureTemplate renamed = readTemplateFile(named);
    // The sizes must agree before the loop indexes both lists with one counter; the macro counts
    // below are asserted for the same reason.
    ASSERT_EQ(bundled.templates.size(), renamed.templates.size());
    EXPECT_EQ(bundled.edgeLine, renamed.edgeLine);
    for (std::size_t i = 0; i < bundled.templates.size(); ++i) {
        const Template& a = bundled.templates[i];
        const Template& b = renamed.templates[i];
        // Only the four characters of the id, such as "U05:", are compared, since the text after
        // them differs between the two templates on purpose. The macros' rows and columns must
        // then match one by one.
        EXPECT_EQ(a.texts[0].substr(0, 4), b.texts[0].substr(0, 4)) << i;
        ASSERT_EQ(a.macros.size(), b.macros.size()) << i;
        for (std::size_t m = 0; m < a.macros.size(); ++m) {
            EXPECT_EQ(a.macros[m].row, b.macros[m].row) << i;
            EXPECT_EQ(a.macros[m].column, b.macros[m].column) << i;
        }
    }

    ReadData columns;
    ReadData dataFile;
    readInto(columns, kExamples + "train_columns.txt", named);
    readInto(dataFile, kExamples + "train.txt", "");
    ASSERT_EQ(columns.data.size(), 1000u);
    ASSERT_EQ(columns.data.size(), dataFile.data.size());
    for (std::size_t s = 0; s < columns.data.size(); ++s) {
        // Fatal, because the token loop uses the same index on both sides.
        ASSERT_EQ(columns.data[s].size(), dataFile.data[s].size()) << "sentence " << s;
        for (std::size_t t = 0; t < columns.data[s].size(); ++t) {
            // The data file leaves out every predicate that reads beyond the
            // sentence, and has no "U<id>:" in front.
            std::vector<std::string> corresponding;
            for (const std::string& text : predicateTexts(columns, columns.data[s][t])) {
                // One part beyond the sentence is enough to drop a combined predicate: at the
                // first token every predicate that includes w[-1] goes, even if its other half is
                // a real word.
                if (text.find("_B-") != std::string::npos || text.find("_B+") != std::string::npos) continue;
                // Cuts the four-character id, so "U05:w[-1]|w[0]=in|the" becomes
                // "w[-1]|w[0]=in|the". This relies on the ids in kNamedChunking having one letter
                // and two digits.
                corresponding.push_back(text.substr(4));
            }
            ASSERT_EQ(corresponding, predicateTexts(dataFile, dataFile.data[s][t])) << "sentence " << s << " token " << t;
            // Compared as label text, as each side has a label dictionary of its own.
            ASSERT_EQ(columns.options.labelDictionary.labelOf(columns.data[s][t].label),
                      dataFile.options.labelDictionary.labelOf(dataFile.data[s][t].label));
        }
    }
}

// The model file without the lines only the template route writes.
std::string withoutTemplateLines(const std::string& model) {
    std::string kept;
    std::size_t start = 0;
    while (start < model.size()) {
        // `end` lies one past the newline, so a kept line carries its newline along and the result
        // can be compared byte for byte with another model file.
        const std::size_t end = model.find('\n', start) + 1;
        const std::string line = model.substr(start, end - start);
        if (!line.starts_with("#template:")) kept += line;
        start = end;
    }
    return kept;
}

TEST(ColumnRoute, TrainingByTemplateMatchesTrainingByTheDataFileItExpandsTo) {
    ScratchDir dir;
    const std::string named = dir.write("named.txt", kNamedChunking);
    ReadData train;
    readInto(train, kExamples + "train_columns.txt", named);
    ReadData test;
    readInto(test, kExamples + "test_columns.txt", named);
    // The second run trains on these files, which spell out what the template produced. Any
    // difference between the runs then comes from the route and not from the features.
    dir.write("train.txt", asDataFile(train));
    dir.write("test.txt", asDataFile(test));

    const std::vector<std::string> common = {"-i", "4", "-x", "2"};
    // Puts the shared options in front of each run's own arguments, so the two trainings cannot
    // drift apart in their settings.
    auto args = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = common;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // Each run in a directory of its own, so that they print the same file names.
    ScratchDir templateRun;
    auto byTemplate = runProgram(MIREL_FIT_BINARY,
                                 args({"--template", named, "-t", kExamples + "test_columns.txt",
                                       kExamples + "train_columns.txt", "model.txt"}),
                                 templateRun.path().string());
    auto byDataFile = runProgram(MIREL_FIT_BINARY, args({"-t", "test.txt", "train.txt", "model.txt"}),
                                 dir.path().string());
    ASSERT_EQ(byTemplate.exitStatus, 0) << byTemplate.output.substr(0, 2000);
    ASSERT_EQ(byDataFile.exitStatus, 0);
    // The same feature counts, log-likelihoods and evaluations, cycle by cycle.
    EXPECT_EQ(maskTimings(byTemplate.output), maskTimings(byDataFile.output));
    EXPECT_NE(byTemplate.output.find("Log-likelihood="), std::string::npos);
    const std::string model = readFile(templateRun.file("model.txt"));
    // The template lines come straight after the label count, in the template file's order and
    // with their text unchanged.
    EXPECT_TRUE(model.starts_with("#num_of_label:20\n#template:U00:w[-2]=%x[-2,0]\n")) << model.substr(0, 100);
    // Apart from the template lines, the two models must be identical, including the order of the
    // features and the printed weights.
    EXPECT_EQ(withoutTemplateLines(model), readFile(dir.file("model.txt")));
    EXPECT_EQ(readFile(templateRun.file("dict.txt")), readFile(dir.file("dict.txt")));
}

// Cuts from the last table header to the end of the "overall" row that follows it, without the
// newline. The trainer prints a table for each cycle, so searching from the back picks the final
// one.
std::string lastTable(const std::string& text) {
    const std::size_t start = text.rfind("\tcorrect\tmodel\tmanual");
    if (start == std::string::npos) return "(no table)";
    const std::size_t end = text.find('\n', text.find("overall", start));
    return text.substr(start, end - start);
}

TEST(ColumnRoute, TheModelAloneTagsAColumnFileAsTheTrainersLastCycle) {
    ScratchDir dir;
    const std::string chunking = kSource + "templates/chunking.txt";
    const std::string test = kExamples + "test_columns.txt";
    auto fit = runProgram(MIREL_FIT_BINARY,
                          {"--template", chunking, "-i", "12", "-t", test, kExamples + "train_columns.txt", "model.txt"},
                          dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0) << fit.output.substr(0, 2000);
    // No --template here: the tagger has to take it from the "#template:" lines in the model. The
    // test file is still in columns, so without them there would be nothing to build the
    // predicates from.
    auto tag = runProgram(MIREL_TAG_BINARY, {test, "model.txt", "pred.txt"}, dir.path().string());
    ASSERT_EQ(tag.exitStatus, 0) << tag.output.substr(0, 2000);
    EXPECT_EQ(lastTable(tag.output), lastTable(fit.output));
    // Saved before the next run writes pred.txt again.
    const std::string predictions = readFile(dir.file("pred.txt"));
    // The same template given again changes nothing.
    auto again = runProgram(MIREL_TAG_BINARY, {"--template", chunking, test, "model.txt", "pred.txt"},
                            dir.path().string());
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(maskTimings(again.output), maskTimings(tag.output));
    EXPECT_EQ(readFile(dir.file("pred.txt")), predictions);

    // Every input line with " " and a label after it, an empty line after every sentence.
    const std::string input = readFile(test);
    std::string stripped;
    std::size_t start = 0;
    while (start < predictions.size()) {
        const std::size_t end = predictions.find('\n', start);
        const std::string line = predictions.substr(start, end - start);
        // Cuts at the last space because the input line may contain spaces itself: "the DT B-NP
        // B-NP" goes back to "the DT B-NP". Empty lines pass through as they are.
        stripped += line.empty() ? "" : line.substr(0, line.rfind(' '));
        stripped += "\n";
        start = end + 1;
    }
    EXPECT_EQ(stripped, input);
}

// A "B<id>:" template gives bigram state features without -j, and the
// tagger applies them as the trainer's evaluation does.
TEST(ColumnRoute, BigramStateTemplatesRoundTrip) {
    ScratchDir dir;
    // Two unigram templates, one bigram state template with an id, and the bare "B" line, so that
    // the checks on the model can tell "U" features from "B02" ones.
    dir.write("t.txt", "U00:%x[0,0]\nU01:%x[-1,1]/%x[0,1]\nB02:%x[0,1]\nB\n");
    const std::string test = kExamples + "test_columns.txt";
    auto fit = runProgram(MIREL_FIT_BINARY, {"--template", "t.txt", "-i", "8", "-t", test, kExamples + "train_columns.txt", "model.txt"},
                          dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0) << fit.output.substr(0, 2000);
    const std::string model = readFile(dir.file("model.txt"));
    // A bigram state feature: label, previous label (not -1), predicate.
    EXPECT_TRUE(std::regex_search(model, std::regex("\ns_[0-9]+_[0-9]+_B02:NN ")));
    // The counterpart: no "U" template may give a feature that carries a previous label.
    EXPECT_FALSE(std::regex_search(model, std::regex("\ns_[0-9]+_[0-9]+_U0")));
    auto tag = runProgram(MIREL_TAG_BINARY, {test, "model.txt", "pred.txt"}, dir.path().string());
    ASSERT_EQ(tag.exitStatus, 0) << tag.output.substr(0, 2000);
    EXPECT_EQ(lastTable(tag.output), lastTable(fit.output));
}

// Hand-derived: the model scores "x" as A and "#" as B; "#" is a token.
TEST(ColumnRoute, PredictionFileAndDebugCopyOfASmallColumnFile) {
    ScratchDir dir;
    dir.write("model.txt",
              "#num_of_label:2\n#template:U0:%x[0,0]\n**A 0\n**B 1\n"
              "s_0_-1_U0:x 0 1.000000\ns_1_-1_U0:# 1 1.000000\n");
    // Mixes the awkward forms: a CRLF ending, a tab between fields, "#" as a token, an empty line
    // followed by one holding a single space, and no empty line at the end.
    dir.write("test.txt", "x A\r\n#\tB\n\n \n# A\n");
    auto tag = runProgram(MIREL_TAG_BINARY, {"-x", "dbg.txt", "test.txt", "model.txt", "pred.txt"}, dir.path().string());
    ASSERT_EQ(tag.exitStatus, 0) << tag.output;
    // The label is added after a space while the line's own tab stays, and the carriage return is
    // gone. The two blank lines make one sentence break, and the last sentence gets its empty line
    // although the input has none.
    EXPECT_EQ(readFile(dir.file("pred.txt")), "x A A\n#\tB B\n\n# A B\n\n");
    // The debug copy keeps both blank lines as they were and marks only the third token, where "#"
    // is scored as B but the file says A.
    EXPECT_EQ(readFile(dir.file("dbg.txt")), "x A\n#\tB\n\n \n<wrong>1,# A\n");
    // Two of the three tokens are right, and 2/3 gives 66.67 in all three percentage columns.
    EXPECT_NE(tag.output.find("overall\t\t2\t3\t3\t 66.67\t 66.67\t 66.67\n"), std::string::npos) << tag.output;
}

// Each case gives one bad input and expects exit status 1, a message naming the file, and three
// earlier output files left as they were.
TEST(ColumnRoute, BadColumnFilesTemplatesAndModelsEndTheRunAndReplaceNothing) {
    const std::string goodModel = "#num_of_label:1\n#template:U0:%x[0,0]\n**A 0\ns_0_-1_U0:x 0 1.000000\n";
    struct Case {
        const char* name;
        bool trainer;
        std::vector<std::string> arguments;
        std::string data;
        std::string templateText;
        std::string model;    // written as model.txt for the tagger
        std::string message;  // part of the output
    };
    const std::vector<Case> cases = {
        {"ragged line", true, {"--template", "t.txt", "data.txt", "model.txt"}, "a x A\nb A\n", "U0:%x[0,0]\n", "",
         "Data file data.txt, line 2: 2 fields, but the file's first token line has 3\n"},
        {"no templates", true, {"--template", "t.txt", "data.txt", "model.txt"}, "a A\n", "# only\nB\n", "",
         "Template file t.txt: no template"},
        {"unknown transform", true, {"--template", "t.txt", "data.txt", "model.txt"}, "a A\n", "U0:%x[0,0:title]\n", "",
         "Template file t.txt, line 1: macro %x[0,0:title]: unknown transform \"title\""},
        {"column beyond the fields", true, {"--template", "t.txt", "data.txt", "model.txt"}, "a A\n", "\nU0:%x[0,3]\n", "",
         "Template file t.txt, line 2: column 3 is not a field of data file data.txt"},
        {"missing template file", true, {"--template", "none.txt", "data.txt", "model.txt"}, "a A\n", "", "",
         "Can not open template file none.txt\n"},
        {"ragged test file", false, {"data.txt", "model.txt", "pred.txt"}, "x A\n\nx y A\n", "", goodModel,
         "Data file data.txt, line 3: 3 fields"},
        {"damaged template line in the model", false, {"data.txt", "model.txt", "pred.txt"}, "x A\n", "",
         "#num_of_label:1\n#template:U0:%x[0,0\n**A 0\ns_0_-1_U0:x 0 1.000000\n",
         "Model file model.txt, line 2: a \"%\" must start a macro"},
        {"another template than the model's", false, {"--template", "t.txt", "data.txt", "model.txt", "pred.txt"},
         "x A\n", "U0:%x[0,0:lower]\n", goodModel,
         "Template file t.txt differs from the template model file model.txt was trained with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("data.txt", c.data);
        // Cases with no template text get no t.txt at all.
        if (!c.templateText.empty()) dir.write("t.txt", c.templateText);
        // An empty `model` marks a trainer case, where model.txt is an output and gets marker
        // text. For the tagger it is the input under test, and it too must come out unchanged.
        dir.write("model.txt", c.model.empty() ? "old model\n" : c.model);
        dir.write("pred.txt", "old predictions\n");
        dir.write("dict.txt", "old dictionary\n");
        auto run = runProgram(c.trainer ? MIREL_FIT_BINARY : MIREL_TAG_BINARY, c.arguments, dir.path().string());
        EXPECT_EQ(run.exitStatus, 1);
        // The expected message may be only the beginning of the printed line, so it is searched
        // for, and the full output is shown if it is absent.
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // The same choice as when the file was written, so both kinds of case are checked against
        // their own starting text.
        EXPECT_EQ(readFile(dir.file("model.txt")), c.model.empty() ? "old model\n" : c.model);
        EXPECT_EQ(readFile(dir.file("pred.txt")), "old predictions\n");
        EXPECT_EQ(readFile(dir.file("dict.txt")), "old dictionary\n");
    }
}

}  // namespace
}  // namespace mirel
