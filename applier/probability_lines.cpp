/*
 * Formats one labelled sequence at a time from its predicted labels, its loaded probabilities and,
 * if given, its n best paths. The caller must have loaded the probabilities for the same sequence
 * first. For a column file, sequences must also come in file order, because each call takes the
 * next token lines.
 */
#include "applier/probability_lines.h"

#include <cstdio>

namespace mirel::applier {

namespace {

void appendNumber(std::string& text, const char* format, double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, format, value);
    text += digits;
}

}  // namespace

ProbabilityLines::ProbabilityLines(const Options& options, OutputFile& output, const std::string* columnLines)
    : options_(options), output_(output) {
    if (columnLines) columnLines_.emplace(*columnLines);
}

void ProbabilityLines::write(const Sequence& sequence, SequenceProbabilities& probabilities,
                             const NBestDecoder* best) {
    // The backward pass is needed only for printed marginals; path probabilities are asked for
    // without it when --nbest stands alone.
    if (options_.marginals || options_.allMarginals) probabilities.computeMarginals();
    predicted_.clear();
    for (const Observation& observation : sequence) predicted_.push_back(observation.predictedLabel);
    tokenLines_.clear();
    // Taken once, ahead of the blocks, because next() moves on through the file while every rank
    // repeats the same token lines. For a data file the list stays empty.
    for (std::size_t j = 0; columnLines_ && j < sequence.size(); ++j) tokenLines_.push_back(columnLines_->next());
    if (!best) {
        writeLines(predicted_, probabilities);
        writeProbabilityLine("# P=", probabilities.pathProbability(predicted_));
        output_.writeLine("");
        return;
    }
    // An empty list still gives one block: the predicted path, written as rank 1.
    const std::size_t count = best->pathCount() > 0 ? best->pathCount() : 1;
    for (std::size_t rank = 0; rank < count; ++rank) {
        const std::span<const std::int32_t> path =
            best->pathCount() > 0 ? best->path(rank) : std::span<const std::int32_t>(predicted_);
        writeProbabilityLine(("# rank " + std::to_string(rank + 1) + " P=").c_str(), probabilities.pathProbability(path));
        writeLines(path, probabilities);
        output_.writeLine("");
    }
}

void ProbabilityLines::writeProbabilityLine(const char* prefix, double probability) {
    line_ = prefix;
    appendNumber(line_, "%.6g", probability);
    output_.writeLine(line_);
}

void ProbabilityLines::writeLines(std::span<const std::int32_t> path, const SequenceProbabilities& probabilities) {
    const LabelDictionary& names = options_.labelDictionary;
    for (std::size_t j = 0; j < path.size(); ++j) {
        const std::int32_t label = path[j];
        // A column file's line is its token's line, a space and the label.
        // A position left without a label (-1) gets the empty label, and no
        // columns.
        line_.clear();
        if (!tokenLines_.empty()) {
            line_ = tokenLines_[j];
            line_ += ' ';
        }
        line_ += names.labelOf(label);
        const std::int32_t position = static_cast<std::int32_t>(j);
        // Tested first, so --all-marginals wins when both options are set. With labels A and B the
        // line may end in a tab, A:0.900000, a tab and B:0.100000.
        if (label >= 0 && options_.allMarginals) {
            for (std::int32_t y = 0; y < probabilities.labels(); ++y) {
                line_ += '\t';
                line_ += names.labelOf(y);
                line_ += ':';
                appendNumber(line_, "%.6f", probabilities.marginal(position, y));
            }
        } else if (label >= 0 && options_.marginals) {
            line_ += '\t';
            appendNumber(line_, "%.6f", probabilities.marginal(position, label));
        }
        output_.writeLine(line_);
    }
}

}  // namespace mirel::applier
