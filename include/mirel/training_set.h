// Labelled sequences for training or scoring: each token a list of context
// predicates and a label, or the sentences of a column file whose
// predicates a feature template makes.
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
    // The sentences of column-file text (a token per line, its fields
    // separated by blanks, the label last; an empty line ends a sentence),
    // their predicates made by the feature template `templateText` (the
    // lines of a template file), as Mirel_fit --template reads them. Throws
    // Error for a template that does not parse and a line whose number of
    // fields differs from the first token line's. `columnName` and
    // `templateName` name the texts in error messages (their files' paths,
    // say); empty, the messages name them by what they are.
    static TrainingSet fromColumns(std::string columnText, const std::string& templateText,
                                   std::string columnName = "", std::string templateName = "");

    // Appends one sequence to a set that is not made of column text; throws
    // Error for such a set, and for a sequence whose label count is
    // not its token count, an empty sequence, or a label or predicate that the
    // data file format cannot hold (empty, or with white space; a label
    // starting with "#").
    void add(const TokenSequence& tokens, const std::vector<std::string>& labels);
    // The same for sequence `s` of `batch`.
    void add(const SequenceBatch& batch, std::size_t s, const std::vector<std::string>& labels);
    std::size_t size() const { return sequences_; }
    bool empty() const { return sequences_ == 0; }
    // The set as Mirel_fit reads it: a data file (one "label predicates..."
    // line per token, an empty line after each sequence) or, with a
    // template, the column text.
    const std::string& text() const { return text_; }
    // The template's lines; empty without one.
    const std::string& templateText() const { return template_; }
    // The names fromColumns was given; empty when none was.
    const std::string& name() const { return name_; }
    const std::string& templateName() const { return templateName_; }

private:
    template <typename Predicates>
    void addSequence(std::size_t tokens, const Predicates& predicatesOf, const std::vector<std::string>& labels);
    std::string text_;
    std::string template_;
    std::string name_;
    std::string templateName_;
    std::size_t sequences_ = 0;
};

}  // namespace mirel
