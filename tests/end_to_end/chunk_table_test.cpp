// The chunk table (--chunks, --scheme) of both programs on the bundled
// chunking sample, checked against a scorer written here on its own: a walk
// over both label columns at once in the way chunk scoring is usually
// described, with the start and end rules as tables of prefix pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using mirel::testing::readFile;
using mirel::testing::runProgram;
using mirel::testing::splitLines;
using mirel::testing::ScratchDir;

const std::string kTrain = std::string(MIREL_SOURCE_DIR) + "/examples/train.txt";
const std::string kTest = std::string(MIREL_SOURCE_DIR) + "/examples/test.txt";

// Label columns of sequences: an empty line ends a sequence.
std::vector<std::vector<std::string>> labelColumns(const std::string& text) {
    // Opening with one empty sequence keeps `back()` valid for the first line. The final check
    // drops it if nothing filled it, as with empty text or after a closing blank line.
    std::vector<std::vector<std::string>> sequences(1);
    for (const std::string& line : splitLines(text)) {
        if (line.empty()) {
            if (!sequences.back().empty()) sequences.emplace_back();
            continue;
        }
        if (line[0] == '#') continue;
        // The label is the text up to the first space; a line without a space gives npos and is
        // taken whole.
        sequences.back().push_back(line.substr(0, line.find(' ')));
    }
    if (sequences.back().empty()) sequences.pop_back();
    return sequences;
}

// The independent scorer, for labels "B-T", "I-T" and "O".
struct Tag {
    char prefix = 'O';
    std::string type;
};

// Splits "B-NP" by position into prefix 'B' and type "NP". "O" gives the default Tag with an empty
// type.
Tag tagOf(const std::string& label) {
    if (label == "O") return {};
    return {label[0], label.substr(2)};
}

// The listed pairs start a chunk whatever the types are. The last line adds "BI" and "II" when the
// type changes: B-NP then I-VP starts a VP chunk, B-NP then I-NP does not.
bool startsChunk(const Tag& before, const Tag& tag) {
    const std::string pair = {before.prefix, tag.prefix};
    if (pair == "BB" || pair == "IB" || pair == "OB" || pair == "OI") return true;
    return tag.prefix != 'O' && before.type != tag.type;
}

// Mirrors startsChunk, asking whether the chunk holding `tag` stops before `after`. I-NP followed
// by I-VP ends the NP by the type test alone.
bool endsChunk(const Tag& tag, const Tag& after) {
    const std::string pair = {tag.prefix, after.prefix};
    if (pair == "BB" || pair == "BO" || pair == "IB" || pair == "IO") return true;
    return tag.prefix != 'O' && tag.type != after.type;
}

struct Counts {
    long correct = 0, found = 0, gold = 0;
};

// A percentage: 2 of 3 gives 66.67. A zero `whole`, such as no found chunks, gives 0 instead of
// dividing.
double ratio(long part, long whole) { return whole ? 100.0 * part / whole : 0.0; }

// The values pass through C varargs, so callers must match the pattern's types: long for %ld,
// c_str() for %s.
std::string format(const char* pattern, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// The lines the chunk table must show for these gold and predicted columns.
std::vector<std::string> expectedTable(const std::vector<std::vector<std::string>>& gold,
                                       const std::vector<std::vector<std::string>>& found) {
    // The map's order fixes the order of the per-type lines. A type that only the predictions
    // contain still gets a line, with gold 0.
    std::map<std::string, Counts> types;
    Counts all;
    long tokens = 0, correctTokens = 0;
    EXPECT_EQ(gold.size(), found.size());
    for (std::size_t s = 0; s < gold.size() && s < found.size(); ++s) {
        Tag goldBefore, foundBefore;
        bool matching = false;  // inside a gold and a found chunk that began together
        // Runs one step past the sequence: the extra position is O on both sides, which closes a
        // chunk reaching the last token, and is not counted as a token.
        for (std::size_t t = 0; t <= gold[s].size(); ++t) {
            const bool last = t == gold[s].size();  // the position after the sequence
            const Tag g = last ? Tag{} : tagOf(gold[s][t]);
            const Tag f = last ? Tag{} : tagOf(found[s][t]);
            const bool goldEnds = endsChunk(goldBefore, g), foundEnds = endsChunk(foundBefore, f);
            const bool goldStarts = startsChunk(goldBefore, g), foundStarts = startsChunk(foundBefore, f);
            // Ends are settled before starts because one position can do both. With B-NP B-NP in
            // both columns, position 1 first credits the first chunk, then sets `matching` again
            // for the second.
            if (matching) {
                if (goldEnds && foundEnds) {
                    matching = false;
                    ++all.correct;
                    // The finished chunk has the type of the position before; `g` is already the
                    // tag after it.
                    ++types[goldBefore.type].correct;
                } else if (goldEnds != foundEnds || g.type != f.type) {
                    // One side ended first, so the spans differ and nothing is credited: gold B-NP
                    // I-NP against found B-NP O drops out at position 1.
                    matching = false;
                }
            }
            if (goldStarts && foundStarts && g.type == f.type) matching = true;
            if (goldStarts) ++all.gold, ++types[g.type].gold;
            if (foundStarts) ++all.found, ++types[f.type].found;
            if (!last) {
                ++tokens;
                if (gold[s][t] == found[s][t]) ++correctTokens;
            }
            goldBefore = g;
            foundBefore = f;
        }
    }
    // Both are percentages, and so is the F1 made from them: p 50 and r 100 give 2*50*100/150 =
    // 66.67. The test on p + r avoids 0/0 when no chunk is correct.
    const double p = ratio(all.correct, all.found), r = ratio(all.correct, all.gold);
    std::vector<std::string> out = {
        format("processed %ld tokens with %ld phrases; found: %ld phrases; correct: %ld.", tokens, all.gold,
               all.found, all.correct),
        format("accuracy: %6.2f%%; precision: %6.2f%%; recall: %6.2f%%; FB1: %6.2f", ratio(correctTokens, tokens), p,
               r, p + r ? 2 * p * r / (p + r) : 0.0)};
    for (const auto& [type, c] : types) {
        const double tp = ratio(c.correct, c.found), tr = ratio(c.correct, c.gold);
        out.push_back(format("%17s: precision: %6.2f%%; recall: %6.2f%%; FB1: %6.2f  found: %ld  gold: %ld",
                             type.c_str(), tp, tr, tp + tr ? 2 * tp * tr / (tp + tr) : 0.0, c.found, c.gold));
    }
    return out;
}

// Each chunk table of a console output, as its lines.
std::vector<std::vector<std::string>> chunkTables(const std::string& output) {
    std::vector<std::vector<std::string>> tables;
    for (const std::string& line : splitLines(output)) {
        // A "processed " line opens a table, and later accuracy and per-type lines join the latest
        // one. Other lines are passed over, so this does not prove that a table is unbroken.
        if (line.rfind("processed ", 0) == 0) {
            tables.push_back({line});
        } else if (!tables.empty() && (line.rfind("accuracy: ", 0) == 0 || line.find(": precision: ") != std::string::npos)) {
            tables.back().push_back(line);
        }
    }
    return tables;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

const std::string kInferred = "\nTagging scheme inferred from the labels: IOB2 (--scheme names another)\n";

// Runs both programs in one scratch directory, so the model.txt that `fit` writes is the one `tag`
// reads.
struct Fixture {
    ScratchDir dir;
    mirel::testing::RunResult fit(std::vector<std::string> arguments) {
        return runProgram(MIREL_FIT_BINARY, arguments, dir.path().string());
    }
    mirel::testing::RunResult tag(std::vector<std::string> arguments) {
        return runProgram(MIREL_TAG_BINARY, arguments, dir.path().string());
    }
};

TEST(ChunkTable, TaggerTableAgreesWithAnIndependentScorer) {
    Fixture f;
    ASSERT_EQ(f.fit({"-i", "12", kTrain, "model.txt"}).exitStatus, 0);
    const auto plain = f.tag({kTest, "model.txt", "pred.txt"});
    // Read now, because the next run writes the same pred.txt.
    const std::string plainPredictions = readFile(f.dir.file("pred.txt"));
    const auto chunks = f.tag({"--chunks", kTest, "model.txt", "pred.txt"});
    ASSERT_EQ(plain.exitStatus, 0);
    ASSERT_EQ(chunks.exitStatus, 0);

    const auto tables = chunkTables(chunks.output);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], expectedTable(labelColumns(readFile(kTest)), labelColumns(readFile(f.dir.file("pred.txt")))));

    // The table and the inference line are all that --chunks adds, between
    // the token table and Step 6; the predictions are the same.
    std::string block = kInferred;
    for (const std::string& line : tables[0]) block += line + "\n";
    std::string withoutBlock = chunks.output;
    const std::size_t at = withoutBlock.find(block);
    ASSERT_NE(at, std::string::npos);
    // Has to come before the erase, while `at + block.size()` still points just past the block.
    // The 8 is the length of "Step 6. ".
    EXPECT_EQ(withoutBlock.compare(at + block.size(), 8, "Step 6. "), 0);
    withoutBlock.erase(at, block.size());
    EXPECT_EQ(mirel::testing::maskTimings(withoutBlock), mirel::testing::maskTimings(plain.output));
    EXPECT_EQ(readFile(f.dir.file("pred.txt")), plainPredictions);

    // A named scheme prints no inference. BIO is the inferred IOB2, and
    // decoding now keeps to its transitions: the table is that of the
    // constrained predictions.
    const auto named = f.tag({"--scheme", "BIO", "--chunks", kTest, "model.txt", "named.txt"});
    EXPECT_EQ(named.exitStatus, 0);
    EXPECT_EQ(named.output.find("inferred"), std::string::npos);
    const auto namedTables = chunkTables(named.output);
    ASSERT_EQ(namedTables.size(), 1u);
    EXPECT_EQ(namedTables[0],
              expectedTable(labelColumns(readFile(kTest)), labelColumns(readFile(f.dir.file("named.txt")))));
}

TEST(ChunkTable, TrainerPrintsATableAfterEveryCycleAndTheLastIsTheModels) {
    Fixture f;
    const auto fit = f.fit({"-t", kTest, "-i", "4", "--chunks", kTrain, "model.txt"});
    ASSERT_EQ(fit.exitStatus, 0);
    const auto tables = chunkTables(fit.output);
    // One chunk table for each token table, recognised by its "overall" row; the inference line
    // appears once for the whole run.
    EXPECT_EQ(tables.size(), occurrences(fit.output, "\noverall\t\t"));
    EXPECT_EQ(tables.size(), 4u);
    EXPECT_EQ(occurrences(fit.output, kInferred), 1u);
    const auto tag = f.tag({"--chunks", kTest, "model.txt", "pred.txt"});
    ASSERT_EQ(tag.exitStatus, 0);
    // The tagger has only the saved model to work from, so equal tables tie that model to the last
    // cycle.
    EXPECT_EQ(chunkTables(tag.output), std::vector<std::vector<std::string>>{tables.back()});
}

TEST(ChunkTable, RefusesAnUnknownSchemeAndChunksWithoutATestFile) {
    struct Case {
        const char* name;
        bool trainer;
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {"unknown scheme, tagger", false, {"--scheme", "IOX", kTest, "model.txt", "pred.txt"},
         "Unknown tagging scheme 'IOX' for --scheme"},
        {"unknown scheme, trainer", true, {"--scheme=bilo", "-t", kTest, kTrain, "model.txt"},
         "Unknown tagging scheme 'bilo' for --scheme"},
        {"chunks without -t", true, {"--chunks", kTrain, "model.txt"}, "--chunks scores the test file: it needs -t."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The marker text shows whether a refused run wrote to the model file. It is not a model
        // either, yet the tagger case still has to name the unknown scheme.
        f.dir.write("model.txt", "untouched");
        const auto result = c.trainer ? f.fit(c.arguments) : f.tag(c.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(readFile(f.dir.file("model.txt")), "untouched");
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("pred.txt")));
    }
}

}  // namespace
}  // namespace mirel
