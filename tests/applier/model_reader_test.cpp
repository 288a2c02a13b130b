/*
 * Writes small model texts to scratch files and checks what the readers make of them: labels,
 * features, messages and refusals. The lower-level loaders are tested first, filling a
 * FeatureGenerator that points at an Options for its label dictionary; then come readModel and
 * readModelText, which also demand that feature ids follow the order of the lines. The last part
 * takes StagedModelReader through its required order, labels first, then the test data's
 * predicates, then the features, and uses a whole reading of the same file as the reference.
 * Refusals arrive as ProgramExit and are stored as values to compare.
 */
#include "applier/model_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel::applier {
namespace {

using mirel::testing::captureStdout;
using mirel::testing::ScratchDir;

// One feature as it should be after loading. prevLabel is -1 when the key names no previous label,
// as in "s_1_-1_x", and predicate stays empty for edge features.
struct ExpectedFeature {
    std::string key;
    std::int32_t kind, id, label, prevLabel;
    std::string predicate;
    double weight;
};

// After load, generator.options points at the options member of this same object, so a Loaded has
// to stay where it is: a copy's generator would still point into the original.
struct Loaded {
    Options options;
    FeatureGenerator generator;
    ModelFileReport report;
    std::string output;
    int exitStatus = -1;  // -1 when loadModel returned
    std::string message;
};

// Loads the file at `path`, or with `text` that text under the name `path`.
void load(Loaded& loaded, const std::string& path, const std::string* text = nullptr) {
    // The loaders get only the generator, so this pointer is how label lines reach
    // loaded.options.labelDictionary. It has to be set before the call.
    loaded.generator.options = &loaded.options;
    loaded.output = captureStdout([&] {
        try {
            // Both branches must behave alike; with a text, path serves only as the name shown in
            // messages.
            loaded.report = text ? loadModelText(loaded.generator, *text, path) : loadModel(loaded.generator, path);
        } catch (const ProgramExit& exit) {
            loaded.exitStatus = exit.exitStatus();
            loaded.message = exit.what();
        }
    });
}

// Printed in front of each skipped or doubtful line, which is then repeated without its carriage
// return. Such a line does not end the run.
const std::string kError = "parse model file error.\n";

TEST(ModelReader, ReadsLabelAndFeatureLines) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> labels;
        std::vector<ExpectedFeature> features;
        std::string output;
        // Gaps between label ids also appear as empty names in labels, so the names alone cannot
        // tell a gap from a label that was really written as "**". Only the second kind can be
        // looked up, and this field holds its id.
        std::int32_t emptyLabelId = -1;  // id a test line of spaces finds for its empty label
    };
    // Labels and predicate are cut from a key by different rules. In "s__1_0" the empty field is
    // passed over, giving label 1 and previous label 0, but the predicate is whatever follows the
    // third underscore, so the same "0" is also the predicate. For "e__1" passing over the empty
    // field leaves two fields, too few, and the line is skipped. A first letter other than "e",
    // such as "k", still gives a state feature here.
    const std::vector<Case> cases = {
        {"header count is ignored", "#num_of_label:5\n**A 0\n**B 1\n**C 2\n", {"A", "B", "C"}, {}, ""},
        {"gap in label ids leaves an empty label", "**A 0\n**B 1\n**D 3\n", {"A", "B", "", "D"}, {}, ""},
        {"label without id goes to id 0 with a message", "**A\n", {"A"}, {}, kError + "**A\n"},
        {"empty label written as ** and its id", "**A 0\n** 1\n**C 2\n", {"A", "", "C"}, {}, "", 1},
        {"negative label id is skipped", "**A 0\n**B -1\n", {"A"}, {}, kError + "**B -1\n"},
        {"label id beyond the lines of the file is skipped", "**A 0\n**B 5\n", {"A"}, {}, kError + "**B 5\n"},
        {"huge label id is skipped", "**B 99999999999999\n", {}, {}, kError + "**B 99999999999999\n"},
        {"edge feature", "e_1_0 7 0.250000\n", {}, {{"e_1_0", kEdgeFeature, 7, 1, 0, "", 0.25}}, ""},
        {"predicate with underscores", "s_2_-1_w_-1=the 0 -1.500000\n", {},
         {{"s_2_-1_w_-1=the", kStateFeature, 0, 2, -1, "w_-1=the", -1.5}}, ""},
        {"state key without predicate", "s_1_0 0 1.000000\n", {}, {{"s_1_0", kStateFeature, 0, 1, 0, "", 1.0}}, ""},
        {"predicate after the third underscore of odd state keys",
         "s__1_0 0 0.5\nk_1_0_x_y 1 0.5\ns_1_0_ 2 0.5\ne_1_0_x 3 0.5\n", {},
         {{"s__1_0", kStateFeature, 0, 1, 0, "0", 0.5},
          {"k_1_0_x_y", kStateFeature, 1, 1, 0, "x_y", 0.5},
          {"s_1_0_", kStateFeature, 2, 1, 0, "", 0.5},
          {"e_1_0_x", kEdgeFeature, 3, 1, 0, "", 0.5}},
         ""},
        {"blank and short lines are ignored", "\n   \nA\nA B\n**A 0\ne_0_0 0 0.5\nx y z w\n", {"A"},
         {{"e_0_0", kEdgeFeature, 0, 0, 0, "", 0.5}}, ""},
        {"last line without line end", "**A 0\ne_0_0 0 0.125", {"A"}, {{"e_0_0", kEdgeFeature, 0, 0, 0, "", 0.125}}, ""},
        {"first line of a repeated key wins", "e_0_0 0 1.0\ne_0_0 5 2.0\ne_0_1 1 3.0\n", {},
         {{"e_0_0", kEdgeFeature, 0, 0, 0, "", 1.0}, {"e_0_1", kEdgeFeature, 1, 0, 1, "", 3.0}}, ""},
        {"carriage returns before line feeds are dropped", "#num_of_label:1\r\n**A\r\n**B 1\r\ns_1_-1_x 0 0.5\r\n",
         {"A", "B"}, {{"s_1_-1_x", kStateFeature, 0, 1, -1, "x", 0.5}}, kError + "**A\n"},
        {"key with fewer than three fields is skipped", "e_1 0 0.5\ns 1 0.5\ne__1 2 0.5\n", {}, {},
         kError + "e_1 0 0.5\n" + kError + "s 1 0.5\n" + kError + "e__1 2 0.5\n"},
        {"numbers are read up to the first other character", "e_1x_0 3x 0.5e0abc\n", {},
         {{"e_1x_0", kEdgeFeature, 3, 1, 0, "", 0.5}}, ""},
        {"a weight too small for a double reads as finite", "e_0_0 0 1e-400\n", {},
         {{"e_0_0", kEdgeFeature, 0, 0, 0, "", 0.0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Loaded loaded;
        load(loaded, dir.write("model.txt", c.content));
        ASSERT_EQ(loaded.exitStatus, -1) << loaded.message;
        EXPECT_EQ(loaded.output, c.output);
        const LabelDictionary& labels = loaded.options.labelDictionary;
        EXPECT_EQ(labels.labelNames, c.labels);
        for (std::size_t id = 0; id < c.labels.size(); ++id) {
            // A gap has no entry to look up; the check after the loop covers the empty name.
            if (c.labels[id].empty()) continue;
            EXPECT_EQ(labels.lookup(c.labels[id]), static_cast<std::int32_t>(id)) << c.labels[id];
        }
        // With "**A 0", "**B 1", "**D 3" the name at id 2 is empty but the lookup gives -1, while
        // a line "** 1" makes it give 1.
        EXPECT_EQ(labels.lookup(""), c.emptyLabelId);
        const std::vector<Feature>& features = loaded.generator.features;
        ASSERT_EQ(features.size(), c.features.size());
        // The index and the list must agree in size: a repeated key may add to neither.
        EXPECT_EQ(loaded.generator.featureIndex.size(), c.features.size());
        for (std::size_t i = 0; i < features.size(); ++i) {
            const ExpectedFeature& e = c.features[i];
            EXPECT_EQ(features[i].key, e.key);
            EXPECT_EQ(features[i].kind, e.kind);
            EXPECT_EQ(features[i].id, e.id);
            EXPECT_EQ(features[i].label, e.label);
            EXPECT_EQ(features[i].prevLabel, e.prevLabel);
            EXPECT_EQ(features[i].predicate(), e.predicate);
            EXPECT_EQ(features[i].weight, e.weight);
            EXPECT_EQ(features[i].value, 1.0f);
            // The index answers with the id written in the file, not with the position: the lone
            // feature "e_1_0 7" sits at position 0 and is found as 7. For a repeated key it is the
            // id of the first line.
            EXPECT_EQ(loaded.generator.featureIndex.find(e.key, features), e.id);
        }
    }
}

TEST(ModelReader, RefusesWeightsThatAreNotFinite) {
    // "1e400" looks like an ordinary number but exceeds the range of a double, so it is refused
    // along with the spelled-out forms. The opposite extreme, 1e-400, is accepted as 0 in the test
    // above.
    for (const char* weight : {"nan", "-nan", "inf", "-infinity", "1e400"}) {
        SCOPED_TRACE(weight);
        ScratchDir dir;
        std::string path = dir.write("model.txt", std::string("**A 0\ne_0_0 0 ") + weight + "\n");
        Loaded loaded;
        load(loaded, path);
        EXPECT_EQ(loaded.exitStatus, 1);
        EXPECT_EQ(loaded.message, "Model file " + path + ", line 2: the weight " + weight + " is not a finite number.\n");
        const std::string text = std::string("**A 0\ne_0_0 0 ") + weight + "\n";
        Loaded fromText;
        load(fromText, "bytes", &text);
        EXPECT_EQ(fromText.message, "Model file bytes, line 2: the weight " + std::string(weight) + " is not a finite number.\n");
    }
}

// A regular file is read in chunks, a pipe whole, a text in memory at once:
// a file larger than a chunk, with a line longer than one, lines across the
// chunk ends, a label id beyond the lines read so far and a last line
// without line end, reads the same all three ways and as written.
TEST(ModelReader, ChunkedReadingMatchesReadingWhole) {
    const std::string longPredicate(1'500'000, 'x');
    std::string content = "**A 0\n**F 5\n**B 1\ns_0_-1_" + longPredicate + " 0 0.5\n";
    const int shortLines = 60'000;
    // Ids run from 1 because the long line above took 0. The carriage returns make it possible for
    // a chunk to end between "\r" and "\n".
    for (int i = 1; i <= shortLines; ++i) content += "s_1_-1_w=" + std::to_string(i) + " " + std::to_string(i) + " -0.25\r\n";
    content += "e_0_0 " + std::to_string(shortLines + 1) + " 2";
    ScratchDir dir;
    const std::string path = dir.write("model.txt", content);
    const std::string pipe = dir.file("model.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own
    // thread. The temporary stream closes at the end of the statement, which gives the reader its
    // end of file.
    std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << content; });
    Loaded fromPipe;
    load(fromPipe, pipe);
    writer.join();
    Loaded fromFile;
    load(fromFile, path);
    Loaded fromText;
    load(fromText, "held in memory", &content);
    for (const Loaded* loaded : {&fromFile, &fromPipe, &fromText}) {
        EXPECT_EQ(loaded->exitStatus, -1) << loaded->message;
        EXPECT_EQ(loaded->output, "");
        // Labels 0, 1 and 5 are given; the ids 2 to 4 between them count as empty labels, which
        // makes six.
        EXPECT_EQ(loaded->options.labelDictionary.count(), 6);
        EXPECT_EQ(loaded->options.labelDictionary.labelOf(5), "F");
        // One long line, 60000 short ones and the final edge feature make 60002. This is an ASSERT
        // because the lines below index into features.
        ASSERT_EQ(loaded->generator.featureCount(), shortLines + 2);
        EXPECT_EQ(loaded->generator.features[0].predicate(), longPredicate);
        const Feature& last = loaded->generator.features.back();
        EXPECT_EQ(last.key.view(), "e_0_0");
        EXPECT_EQ(last.weight, 2.0);
        // The long line holds position 0, so the short line numbered i sits at position i and the
        // last of them at 60000.
        EXPECT_EQ(loaded->generator.features[shortLines].key.view(), "s_1_-1_w=" + std::to_string(shortLines));
        // The ids in the text run from 0 without a gap, so no line is to be reported as misplaced.
        EXPECT_EQ(loaded->report.misplacedIdLine, 0);
    }
}

TEST(ModelReader, FileThatCannotBeReadEndsTheRun) {
    ScratchDir dir;
    // The second path is the scratch directory itself: it exists but is no readable file, and must
    // end the run with the same message as an absent one.
    for (const std::string& path : {dir.file("absent.txt"), dir.path().string()}) {
        SCOPED_TRACE(path);
        Loaded loaded;
        load(loaded, path);
        EXPECT_EQ(loaded.exitStatus, 1);
        EXPECT_EQ(loaded.message, "Can not open model file " + path + "\n");
        EXPECT_EQ(loaded.output, "");
        EXPECT_EQ(loaded.options.labelDictionary.count(), 0);
    }
}

// readModel is stricter than loadModel: an id has to equal the number of distinct features before
// it. A lone feature with id 7 passes loadModel above but would be refused here. A repeated key
// takes no position, so after "e_0_0 0" and a second "e_0_0 1" the next new key must again have id
// 1. An id too large for 32 bits is held at 2147483647 and then fails the same comparison.
TEST(ModelReader, DriverRefusesIdsThatAreNotPositions) {
    struct Case {
        const char* name;
        std::string content;
        std::string problemLine;  // empty when the model is accepted
    };
    const std::vector<Case> cases = {
        {"ids in order", "#num_of_label:1\n**A 0\ne_0_0 0 0.5\ns_0_-1_x 1 1.0\n", ""},
        {"a repeated key does not take a position", "**A 0\ne_0_0 0 0.5\ne_0_0 1 0.7\ns_0_-1_x 1 1.0\n", ""},
        {"id beyond its position", "**A 0\ne_0_0 0 0.5\ne_1_0 7 0.250000\n", ", line 3: feature id 7 should be 1,"},
        {"negative id", "s_0_-1_x -1 0.5\n", ", line 1: feature id -1 should be 0,"},
        {"huge id", "e_0_0 0 0.5\ne_0_1 1 0.5\ne_1_0 99999999999 0.5\n",
         ", line 3: feature id 2147483647 should be 2,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Options options;
        options.modelFile = dir.write("model.txt", c.content);
        CrfModel model;
        std::string message;
        int status = -1;
        captureStdout([&] {
            try {
                readModel(model, options);
            } catch (const ProgramExit& exit) {
                status = exit.exitStatus();
                message = exit.what();
            }
        });
        // Unlike the direct loader calls, readModel sets this pointer itself. The check also runs
        // for refused models, so the pointer has to be set before a refusal can happen.
        EXPECT_EQ(model.generator.options, &options);
        // The text in memory, named in messages as the file would be.
        Options textOptions;
        // Nothing is opened under this name; it only has to appear in the messages in place of a
        // path.
        textOptions.modelFile = "model bytes";
        CrfModel textModel;
        std::string textMessage;
        captureStdout([&] {
            try {
                readModelText(textModel, textOptions, c.content);
            } catch (const ProgramExit& exit) {
                textMessage = exit.what();
            }
        });
        if (c.problemLine.empty()) {
            EXPECT_EQ(status, -1) << message;
            EXPECT_EQ(textMessage, "");
            EXPECT_EQ(textModel.generator.featureCount(), model.generator.featureCount());
        } else {
            EXPECT_EQ(status, 1);
            // rfind with position 0 tests for a prefix, since the message goes on after the comma
            // at which problemLine ends.
            EXPECT_EQ(message.rfind("Model file " + options.modelFile + c.problemLine, 0), 0u) << message;
            EXPECT_EQ(textMessage.rfind("Model file model bytes" + c.problemLine, 0), 0u) << textMessage;
        }
    }
}

// What a reading of a model file printed, refused and kept.
struct Reading {
    std::string output;
    std::string message;  // of the refusal; empty when the model is accepted
    // Ids are left out on purpose: once features are dropped, the staged reader numbers the rest
    // anew, so only keys, weights and their order can be compared with a whole reading.
    std::vector<std::pair<std::string, double>> features;  // key and weight, by position
    bool bigramState = false;
    std::vector<std::string> labels;
};

// Gives the reference that the staged reading is compared with. After a refusal the features are
// whatever had been loaded by then, so the caller compares them only when message is empty.
Reading readWhole(const std::string& path) {
    Reading reading;
    Options options;
    options.modelFile = path;
    CrfModel model;
    reading.output = captureStdout([&] {
        try {
            readModel(model, options);
        } catch (const ProgramExit& exit) {
            reading.message = exit.what();
        }
    });
    for (const Feature& feature : model.generator.features) reading.features.emplace_back(feature.key.str(), feature.weight);
    reading.bigramState = options.bigramState;
    reading.labels = options.labelDictionary.labelNames;
    return reading;
}

// The two steps with the test data's predicates `predicates` in between;
// nullopt when the file does not allow them.
std::optional<Reading> readInTwoSteps(const std::string& path, const std::vector<std::string>& predicates) {
    Reading reading;
    Options options;
    options.modelFile = path;
    CrfModel model;
    // Stays false if the constructor itself ends the run, in which case the result is nullopt as
    // well.
    bool ready = false;
    reading.output = captureStdout([&] {
        try {
            StagedModelReader staged(model, options);
            ready = staged.ready();
            if (!ready) return;
            // The predicates must be interned between the two steps, as reading the test data
            // would do: readFeatures decides by this dictionary which state features to keep.
            for (const std::string& predicate : predicates) options.predicateDictionary.intern(predicate);
            staged.readFeatures(options.predicateDictionary);
        } catch (const ProgramExit& exit) {
            reading.message = exit.what();
        }
    });
    if (!ready) return std::nullopt;
    for (std::size_t i = 0; i < model.generator.features.size(); ++i) {
        const Feature& feature = model.generator.features[i];
        if (reading.message.empty()) {
            // Kept features are numbered by their new positions. In the "plain lines" case the
            // feature with id 3 has the unused predicate "w" and is dropped, so "s_1_-1_x", id 4
            // in the file, becomes 3.
            EXPECT_EQ(feature.id, static_cast<std::int32_t>(i)) << feature.key;
        }
        // A feature kept by its predicate's id has its key written again.
        std::string key = feature.key.str();
        // An empty key together with a predicate id means that the text was not stored; the label,
        // the previous label and the dictionary's text are enough to rebuild it. Other features
        // already carry their key.
        if (key.empty() && feature.predicateId >= 0) {
            key = stateKey(feature.label, feature.prevLabel, options.predicateDictionary.text(feature.predicateId));
        }
        reading.features.emplace_back(key, feature.weight);
    }
    reading.bigramState = options.bigramState;
    reading.labels = options.labelDictionary.labelNames;
    return reading;
}

// Read in two steps, a model prints and refuses what reading it whole
// does, and keeps of its features the edge features and the state features
// whose predicate (after the key's third "_") the test data hold, in order.
// The cases go through every way of the second step: plain lines, lines of
// other forms, refusals of lines that are dropped, and repeated keys, which
// make it read the lines again.
TEST(StagedModelReader, KeepsTheFeaturesTheTestDataUseAndOtherwiseReadsAsReadModel) {
    const std::vector<std::string> predicates = {"x", "Bx", "y z"};
    const std::string head = "#num_of_label:2\n**A 0\n**B 1\n";
    struct Case {
        const char* name;
        std::string content;
    };
    // Weights of every length around the 15 digits read without from_chars.
    std::string weights = head;
    // The fixed seed produces the same 3000 numbers on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int line = 0; line < 3000; ++line) {
        // Cycles through 1 to 19 digits, which covers both sides of the limit of 15.
        const int digits = 1 + line % 19;
        std::string number = random() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) number.push_back(static_cast<char>('0' + random() % 10));
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits));
        // The point is counted from the end, so a leading minus does not disturb it: "-1234" with
        // point 2 becomes "-12.34". point is below digits, so a digit always stands before it, and
        // 0 leaves a whole number.
        if (point > 0) number.insert(number.size() - static_cast<std::size_t>(point), ".");
        // The line number serves as label and as id, which keeps the keys distinct and the ids in
        // order. Predicate "x" is among the test data's, so no weight is dropped before it can be
        // compared.
        weights += "s_" + std::to_string(line) + "_-1_x " + std::to_string(line) + " " + number + "\n";
    }
    const std::vector<Case> cases = {
        {"plain lines", head + "e_0_0 0 0.5\ne_1_0 1 -0.25\ns_0_-1_x 2 1.5\ns_1_-1_w 3 2.0\ns_1_-1_x 4 -3.0\n"},
        {"weights of every length", weights},
        {"a bigram state key of a dropped predicate still marks the model",
         head + "e_0_0 0 0.5\ns_1_0_Bw 1 1.0\ns_1_-1_x 2 2.0\n"},
        {"lines of other forms", head + "e_0_0 0 0.5\ns_0_-1_x  1 1e-3\ns_01_-1_x 2 +2\ns__1_x 3 3.0\nk_1_0_x 4 4.0\n"
                                         "s_1_0 5 5.0\ns_1_-1_ 6 6.0\ns_1_-1_x 7 7.000000\r\ns_1_-1_w 8 .5\n  \nA B\n"},
        {"a predicate that is not a token of the data", head + "e_0_0 0 0.5\ns_0_-1_y 1 1.0\ns_0_-1_y z 2 2.0\n"},
        {"a key without a predicate of the data", head + "s_0_-1_w 0 1.0\n"},
        {"a misplaced id on a dropped line", head + "e_0_0 0 0.5\ns_0_-1_w 2 1.0\ns_0_-1_x 3 1.0\n"},
        {"a weight that is not a number on a dropped line", head + "e_0_0 0 0.5\ns_0_-1_w 1 0.5x\n"},
        {"a weight that is not finite on a dropped line", head + "e_0_0 0 0.5\ns_0_-1_w 1 1e400\ns_0_-1_x 2 nan\n"},
        {"a short key", head + "e_0_0 0 0.5\ns 1 1.0\ns_0_-1_x 2 1.0\n"},
        {"a repeated key, the first line winning", head + "e_0_0 0 0.5\ns_0_-1_w 1 1.0\ns_0_-1_x 2 2.0\n"
                                                          "s_0_-1_w 2 9.0\ns_0_-1_x 2 9.0\ns_1_-1_x 3 3.0\n"},
        {"a repeated key after a line printed as an error",
         head + "e_0_0 0 0.5\ne_1 1 1.0\ns_0_-1_x 1 2.0\ns_0_-1_x 1 2.0\n"},
        {"a repeated key that moves the later ids", head + "e_0_0 0 0.5\ns_0_-1_w 1 1.0\ns_0_-1_w 2 1.0\ns_0_-1_x 3 1.0\n"},
        {"a label id beyond the lines before the features", "**A 0\n**B 4\ne_0_0 0 0.5\ne_0_1 1 0.5\ne_1_1 2 0.5\n"},
        {"label line errors before the features", "**A 0\n**B\n**C -1\ne_0_0 0 0.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.write("model.txt", c.content);
        const Reading whole = readWhole(path);
        const std::optional<Reading> staged = readInTwoSteps(path, predicates);
        // The cases here are all meant for the two-step reader; falling back to nullopt would
        // leave nothing to compare below.
        ASSERT_TRUE(staged.has_value());
        EXPECT_EQ(staged->output, whole.output);
        // Refusals must match even when they concern a line that would be dropped: "s_0_-1_w 2" at
        // position 1 ends the run although no test data use "w".
        EXPECT_EQ(staged->message, whole.message);
        if (!whole.message.empty()) continue;
        std::vector<std::pair<std::string, double>> used;
        for (const auto& [key, weight] : whole.features) {
            // In "s_0_-1_x" the underscores are at 1, 3 and 6, so the predicate starts at 7. This
            // relies on at least two underscores in the key, which loaded keys have; otherwise
            // npos + 1 would wrap to 0 and restart the search.
            std::size_t third = key.find('_', key.find('_', key.find('_') + 1) + 1);
            const std::string predicate = third == std::string::npos ? "" : key.substr(third + 1);
            const bool stateKey = key.starts_with("s_");
            // Edge features are expected whatever the test data hold. A key such as "k_1_0_x"
            // loads as a state feature in a whole reading, yet is not expected here because it
            // does not start with "s_".
            if (key.starts_with("e_") || (stateKey && std::find(predicates.begin(), predicates.end(), predicate) != predicates.end())) {
                used.emplace_back(key, weight);
            }
        }
        EXPECT_EQ(staged->features, used);
        EXPECT_EQ(staged->bigramState, whole.bigramState);
        EXPECT_EQ(staged->labels, whole.labels);
    }
}

// Files the second step cannot follow are left to readModel whole: their
// header, template or label lines after a feature line would change what
// the test file is read with, and a pipe cannot be read twice.
TEST(StagedModelReader, LeavesFilesItCannotReadInTwoStepsToReadModel) {
    const std::string head = "#num_of_label:2\n**A 0\n**B 1\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a label line after a feature line", "**A 0\ne_0_0 0 0.5\n**B 1\n"},
        {"a header line after a feature line", "**A 0\ne_0_0 0 0.5\n#num_of_label:1\n"},
        {"template lines", head + "#template:U00:%x[0,0]\ne_0_0 0 0.5\n"},
        {"a label line that is also a feature line", "**A 0 0.5\ne_0_0 0 0.5\n"},
        {"no feature line", head},
        {"an empty file", ""},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        // nullopt shows that ready() was false, so the feature step was never started and
        // readModel can take the file from its beginning.
        EXPECT_FALSE(readInTwoSteps(dir.write("model.txt", content), {"x"}).has_value());
    }
    // A pipe is not opened at all: opening and closing it would lose what
    // its writer sent before readModel opens it.
    ScratchDir dir;
    const std::string pipe = dir.file("model.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Nobody writes to this pipe, so an ordinary opening for reading would block and the test
    // would hang instead of failing.
    EXPECT_FALSE(readInTwoSteps(pipe, {"x"}).has_value());
}

}  // namespace
}  // namespace mirel::applier
