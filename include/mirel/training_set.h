// Labelled sequences for training or scoring: each token a list of context
// predicates and a label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mirel/sequence_batch.h"

namespace mirel {

using Token = std::vector<std::string>;
using TokenSequence = std::vector<Token>;

class TrainingSet {
public:
    // Appends one sequence; throws Error for a sequence whose label count is
    // not its token count, an empty sequence, or a label or predicate that the
    // data file format cannot hold (empty, or with white space; a label
    // starting with "#").
    void add(const TokenSequence& tokens, const std::vector<std::string>& labels);
    // The same for sequence `s` of `batch`.
    void add(const SequenceBatch& batch, std::size_t s, const std::vector<std::string>& labels);
    std::size_t size() const { return sequences_; }
    bool empty() const { return sequences_ == 0; }
    // The set as a data file: one "label predicates..." line per token, an
    // empty line after each sequence.
    const std::string& dataText() const { return text_; }

private:
    template <typename Predicates>
    void addSequence(std::size_t tokens, const Predicates& predicatesOf, const std::vector<std::string>& labels);
    std::string text_;
    std::size_t sequences_ = 0;
};

}  // namespace mirel
