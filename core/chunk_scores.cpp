/*
 * Turns label ids into chunks and counts the predicted chunks that equal a gold one. scoreChunks
 * runs addChunks on each sequence, which has chunksOf cut both rows of labels into chunks and
 * hands the two lists to countChunks. Counts add up in one ChunkScores and percentages are worked
 * out from them on request, so the figures are not averages over sequences.
 */
#include "core/chunk_scores.h"

#include "core/console.h"

#include <cinttypes>
#include <cstdio>

namespace mirel {

namespace {

double percent(std::int64_t part, std::int64_t whole) {
    return whole != 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100 : 0.0;
}

// Gold and found chunks of one sequence, both in order of their first token,
// counted into `scores`.
void countChunks(const std::vector<Chunk>& gold, const std::vector<Chunk>& found, ChunkScores& scores) {
    for (const Chunk& chunk : gold) {
        ++scores.overall.gold;
        // The key is a copy because chunk.type is only a view; a new type starts with zero counts.
        ++scores.types[std::string(chunk.type)].gold;
    }
    for (const Chunk& chunk : found) {
        ++scores.overall.found;
        ++scores.types[std::string(chunk.type)].found;
    }
    // Chunks of one list never overlap, so a match is found by walking both.
    std::size_t g = 0;
    // `g` only moves forward, since a gold chunk starting before this one cannot match a later one
    // either. With gold 0-1, 3-4 and found 0-1, 3-3 of one type, correct grows by 1, found and
    // gold by 2.
    for (const Chunk& chunk : found) {
        while (g < gold.size() && gold[g].first < chunk.first) ++g;
        if (g < gold.size() && gold[g] == chunk) {
            ++scores.overall.correct;
            ++scores.types[std::string(chunk.type)].correct;
        }
    }
}

// The label text of `id`; "" for an id without a label. The view points into
// the dictionary.
std::string_view labelText(const LabelDictionary& labels, std::int32_t id) {
    if (id < 0 || id >= labels.count()) return {};
    return labels.labelNames[static_cast<std::size_t>(id)];
}

}  // namespace

std::vector<Chunk> chunksOf(TaggingScheme scheme, const std::vector<std::string_view>& labels) {
    std::vector<Chunk> chunks;
    // Serves as the neighbour before the first label and after the last, so a chunk reaching the
    // end of the sequence can be closed.
    const LabelParts outside;
    LabelParts previous = outside;
    LabelParts current = labels.empty() ? outside : splitLabel(scheme, labels[0]);
    for (std::size_t t = 0; t < labels.size(); ++t) {
        const LabelParts next = t + 1 < labels.size() ? splitLabel(scheme, labels[t + 1]) : outside;
        // Tested before the end because a one-token chunk starts and ends at the same t. A chunk
        // over tokens 2 to 4 is pushed as 2-2 and gets last = 4 later.
        if (chunkStartsAt(previous, current)) chunks.push_back({t, t, current.type});
        if (chunkEndsAt(current, next)) chunks.back().last = t;
        previous = current;
        current = next;
    }
    return chunks;
}

double precisionOf(const ChunkCounts& counts) { return percent(counts.correct, counts.found); }
double recallOf(const ChunkCounts& counts) { return percent(counts.correct, counts.gold); }
// With 2 correct, 4 found and 2 gold: precision 50, recall 100, F1 2 * 50 * 100 / 150 = 66.67.
double f1Of(const ChunkCounts& counts) {
    const double precision = precisionOf(counts);
    const double recall = recallOf(counts);
    return precision + recall != 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

double ChunkScores::accuracy() const { return percent(correctTokens, tokens); }

ChunkScores scoreChunks(const DataSet& data, const LabelDictionary& labels, TaggingScheme scheme) {
    ChunkScores scores;
    for (const Sequence& sequence : data) addChunks(sequence, labels, scheme, scores);
    return scores;
}

void addChunks(const Sequence& sequence, const LabelDictionary& labels, TaggingScheme scheme, ChunkScores& scores) {
    std::vector<std::string_view> gold, found;
    for (const Observation& observation : sequence) {
        // Both rows get an entry for each token, even for an id without a label, so chunk
        // positions line up.
        gold.push_back(labelText(labels, observation.label));
        found.push_back(labelText(labels, observation.predictedLabel));
        ++scores.tokens;
        // As tokenAccuracy (core/evaluation.h) counts them.
        if (observation.predictedLabel == observation.label) ++scores.correctTokens;
    }
    countChunks(chunksOf(scheme, gold), chunksOf(scheme, found), scores);
}

void printChunkTable(const ChunkScores& scores) {
    const ChunkCounts& all = scores.overall;
    consolePrintf("processed %" PRId64 " tokens with %" PRId64 " phrases; found: %" PRId64
                " phrases; correct: %" PRId64 ".\n",
                scores.tokens, all.gold, all.found, all.correct);
    consolePrintf("accuracy: %6.2f%%; precision: %6.2f%%; recall: %6.2f%%; FB1: %6.2f\n", scores.accuracy(),
                precisionOf(all), recallOf(all), f1Of(all));
    for (const auto& [type, counts] : scores.types) {
        consolePrintf("%17s: precision: %6.2f%%; recall: %6.2f%%; FB1: %6.2f  found: %" PRId64 "  gold: %" PRId64
                    "\n",
                    type.c_str(), precisionOf(counts), recallOf(counts), f1Of(counts), counts.found, counts.gold);
    }
}

}  // namespace mirel
