// The public API against the programs: the same model file as Mirel_fit,
// the same labels as Mirel_tag, round trips through bytes, many threads on
// one model, and errors instead of exits.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "mirel/error.h"
#include "mirel/model.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::readFile;
using testing::writeFile;
using testing::runProgram;
using testing::ScratchDir;

// Both fields are indexed by sequence, then by token: tokens[s][t] is the predicate list of the
// token whose label is labels[s][t]. The two must keep equal lengths at both levels.
struct Labelled {
    std::vector<TokenSequence> tokens;
    std::vector<std::vector<std::string>> labels;
};

// A data file's sequences: the first field of a line is its label.
Labelled readSequences(const std::string& path) {
    // "A x y", "B z", an empty line and "A x" give the tokens {{{x, y}, {z}}, {{x}}} and the
    // labels {{A, B}, {A}}.
    Labelled data;
    std::istringstream lines(readFile(path));
    std::string line;
    // True while a sequence is being filled. A new one starts at the first line with text, so
    // repeated empty lines add no empty sequence and the last sequence needs no empty line after
    // it.
    bool open = false;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            open = false;
            continue;
        }
        if (!open) {
            data.tokens.emplace_back();
            data.labels.emplace_back();
            open = true;
        }
        std::istringstream fields(line);
        std::string label, predicate;
        fields >> label;
        data.labels.back().push_back(label);
        // The token is added before its predicates are read, so a line with a label alone still
        // gets an empty predicate list and stays in step with the labels.
        data.tokens.back().emplace_back();
        while (fields >> predicate) data.tokens.back().back().push_back(predicate);
    }
    return data;
}

// Adds the sequences in file order, the order in which Mirel_fit meets them; the tests compare the
// resulting models byte for byte.
TrainingSet trainingSet(const Labelled& data) {
    TrainingSet set;
    for (std::size_t s = 0; s < data.tokens.size(); ++s) set.add(data.tokens[s], data.labels[s]);
    return set;
}

// The programs run inside a scratch directory, so their input files are named from the source
// directory, while bare names such as model.txt land in the scratch directory.
const std::string kExamples = std::string(MIREL_SOURCE_DIR) + "/examples/";

// Reads the example files once for the whole suite. The tests share the two data sets and only
// read them, so no test depends on another having run before it.
class LibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        train_ = new Labelled(readSequences(kExamples + "train.txt"));
        test_ = new Labelled(readSequences(kExamples + "test.txt"));
    }
    static void TearDownTestSuite() {
        delete train_;
        delete test_;
    }
    static inline Labelled* train_ = nullptr;
    static inline Labelled* test_ = nullptr;
};

// Trains in the library and with Mirel_fit at the same cycle limit and thread count, then labels
// the test file both ways. The option values stand on both sides and must be changed together.
TEST_F(LibraryTest, ModelFileAndLabelsAreThePrograms) {
    ScratchDir dir;
    const TrainingSet set = trainingSet(*train_);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        TrainOptions options;
        options.maxIterations = 8;
        options.threads = threads;
        const Model model = train(set, options);
        const auto fit = runProgram(MIREL_FIT_BINARY,
                                    {"-i", "8", "-x", std::to_string(threads), kExamples + "train.txt", "model.txt"},
                                    dir.path().string());
        ASSERT_EQ(fit.exitStatus, 0) << fit.output;
        // Fatal on a difference, because the label comparison below gives Mirel_tag the program's
        // file and the library its own model; it means something only when the two are equal.
        ASSERT_EQ(model.bytes(), readFile(dir.file("model.txt")));

        const auto tag = runProgram(MIREL_TAG_BINARY, {kExamples + "test.txt", "model.txt", "pred.txt"}, dir.path().string());
        ASSERT_EQ(tag.exitStatus, 0) << tag.output;
        // Despite the names, `expected` collects the library's labels and `ours` those in the
        // program's file. The library side adds an empty line after each sequence to match the
        // file's layout.
        std::string expected;
        for (const auto& labels : model.tag(test_->tokens)) {
            for (const std::string& label : labels) expected += label + "\n";
            expected += "\n";
        }
        // The prediction file holds one label per line, sequences apart.
        std::string predicted = readFile(dir.file("pred.txt"));
        std::string ours;
        std::istringstream lines(predicted);
        // Keeps the first field of each line. Without a space, find gives npos and substr takes
        // the whole line, so the empty lines between sequences survive.
        for (std::string line; std::getline(lines, line);) ours += line.substr(0, line.find(' ')) + "\n";
        EXPECT_EQ(ours, expected);
    }
}

// Every line a run sends to the sink.
class TextSink : public Sink {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// What a run prints from reading the data until the model is written, timings masked.
std::string trainingLines(const std::string& printed) {
    // The second argument of substr is a length, hence end - begin. In "x Step 2. a\nStep 4. b"
    // begin is 2 and end is 11, which gives the nine characters "Step 2. a". If "Step 4." is
    // absent the rest of the text is kept; if "Step 2." is absent substr throws and the test
    // fails.
    const std::size_t begin = printed.find("Step 2.");
    const std::size_t end = printed.find("\nStep 4.");
    return testing::maskTimings(printed.substr(begin, end == std::string::npos ? end : end - begin));
}

// Column text with a template, a test set with chunk scores, a warm start:
// the model file and the lines printed are those of the same Mirel_fit run,
// and column text tagged by the template's model gets Mirel_tag's labels.
TEST_F(LibraryTest, TemplateTestSetAndWarmStartAreThePrograms) {
    ScratchDir dir;
    const std::string templates = std::string(MIREL_SOURCE_DIR) + "/templates/";
    // Runs Mirel_fit and returns the model's bytes with the printed text. Each call overwrites
    // model.txt, so the tagging step below must follow the fit of its own case. The check is
    // EXPECT because a fatal assertion can not be used in a lambda that returns a value.
    const auto fit = [&](std::vector<std::string> words) {
        words.push_back("model.txt");
        const auto run = runProgram(MIREL_FIT_BINARY, words, dir.path().string());
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        return std::make_pair(readFile(dir.file("model.txt")), run.output);
    };
    const TrainingSet columns = TrainingSet::fromColumns(readFile(kExamples + "train_columns.txt"),
                                                         readFile(templates + "chunking.txt"));
    const TrainingSet testColumns = TrainingSet::fromColumns(readFile(kExamples + "test_columns.txt"),
                                                             readFile(templates + "chunking.txt"));
    const TrainingSet sequences = trainingSet(*train_);
    const TrainingSet testSequences = trainingSet(*test_);
    TrainOptions options;
    options.maxIterations = 4;
    // The same starting model serves both sides: the library gets the bytes through initModel, the
    // program reads them from start.txt.
    const std::string start = train(sequences, options).bytes();
    writeFile(dir.file("start.txt"), start);

    // Holds a reference and a pointer to the training sets above, which therefore have to outlive
    // the table. A null `test` is passed on to train as no test set.
    struct Case {
        const char* name;
        const TrainingSet& data;
        const TrainingSet* test;
        std::function<void(TrainOptions&)> set;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"template", columns, nullptr, [](TrainOptions&) {},
         {"--template", templates + "chunking.txt", kExamples + "train_columns.txt"}},
        {"template, test set, chunks", columns, &testColumns,
         [](TrainOptions& o) {
             o.chunks = true;
             o.scheme = "IOB2";
         },
         {"--template", templates + "chunking.txt", "--chunks", "--scheme", "IOB2", "-t",
          kExamples + "test_columns.txt", kExamples + "train_columns.txt"}},
        {"warm start, test set", sequences, &testSequences, [&](TrainOptions& o) { o.initModel = start; },
         {"--init", "start.txt", "-t", kExamples + "test.txt", kExamples + "train.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that chunks or a warm start set by one case does not
        // carry over to the next.
        TrainOptions caseOptions = options;
        c.set(caseOptions);
        TextSink sink;
        const Model model = train(c.data, caseOptions, c.test, &sink);
        // Must match options.maxIterations, set to 4 above, or the two runs would train for
        // different numbers of cycles.
        std::vector<std::string> words = {"-i", "4"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        auto [bytes, printed] = fit(words);
        EXPECT_EQ(model.bytes(), bytes);
        // The program names the warm start's file; the library names the bytes.
        for (std::size_t at; (at = printed.find("start.txt")) != std::string::npos;) {
            // 9 is the length of "start.txt". The loop ends because the replacement does not
            // contain that name.
            printed.replace(at, 9, "(initial model)");
        }
        EXPECT_EQ(trainingLines(sink.text()), trainingLines(printed));

        // The warm start case trains on predicate lists and has no template, so it has no column
        // text to tag.
        if (c.data.templateText().empty()) continue;
        // Column text tagged through the model's template: Mirel_tag's labels.
        const auto tag = runProgram(MIREL_TAG_BINARY, {kExamples + "test_columns.txt", "model.txt", "pred.txt"},
                                    dir.path().string());
        ASSERT_EQ(tag.exitStatus, 0) << tag.errors;
        std::string expected;
        for (const std::string& line : testing::splitLines(readFile(dir.file("pred.txt")))) {
            // The last field is the predicted label: a line "a x A B" gives "B". Empty lines are
            // dropped because tagBatch returns one flat list of ids with no mark between
            // sequences.
            if (!line.empty()) expected += line.substr(line.rfind(' ') + 1) + "\n";
        }
        // And the same text without its label field, read as unlabelled.
        std::string unlabelled;
        for (const std::string& line : testing::splitLines(readFile(kExamples + "test_columns.txt"))) {
            // Cuts the last field, so "a x A" becomes "a x". Empty lines are kept here, since they
            // separate the sequences when the text is read again.
            unlabelled += (line.empty() ? line : line.substr(0, line.rfind(' '))) + "\n";
        }
        // Both batches must get the same labels, which shows that the label field of the input has
        // no influence on tagging.
        for (const SequenceBatch& batch : {model.columnBatch(readFile(kExamples + "test_columns.txt")),
                                           model.columnBatch(unlabelled, "(column text)", false)}) {
            std::string ours;
            for (const std::int32_t id : model.tagBatch(batch)) ours += model.labels()[static_cast<std::size_t>(id)] + "\n";
            EXPECT_EQ(ours, expected);
        }
    }
}

// The best model on the test set is --best-model's file, not the last cycle's model.
TEST_F(LibraryTest, BestModelIsMirelFitsBestModelFile) {
    // Thirty cycles are run so that the best model on the test set and the last cycle's model can
    // differ; the final check depends on that difference.
    ScratchDir dir;
    TrainOptions options;
    options.maxIterations = 30;
    options.bestModel = true;
    const TrainingSet test = trainingSet(*test_);
    const Model best = train(trainingSet(*train_), options, &test);
    const auto fit = runProgram(MIREL_FIT_BINARY,
                                {"-i", "30", "--best-model", "best.txt", "-t", kExamples + "test.txt",
                                 kExamples + "train.txt", "model.txt"},
                                dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0) << fit.errors;
    EXPECT_EQ(best.bytes(), readFile(dir.file("best.txt")));
    // Keeps the test meaningful: if both files were equal, a library that returned the last model
    // would pass the check above as well.
    EXPECT_NE(best.bytes(), readFile(dir.file("model.txt")));
}

TEST_F(LibraryTest, BytesRoundTripAndThreadsShareOneModel) {
    TrainOptions options;
    options.maxIterations = 5;
    const Model model = train(trainingSet(*train_), options);
    // The copy is made from bytes alone, so equal bytes and equal tags show that the text form
    // carries everything tagging needs.
    const Model copy = Model::fromBytes(model.bytes());
    EXPECT_EQ(copy.bytes(), model.bytes());
    const auto expected = model.tag(test_->tokens);
    EXPECT_EQ(copy.tag(test_->tokens), expected);

    // Sized before the threads start, so the elements stay in place and each thread writes only
    // its own. The results are read after every thread has been joined.
    std::vector<std::vector<std::vector<std::string>>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&] { result = copy.tag(test_->tokens); });
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

// The sink hands each cycle's figures to the callback, and a false return ends the training after
// that cycle.
TEST_F(LibraryTest, QuietByDefaultAndCallbackSeesEveryCycleAndMayStop) {
    TrainOptions options;
    options.maxIterations = 6;
    std::vector<std::int32_t> cycles;
    CallbackSink sink([&](const CycleFigures& figures) {
        cycles.push_back(figures.cycle);
        // True for cycles 1 and 2, false at 3. The limit of 6 leaves room for more cycles, so a
        // stop that was ignored would show up in the list.
        return figures.cycle < 3;
    });
    const TrainingSet set = trainingSet(*train_);
    std::string stoppedBytes;
    // captureStdout returns the printed text, so the model's bytes leave the lambda through a
    // captured variable.
    const std::string printed = testing::captureStdout([&] { stoppedBytes = train(set, options, nullptr, &sink).bytes(); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(cycles, (std::vector<std::int32_t>{1, 2, 3}));
    // Stopping after cycle 3 keeps cycle 3's model: that of a 3-cycle run.
    options.maxIterations = 3;
    EXPECT_EQ(stoppedBytes, train(set, options).bytes());
}

TEST(LibraryErrors, BadInputThrowsWithAClearMessage) {
    // Turns an action's Error into its text. When nothing is thrown it gives "no error", which
    // contains none of the expected phrases, so the check fails; an exception of another type is
    // not caught here.
    const auto message = [](auto&& action) {
        try {
            action();
        } catch (const Error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // The same set is used for all three refused calls and then trained, so "No training data"
    // also shows that a refused sequence leaves nothing behind in the set.
    TrainingSet set;
    EXPECT_NE(message([&] { set.add({{"a"}, {"b"}}, {"X"}); }).find("2 tokens but 1 labels"), std::string::npos);
    EXPECT_NE(message([&] { set.add({{"a b"}}, {"X"}); }).find("white space"), std::string::npos);
    EXPECT_NE(message([&] { set.add({{"a"}}, {"#X"}); }).find("'#'"), std::string::npos);
    EXPECT_NE(message([&] { train(set, TrainOptions{}); }).find("No training data"), std::string::npos);
    // From here the set holds one valid sequence, so the later failures come from the options and
    // not from missing data.
    set.add({{"a"}, {"b"}}, {"X", "Y"});
    TrainOptions options;
    options.penalty = "l3";
    EXPECT_NE(message([&] { train(set, options); }).find("penalty"), std::string::npos);
    const Model model = train(set, TrainOptions{});
    EXPECT_NE(message([&] { model.save("/nonexistent/model.txt"); }).find("Can not write model file /nonexistent/model.txt"),
              std::string::npos);
    // The third line is the damaged one. Bytes have no file name, so the message has to name them
    // "(model bytes)".
    const std::string damaged = message([] { Model::fromBytes("#num_of_label:2\n**A 0\nnot a line\n"); });
    EXPECT_NE(damaged.find("(model bytes)"), std::string::npos) << damaged;
    EXPECT_NE(message([] { Model::load("/nonexistent/model.txt"); }).find("/nonexistent/model.txt"),
              std::string::npos);
    // Compared in full, including the system's reason; "Is a directory" is the POSIX wording for
    // this error.
    EXPECT_EQ(message([] { Model::load("/"); }), "Can not open model file /: Is a directory");

    // Column text, the options that need a test set, a damaged warm start.
    const std::string unigram = "U00:%x[0,0]\n";
    const TrainingSet columns = TrainingSet::fromColumns("a A\nb B\n", unigram);
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"bad template", [&] { TrainingSet::fromColumns("a A\n", "Q:x\n"); }, "Template file (template), line 1"},
        {"ragged columns", [&] { TrainingSet::fromColumns("a A\nb c B\n", unigram); },
         "Data file (column text), line 2: 3 fields"},
        {"column beyond the fields", [&] { train(TrainingSet::fromColumns("a A\n", "U00:%x[0,3]\n"), {}); },
         "column 3 is not a field of data file (training set)"},
        {"add to column text", [&] { TrainingSet(columns).add({{"a"}}, {"X"}); }, "column text"},
        {"test set of another form", [&] { train(columns, {}, &set); }, "The test set must be read as"},
        {"chunks without a test set", [&] {
             // The set itself is valid, so the missing test set is the only thing that can be
             // refused; the best model case below works the same way.
             TrainOptions chunks;
             chunks.chunks = true;
             train(set, chunks);
         }, "needs one"},
        {"unknown scheme", [&] {
             TrainOptions scheme;
             scheme.scheme = "IOX";
             train(set, scheme);
         }, "Unknown tagging scheme 'IOX'"},
        {"best model without a test set", [&] {
             TrainOptions best;
             best.bestModel = true;
             train(set, best);
         }, "needs one"},
        {"tagging column text without a template", [&] { train(set, {}).columnBatch("a A\n"); }, "no template"},
        {"damaged warm start", [&] {
             TrainOptions init;
             init.initModel = "#num_of_label:2\nnot a line\n";
             train(set, init);
         }, "(initial model) given to --init: line 2"},
    };
    for (const Case& c : cases) {
        const std::string text = message(c.action);
        // Prints the case name and the whole message, since a failed search alone would show only
        // two equal positions.
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }
}

}  // namespace
}  // namespace mirel
