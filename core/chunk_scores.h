// Chunk-level scores of a decoded data set: a chunk counts as correct only
// when a predicted chunk and a gold chunk have the same type and the same
// first and last token. Also the token accuracy that goes with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/label_dictionary.h"
#include "core/sequence.h"
#include "core/tagging_scheme.h"

namespace mirel {

struct Chunk {
    std::size_t first = 0;  // positions in the sequence, both included
    std::size_t last = 0;
    std::string_view type;
    bool operator==(const Chunk&) const = default;
};

// The chunks of one sequence of labels, in order (core/tagging_scheme.h
// has the rules).
std::vector<Chunk> chunksOf(TaggingScheme scheme, const std::vector<std::string_view>& labels);

struct ChunkCounts {
    std::int64_t correct = 0;
    std::int64_t found = 0;  // predicted chunks
    std::int64_t gold = 0;   // chunks of the file's labels
};

// Every ratio is in percent and 0 when its denominator is 0; F1 is the
// harmonic mean of precision and recall in percent, 0 when both are 0.
double precisionOf(const ChunkCounts& counts);
double recallOf(const ChunkCounts& counts);
double f1Of(const ChunkCounts& counts);

struct ChunkScores {
    std::int64_t tokens = 0;
    std::int64_t correctTokens = 0;  // predicted label id = the file's label id
    ChunkCounts overall;
    std::map<std::string, ChunkCounts> types;  // every type found or gold, in byte order
    double accuracy() const;
};

// Compares the predicted labels of `data` with the file's, sequence by
// sequence. A token the decoder could not label is wrong and outside.
ChunkScores scoreChunks(const DataSet& data, const LabelDictionary& labels, TaggingScheme scheme);
// The same for one decoded sequence, added to `scores`.
void addChunks(const Sequence& sequence, const LabelDictionary& labels, TaggingScheme scheme, ChunkScores& scores);

// The chunk table:
//   processed <T> tokens with <G> phrases; found: <F> phrases; correct: <C>.
//   accuracy: <a>%; precision: <p>%; recall: <r>%; FB1: <f>
//   one line per type: "<type>: precision: <p>%; recall: <r>%; FB1: <f>  found: <F>  gold: <G>"
// with the type right-aligned in 17 columns and every ratio as %6.2f.
void printChunkTable(const ChunkScores& scores);

}  // namespace mirel
