/*
 * Builds a training set's text in one of two ways: column text is taken whole after a trial read,
 * or sequences are appended one by one as lines holding a label and its predicates. Both add
 * overloads feed addSequence, which checks a sequence and turns it into text. The two ways do not
 * mix: a non-empty stored template makes a later add throw.
 */
#include "mirel/training_set.h"

#include "core/column_reader.h"
#include "core/feature_template.h"
#include "core/line_reader.h"
#include "library/library_call.h"
#include "mirel/error.h"

namespace mirel {

namespace {

bool hasWhiteSpace(std::string_view text) { return text.find_first_of(" \t\r\n\v\f") != std::string_view::npos; }

// White space separates the fields of a line, so a field holding some would read back as several.
// Both indices count from 0 and are told from 1: 0 and 2 give "Sequence 1, token 3".
void checkField(std::string_view text, const char* what, std::size_t sequence, std::size_t token) {
    if (text.empty() || hasWhiteSpace(text)) {
        throw Error(std::string("Sequence ") + std::to_string(sequence + 1) + ", token " + std::to_string(token + 1) +
                    ": a " + what + " must be non-empty and hold no white space, not '" + std::string(text) + "'");
    }
}

}  // namespace

TrainingSet TrainingSet::fromColumns(std::string columnText, const std::string& templateText, std::string columnName,
                                     std::string templateName) {
    TrainingSet set;
    // Both parses run only to let errors surface here and to count the sequences; what they
    // produce is dropped, and the text itself is kept.
    library::libraryCall(nullptr, [&] {
        readTemplate(LineSource::inMemory(templateText, templateName.empty() ? "(template)" : templateName));
        ColumnReader reader(LineSource::inMemory(columnText, columnName.empty() ? "(column text)" : columnName));
        for (ColumnSentence sentence; reader.next(sentence);) ++set.sequences_;
    });
    set.text_ = std::move(columnText);
    set.template_ = templateText;
    set.name_ = std::move(columnName);
    set.templateName_ = std::move(templateName);
    return set;
}

// predicatesOf(t, take) must call take once for each predicate of token t, in the order they are
// to be written.
template <typename Predicates>
void TrainingSet::addSequence(std::size_t tokens, const Predicates& predicatesOf,
                              const std::vector<std::string>& labels) {
    if (!template_.empty()) throw Error("A set made of column text takes no further sequences");
    if (tokens != labels.size()) {
        throw Error("Sequence " + std::to_string(sequences_ + 1) + " has " + std::to_string(tokens) +
                    " tokens but " + std::to_string(labels.size()) + " labels");
    }
    if (tokens == 0) throw Error("Sequence " + std::to_string(sequences_ + 1) + " is empty");
    // The sequence is built apart and appended only when every token has passed, so a throw leaves
    // the set as it was.
    std::string lines;
    for (std::size_t t = 0; t < tokens; ++t) {
        checkField(labels[t], "label", sequences_, t);
        // A line starting with "#" is a comment in a data file.
        if (labels[t][0] == '#') {
            throw Error("Sequence " + std::to_string(sequences_ + 1) + ", token " + std::to_string(t + 1) +
                        ": a label must not start with '#', not '" + labels[t] + "'");
        }
        // Label "B" with predicates "x" and "y" gives the line "B x y"; the empty line after the
        // loop ends the sequence.
        lines += labels[t];
        predicatesOf(t, [&](std::string_view predicate) {
            checkField(predicate, "predicate", sequences_, t);
            lines += ' ';
            lines += predicate;
        });
        lines += '\n';
    }
    lines += '\n';
    text_ += lines;
    ++sequences_;
}

void TrainingSet::add(const TokenSequence& tokens, const std::vector<std::string>& labels) {
    addSequence(tokens.size(), [&](std::size_t t, const auto& take) {
        for (const std::string& predicate : tokens[t]) take(predicate);
    }, labels);
}

void TrainingSet::add(const SequenceBatch& batch, std::size_t s, const std::vector<std::string>& labels) {
    // Tokens are numbered through the whole batch, so token t of sequence s is first + t.
    const std::size_t first = batch.firstToken(s);
    addSequence(batch.tokenCount(s), [&](std::size_t t, const auto& take) {
        for (std::size_t p = batch.firstPredicate(first + t); p < batch.endPredicate(first + t); ++p) {
            take(batch.predicate(p));
        }
    }, labels);
}

}  // namespace mirel
