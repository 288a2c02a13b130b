// Many token sequences in a few flat arrays: every predicate's bytes one
// after another, with where each predicate, token and sequence ends. Made
// in one pass over the caller's data (a Python list, say) and read with no
// further copies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

class SequenceBatch {
public:
    void addPredicate(std::string_view text) {
        text_.append(text);
        predicateEnds_.push_back(text_.size());
    }
    void endToken() { tokenEnds_.push_back(predicateEnds_.size()); }
    void endSequence() { sequenceEnds_.push_back(tokenEnds_.size() - 1); }

    // Empties the batch, keeping its buffers for the next sequences.
    void clear() {
        text_.clear();
        predicateEnds_.clear();
        tokenEnds_.resize(1);
        sequenceEnds_.resize(1);
    }

    std::size_t sequenceCount() const { return sequenceEnds_.size() - 1; }
    std::size_t tokenTotal() const { return tokenEnds_.size() - 1; }
    std::size_t predicateTotal() const { return predicateEnds_.size(); }
    // Tokens [firstToken(s), firstToken(s) + tokenCount(s)) make sequence s.
    std::size_t firstToken(std::size_t s) const { return sequenceEnds_[s]; }
    std::size_t tokenCount(std::size_t s) const { return sequenceEnds_[s + 1] - sequenceEnds_[s]; }
    // Predicates [firstPredicate(t), endPredicate(t)) belong to token t.
    std::size_t firstPredicate(std::size_t t) const { return tokenEnds_[t]; }
    std::size_t endPredicate(std::size_t t) const { return tokenEnds_[t + 1]; }
    std::string_view predicate(std::size_t p) const {
        const std::size_t begin = p == 0 ? 0 : predicateEnds_[p - 1];
        return std::string_view(text_).substr(begin, predicateEnds_[p] - begin);
    }

private:
    std::string text_;
    std::vector<std::size_t> predicateEnds_;
    std::vector<std::size_t> tokenEnds_{0};
    std::vector<std::size_t> sequenceEnds_{0};
};

}  // namespace mirel
