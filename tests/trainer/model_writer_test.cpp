/*
 * Runs the model and dictionary writers on small hand-built inputs and compares the bytes read
 * back from disk with literal expected text. The first three tests go through `writtenText`, which
 * takes an OutputFile from writing through `finish` and `place` to reading it back. The last one
 * calls `saveModel` on real paths and makes it fail with a missing directory, a full device or a
 * size cap. `ModelFixture` holds the options and model as one unit; labels, `labelCount` and
 * features must be in place before a writer runs, and features get their ids from the order in
 * which they are added.
 */
#include "trainer/model_writer.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel::trainer {
namespace {

using testing::readFile;
using testing::ScratchDir;

struct ModelFixture {
    // Declared before `model`, so it is destroyed after the model that points to it.
    Options options;
    CrfModel model;

    // The pointers lead to members of this same object, so a fixture has to be used where it was
    // constructed: a copy would still refer to the options and contexts of its source.
    ModelFixture() {
        model.options = &options;
        model.generator.options = &options;
        model.generator.dictionary = &model.contexts;
    }
    // A `prevLabel` of -1 gives a feature of the label alone. Both labels go into the written
    // name: (1, -1, "a_b") comes out as s_1_-1_a_b.
    void addState(std::int32_t label, std::int32_t prevLabel, const std::string& predicate, double weight) {
        Feature feature;
        feature.setState(label, prevLabel, predicate);
        feature.weight = weight;
        model.generator.addFeature(feature);
    }
};

// What `write` puts into a file.
std::string writtenText(const std::function<void(OutputFile&)>& write) {
    ScratchDir directory;
    const std::string path = directory.file("out.txt");
    OutputFile file(path);
    write(file);
    // `place` runs only if `finish` succeeded. EXPECT is used because ASSERT needs a function
    // returning void; after a failure the text is still read and compared.
    EXPECT_TRUE(file.finish() && file.place());
    return readFile(path);
}

TEST(WriteModel, WritesHeaderLabelsAndOneLinePerFeatureInIdOrder) {
    ModelFixture fixture;
    fixture.options.labelDictionary.add("B-NP");
    fixture.options.labelDictionary.add("");  // a line of spaces gives the empty label
    fixture.options.labelCount = 2;
    // -1e-9 rounds to zero at six decimals but keeps its sign, hence the expected -0.000000.
    const double weights[] = {0.0, 0.5, -2.5, -1e-9};
    for (std::int32_t i = 0; i < 4; ++i) {
        // i / 2 and i % 2 run through (0,0), (0,1), (1,0), (1,1), so the edges take ids 0 to 3 and
        // the state features start at 4.
        Feature edge(i / 2, i % 2);
        edge.weight = weights[i];
        fixture.model.generator.addFeature(edge);
    }
    // The predicates hold an underscore and, below, an equals sign and a number, all of which must
    // come out unchanged. The weights check fixed notation: rounding to six decimals, and 1e20 in
    // full digits instead of an exponent.
    fixture.addState(1, -1, "a_b", 123456789.1234567);
    fixture.addState(0, 1, "Bw=x", 1e20);
    fixture.addState(1, -1, "w=-0.5", -0.0000016);

    EXPECT_EQ(writtenText([&](OutputFile& file) { writeModel(fixture.model.generator, file); }),
              "#num_of_label:2\n"
              "**B-NP 0\n"
              "** 1\n"
              "e_0_0 0 0.000000\n"
              "e_0_1 1 0.500000\n"
              "e_1_0 2 -2.500000\n"
              "e_1_1 3 -0.000000\n"
              "s_1_-1_a_b 4 123456789.123457\n"
              "s_0_1_Bw=x 5 100000000000000000000.000000\n"
              "s_1_-1_w=-0.5 6 -0.000002\n");
}

// --compact: every label line stays; a feature stays when its weight is not
// written as 0 (so 1e-9, -4e-7 and 0 go, 6e-7 stays as 0.000001) and takes
// the next id; the dictionary gives the new ids, -1 for the features gone.
TEST(WriteModel, ACompactModelKeepsTheLabelsAndTheFeaturesWrittenNonZeroRenumbered) {
    ModelFixture fixture;
    fixture.options.labelDictionary.add("A");
    fixture.options.labelDictionary.add("B");
    fixture.options.labelDictionary.add("C");  // left without any feature
    fixture.options.labelCount = 3;
    fixture.options.compactModel = true;
    const double weights[] = {0.0, 0.5, -1e-9, -2.5};
    for (std::int32_t i = 0; i < 4; ++i) {
        Feature edge(i / 2, i % 2);
        edge.weight = weights[i];
        fixture.model.generator.addFeature(edge);
    }
    fixture.addState(0, -1, "w=x", -4e-7);
    fixture.addState(1, -1, "w=x", 6e-7);
    fixture.addState(1, -1, "w=y", 3.0);

    EXPECT_EQ(writtenText([&](OutputFile& file) { writeModel(fixture.model.generator, file); }),
              "#num_of_label:3\n"
              "**A 0\n"
              "**B 1\n"
              "**C 2\n"
              "e_0_1 0 0.500000\n"
              "e_1_1 1 -2.500000\n"
              "s_1_-1_w=x 2 0.000001\n"
              "s_1_-1_w=y 3 3.000000\n");

    // Indexed by old id. Old ids 1, 3, 5 and 6 survive and become 0 to 3. The seven entries also
    // show that writing the compact model removed nothing from `features`.
    const std::vector<std::int32_t> ids = compactIds(fixture.model.generator.features);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{-1, 0, -1, 1, -1, 2, 3}));
    ContextDictionary dictionary;
    PredicateDictionary predicates;
    ContextEntry& x = dictionary.insert(predicates.intern("w=x"));
    x.id = 0;
    // A stat is a count and an old feature id. Old id 4 was dropped, so {2, 4} is written as 2:-1,
    // while {3, 5} becomes 3:2; counts do not change.
    dictionary.labelStat(x, 0) = {2, 4};
    dictionary.labelStat(x, 1) = {3, 5};
    // This label had no feature to begin with: its -1 is no index into `ids` and is written as it
    // is.
    dictionary.labelStat(x, 2) = {1, -1};
    ContextEntry& y = dictionary.insert(predicates.intern("w=y"));
    y.id = 1;
    dictionary.labelStat(y, 1) = {4, 6};
    EXPECT_EQ(writtenText([&](OutputFile& file) { writeDictionary(dictionary, predicates, file, ids); }),
              "w=x 0 0:2:-1 1:3:2 2:1:-1\n"
              "w=y 1 1:4:3\n");

    // With every weight 0 the first feature stays: the file must have a feature line.
    for (Feature& feature : fixture.model.generator.features) feature.weight = 0.0;
    EXPECT_EQ(writtenText([&](OutputFile& file) { writeModel(fixture.model.generator, file); }),
              "#num_of_label:3\n**A 0\n**B 1\n**C 2\ne_0_0 0 0.000000\n");
}

TEST(WriteDictionary, ListsEntriesInUnsignedByteOrderWithTheirIdsAndLabelStats) {
    ContextDictionary dictionary;
    PredicateDictionary predicates;
    // Interned first and given an entry only briefly further down, so the name stays known to
    // `predicates` while the dictionary has no entry for it.
    predicates.intern("erased");
    auto add = [&](const std::string& predicate, std::int32_t id,
                   std::vector<std::pair<std::int32_t, LabelStat>> labels) {
        ContextEntry& entry = dictionary.insert(predicates.intern(predicate));
        entry.id = id;
        entry.hasFeature = 1;
        for (const auto& [label, stat] : labels) dictionary.labelStat(entry, label) = stat;
    };
    // Insertion order, ids and byte order all differ, so the expected order can come only from
    // sorting the names.
    add("zeta", 0, {{0, {2, 4}}});
    add("alpha", 1, {{0, {5, 40}}, {3, {1, -1}}});
    // The first byte, 0xc3, is greater than 'z' when unsigned and so sorts last; compared as a
    // signed char it would be negative and come first.
    add("\xc3\xa9t\xc3\xa9", 2, {{1, {3, 7}}});
    add("Zeta", 5, {{2, {2, 9}}});
    add("al", 12, {{0, {2, 6}}});
    add("_x", 7, {{0, {2, 8}}});
    dictionary.insert(predicates.find("erased"));
    dictionary.erase(predicates.find("erased"));
    // Interned without an entry, so it must not appear in the output.
    predicates.intern("test only");

    EXPECT_EQ(writtenText([&](OutputFile& file) { writeDictionary(dictionary, predicates, file); }),
              "Zeta 5 2:2:9\n"
              "_x 7 0:2:8\n"
              "al 12 0:2:6\n"
              "alpha 1 0:5:40 3:1:-1\n"
              "zeta 0 0:2:4\n"
              "\xc3\xa9t\xc3\xa9 2 1:3:7\n");
}

// Stops file writes past `bytes` for the life of the object, as a full disk
// would, without the signal that ends the process by default.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not for one file, so the object should live only as
    // long as the writes under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit drops, so that no write can meet the limit while the signal
        // still kills the process; an oversized write then fails with an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit goes back up before the signal gets its old handler.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// The two files are put in place together: when either cannot be written,
// both files of an earlier run stay as they were and no temporary file is
// left behind.
TEST(SaveModel, NamesEachFileThatFailedAndReplacesNeitherThen) {
    struct Case {
        const char* name;
        const char* modelFile;  // relative to the scratch directory unless absolute
        const char* dictFile;
        rlim_t sizeLimit;       // 0: none; else file writes stop there, as on a full disk
        // Expected text of the ProgramExit, one line per failed file; empty means the save must
        // succeed. {dir} stands for the scratch directory, whose path is not known until the case
        // runs.
        const char* message;
    };
    const Case cases[] = {
        {"both written", "model.txt", "dict.txt", 0, ""},
        {"model directory missing", "missing/model.txt", "dict.txt", 0,
         "Can not write model file {dir}/missing/model.txt\n"},
        {"model on a full disk", "/dev/full", "dict.txt", 0, "Can not write model file /dev/full\n"},
        {"dictionary on a full disk", "model.txt", "/dev/full", 0, "Can not write dictionary file /dev/full\n"},
        {"both fail", "/dev/full", "missing/dict.txt", 0,
         "Can not write model file /dev/full\nCan not write dictionary file {dir}/missing/dict.txt\n"},
        {"model cut off halfway", "model.txt", "dict.txt", 4096, "Can not write model file {dir}/model.txt\n"},
    };
    // Neither text equals what this test's model and dictionary produce, so a replaced file can be
    // told from one left alone.
    const std::string earlierModel = "#num_of_label:1\n**A 0\nan earlier good model\n";
    const std::string earlierDictionary = "earlier 0 0:1:0\n";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchDir directory;
        auto place = [&](const std::string& name) { return name[0] == '/' ? name : directory.file(name); };
        ModelFixture fixture;
        fixture.options.labelDictionary.add("A");
        fixture.options.labelCount = 1;
        Feature edge(0, 0);
        fixture.model.generator.addFeature(edge);
        // Each line takes at least 29 bytes, so the model exceeds 58,000 bytes and is cut off at
        // the 4096 limit. The dictionary's ten bytes fit, which is why that case names only the
        // model.
        for (int i = 0; i < 2000; ++i) fixture.addState(0, -1, "predicate" + std::to_string(i), 0.0);
        // `saveModel` receives just the model and the files, so the name is interned in the
        // options' own dictionary, not in a local one.
        ContextEntry& entry = fixture.model.contexts.insert(fixture.options.predicateDictionary.intern("w"));
        entry.count = 2;
        entry.hasFeature = 1;
        fixture.model.contexts.labelStat(entry, 0) = {2, 1};
        // Written under these names in every case, even when one output goes elsewhere, so the
        // checks below can see whether the other file was replaced.
        directory.write("model.txt", earlierModel);
        directory.write("dict.txt", earlierDictionary);
        RunFiles files;
        files.outputs = {{kModelFile, place(test.modelFile), "Can not write model file " + place(test.modelFile)},
                         {kDictionaryFile, place(test.dictFile),
                          "Can not write dictionary file " + place(test.dictFile)}};

        std::string expectedMessage = test.message;
        // Each search restarts at the beginning, so the loop ends only if the directory path does
        // not itself contain {dir}.
        for (auto at = expectedMessage.find("{dir}"); at != std::string::npos; at = expectedMessage.find("{dir}")) {
            expectedMessage.replace(at, 5, directory.path().string());
        }
        std::string message;
        {
            // Scoped to this block so the limit is lifted before the results are compared and the
            // files read.
            std::optional<FileSizeLimit> limit;
            if (test.sizeLimit != 0) limit.emplace(test.sizeLimit);
            try {
                // A save that wrongly succeeds throws nothing and leaves `message` empty, which
                // the comparison after the block then reports.
                saveModel(fixture.model, files);
            } catch (const ProgramExit& exit) {
                EXPECT_EQ(exit.exitStatus(), 1);
                message = exit.what();
            }
        }
        EXPECT_EQ(message, expectedMessage);
        if (expectedMessage.empty()) {
            // `rfind` with position 0 matches only at the start, so this checks the head of the
            // file and leaves out the 2000 state lines.
            EXPECT_EQ(readFile(directory.file("model.txt")).rfind("#num_of_label:1\n**A 0\ne_0_0 0 0.000000\n", 0), 0u);
            EXPECT_EQ(readFile(directory.file("dict.txt")), "w 0 0:2:1\n");
        } else {
            EXPECT_EQ(readFile(directory.file("model.txt")), earlierModel);
            EXPECT_EQ(readFile(directory.file("dict.txt")), earlierDictionary);
        }
        std::vector<std::string> names;
        for (const auto& file : std::filesystem::directory_iterator(directory.path())) {
            names.push_back(file.path().filename().string());
        }
        // Directory iteration has no defined order. Comparing the full list makes any leftover
        // temporary file show up as an extra name.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"dict.txt", "model.txt"}));
    }
}

}  // namespace
}  // namespace mirel::trainer
