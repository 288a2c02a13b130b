#include "core/chunk_scores.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word == "_" ? "" : word);
    return out;
}

// Chunks as "first-last:type" joined by spaces.
std::string chunksText(TaggingScheme scheme, const std::string& labels) {
    const std::vector<std::string> names = words(labels);
    const std::vector<std::string_view> views(names.begin(), names.end());
    std::string text;
    for (const Chunk& c : chunksOf(scheme, views)) {
        if (!text.empty()) text += ' ';
        text += std::to_string(c.first) + "-" + std::to_string(c.last) + ":" + std::string(c.type);
    }
    return text;
}

TEST(ChunkScores, FindsTheChunksOfEachScheme) {
    struct Case {
        TaggingScheme scheme;
        const char* labels;  // "_" is a token the decoder could not label
        const char* chunks;
    };
    const Case cases[] = {
        // Chunks at the start and the end of the sequence.
        {TaggingScheme::iob2, "B-NP I-NP O B-VP", "0-1:NP 3-3:VP"},
        {TaggingScheme::iob2, "B-NP", "0-0:NP"},
        // Adjacent chunks of one type.
        {TaggingScheme::iob2, "B-NP B-NP I-NP", "0-0:NP 1-2:NP"},
        {TaggingScheme::iob1, "I-NP B-NP I-NP", "0-0:NP 1-2:NP"},
        {TaggingScheme::ioe1, "I-NP E-NP I-NP", "0-1:NP 2-2:NP"},
        {TaggingScheme::ioe2, "I-NP E-NP E-NP", "0-1:NP 2-2:NP"},
        {TaggingScheme::iobes, "S-NP B-NP E-NP S-NP", "0-0:NP 1-2:NP 3-3:NP"},
        // A type change inside a chunk ends it and starts another.
        {TaggingScheme::iob2, "B-NP I-NP I-VP", "0-1:NP 2-2:VP"},
        {TaggingScheme::iob1, "I-NP I-VP", "0-0:NP 1-1:VP"},
        {TaggingScheme::ioe2, "I-NP E-VP", "0-0:NP 1-1:VP"},
        {TaggingScheme::iobes, "B-NP I-VP E-VP", "0-0:NP 1-2:VP"},
        // A stray I- after O (or at the start) starts a chunk in every scheme.
        {TaggingScheme::iob2, "O I-NP I-NP", "1-2:NP"},
        {TaggingScheme::iob2, "I-NP", "0-0:NP"},
        {TaggingScheme::iobes, "O I-NP E-NP", "1-2:NP"},
        // I- after an end, E- after an end: a new chunk.
        {TaggingScheme::ioe2, "E-NP I-NP", "0-0:NP 1-1:NP"},
        {TaggingScheme::iobes, "E-NP E-NP", "0-0:NP 1-1:NP"},
        // A chunk left open by the sequence's end or by O ends there.
        {TaggingScheme::iobes, "B-NP I-NP", "0-1:NP"},
        {TaggingScheme::ioe2, "I-NP I-NP O", "0-1:NP"},
        // BILOU letters.
        {TaggingScheme::iobes, "U-PER B-LOC I-LOC L-LOC", "0-0:PER 1-3:LOC"},
        // Labels without a prefix of the scheme are one-token chunks.
        {TaggingScheme::iob2, "NP NP O VP", "0-0:NP 1-1:NP 3-3:VP"},
        {TaggingScheme::iob2, "B-NP E-NP", "0-0:NP 1-1:E-NP"},
        {TaggingScheme::iob2, "B-NP X I-NP", "0-0:NP 1-1:X 2-2:NP"},
        // Untyped labels, an undecoded token.
        {TaggingScheme::iob2, "B I O B", "0-1: 3-3:"},
        {TaggingScheme::iob2, "B-NP _ I-NP", "0-0:NP 2-2:NP"},
        {TaggingScheme::iob2, "O O", ""},
        {TaggingScheme::iob2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(schemeName(c.scheme)) + ": " + c.labels);
        EXPECT_EQ(chunksText(c.scheme, c.labels), c.chunks);
    }
}

// Sequences of (gold label, predicted label) pairs as "gold/predicted" words.
struct Fixture {
    LabelDictionary labels;
    DataSet data;
};

Fixture fixture(const std::vector<std::string>& sequences) {
    Fixture f;
    auto id = [&f](const std::string& label) {
        const std::int32_t known = f.labels.lookup(label);
        return known >= 0 ? known : f.labels.add(label);
    };
    for (const std::string& sequence : sequences) {
        Sequence s;
        for (const std::string& pair : words(sequence)) {
            const std::size_t slash = pair.find('/');
            Observation observation;
            observation.label = id(pair.substr(0, slash));
            const std::string predicted = pair.substr(slash + 1);
            observation.predictedLabel = predicted == "?" ? -1 : id(predicted);
            s.push_back(observation);
        }
        f.data.push_back(s);
    }
    return f;
}

TEST(ChunkScores, CountsAChunkOnlyWhenTypeAndBothEndsAgree) {
    struct Case {
        const char* name;
        std::vector<std::string> sequences;
        ChunkCounts overall;
        std::int64_t tokens, correctTokens;
    };
    const Case cases[] = {
        {"all right", {"B-NP/B-NP I-NP/I-NP O/O B-VP/B-VP"}, {2, 2, 2}, 4, 4},
        {"right end wrong", {"B-NP/B-NP I-NP/O O/O B-VP/B-VP"}, {1, 2, 2}, 4, 3},
        {"left end wrong", {"O/B-NP B-NP/I-NP I-NP/I-NP"}, {0, 1, 1}, 3, 1},
        {"type wrong", {"B-NP/B-VP I-NP/I-VP"}, {0, 1, 1}, 2, 0},
        {"one chunk split in two", {"B-NP/B-NP I-NP/B-NP"}, {0, 2, 1}, 2, 1},
        // Chunks never run across sequences: I-NP at the start of the
        // second sequence starts its own chunk.
        {"sequence boundary", {"B-NP/B-NP", "I-NP/I-NP O/O"}, {2, 2, 2}, 3, 3},
        {"undecoded token", {"B-NP/? O/O"}, {0, 0, 1}, 2, 1},
        {"stray I- predicted", {"O/O B-NP/I-NP"}, {1, 1, 1}, 2, 1},
        {"nothing", {}, {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f = fixture(c.sequences);
        const ChunkScores scores = scoreChunks(f.data, f.labels, TaggingScheme::iob2);
        EXPECT_EQ(scores.overall.correct, c.overall.correct);
        EXPECT_EQ(scores.overall.found, c.overall.found);
        EXPECT_EQ(scores.overall.gold, c.overall.gold);
        EXPECT_EQ(scores.tokens, c.tokens);
        EXPECT_EQ(scores.correctTokens, c.correctTokens);
    }
}

TEST(ChunkScores, PrintsTheTablePerType) {
    // NP: 1 correct of 3 found, 2 gold; VP: 1 of 1; PP: gold only; ADJP:
    // found only.
    const Fixture f = fixture({"B-NP/B-NP I-NP/I-NP B-VP/B-VP O/B-ADJP",
                               "B-NP/B-NP I-NP/B-NP B-PP/O"});
    const ChunkScores scores = scoreChunks(f.data, f.labels, TaggingScheme::iob2);
    const std::string table = testing::captureStdout([&] { printChunkTable(scores); });
    EXPECT_EQ(table,
              "processed 7 tokens with 4 phrases; found: 5 phrases; correct: 2.\n"
              "accuracy:  57.14%; precision:  40.00%; recall:  50.00%; FB1:  44.44\n"
              "             ADJP: precision:   0.00%; recall:   0.00%; FB1:   0.00  found: 1  gold: 0\n"
              "               NP: precision:  33.33%; recall:  50.00%; FB1:  40.00  found: 3  gold: 2\n"
              "               PP: precision:   0.00%; recall:   0.00%; FB1:   0.00  found: 0  gold: 1\n"
              "               VP: precision: 100.00%; recall: 100.00%; FB1: 100.00  found: 1  gold: 1\n");
}

}  // namespace
}  // namespace mirel
