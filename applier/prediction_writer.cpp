#include "applier/prediction_writer.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "applier/column_prediction_writer.h"
#include "applier/sequence_probabilities.h"
#include "core/program_exit.h"

namespace mirel::applier {

namespace {

void appendNumber(std::string& text, const char* format, double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, format, value);
    text += digits;
}

// The lines of a sequence for the probability options.
class ProbabilityLines {
public:
    ProbabilityLines(const FeatureGenerator& generator, const TaggingConstraints& constraints)
        : options_(*generator.options), probabilities_(generator, constraints) {}

    // Writes sequence number `index`; false when its probabilities cannot
    // be computed. `tokenLines` holds the column file's line of each token,
    // or nothing for a data file.
    bool write(OutputFile& output, const Sequence& sequence, std::size_t index,
               std::span<const std::string_view> tokenLines) {
        tokenLines_ = tokenLines;
        if (!probabilities_.load(sequence, index)) return false;
        const bool columns = options_.marginals || options_.allMarginals;
        if (columns) probabilities_.computeMarginals();
        predicted_.clear();
        for (const Observation& observation : sequence) predicted_.push_back(observation.predictedLabel);
        if (options_.nbestCount == 0) {
            writeLines(output, predicted_);
            line_ = "# P=";
            appendNumber(line_, "%.6g", probabilities_.pathProbability(predicted_));
            output.writeLine(line_);
            output.writeLine("");
            return true;
        }
        const NBestDecoder& best = probabilities_.bestPaths(options_.nbestCount);
        // A search whose unscaled scores all underflowed (-c 0) has no path:
        // the block of the predicted labels stands in for its list.
        const std::size_t count = best.pathCount() > 0 ? best.pathCount() : 1;
        for (std::size_t rank = 0; rank < count; ++rank) {
            const std::span<const std::int32_t> path =
                best.pathCount() > 0 ? best.path(rank) : std::span<const std::int32_t>(predicted_);
            line_ = "# rank " + std::to_string(rank + 1) + " P=";
            appendNumber(line_, "%.6g", probabilities_.pathProbability(path));
            output.writeLine(line_);
            writeLines(output, path);
            output.writeLine("");
        }
        return true;
    }

private:
    void writeLines(OutputFile& output, std::span<const std::int32_t> path) {
        const LabelDictionary& names = options_.labelDictionary;
        for (std::size_t j = 0; j < path.size(); ++j) {
            const std::int32_t label = path[j];
            // A column file's line is its token's line, a space and the
            // label. A position left without a label (-1) gets the empty
            // label, and no columns.
            line_.clear();
            if (!tokenLines_.empty()) {
                line_ = tokenLines_[j];
                line_ += ' ';
            }
            line_ += names.labelOf(label);
            if (label >= 0 && options_.allMarginals) {
                for (std::int32_t y = 0; y < probabilities_.labels(); ++y) {
                    line_ += '\t';
                    line_ += names.labelOf(y);
                    line_ += ':';
                    appendNumber(line_, "%.6f", probabilities_.marginal(static_cast<std::int32_t>(j), y));
                }
            } else if (label >= 0 && options_.marginals) {
                line_ += '\t';
                appendNumber(line_, "%.6f", probabilities_.marginal(static_cast<std::int32_t>(j), label));
            }
            output.writeLine(line_);
        }
    }

    const Options& options_;
    SequenceProbabilities probabilities_;
    std::span<const std::string_view> tokenLines_;
    std::vector<std::int32_t> predicted_;
    std::string line_;
};

void writeWithProbabilities(const FeatureGenerator& generator, const TaggingConstraints& constraints,
                            const std::string* columnLines, OutputFile& output) {
    ProbabilityLines lines(generator, constraints);
    std::optional<ColumnTokenLines> column;
    if (columnLines) column.emplace(*columnLines);
    std::vector<std::string_view> tokenLines;
    for (std::size_t s = 0; s < generator.testData->size(); ++s) {
        const Sequence& sequence = (*generator.testData)[s];
        tokenLines.clear();
        for (std::size_t j = 0; column && j < sequence.size(); ++j) tokenLines.push_back(column->next());
        if (!lines.write(output, sequence, s, tokenLines)) {
            throw ProgramExit(1, "\nThe probabilities of sequence " + std::to_string(s + 1) +
                                     " overflow: its potentials are too large.\n");
        }
    }
}

}  // namespace

void writePredictions(const CrfModel& model, OutputFile& output, const TaggingConstraints& constraints,
                      const std::string* columnLines) {
    const FeatureGenerator& generator = model.generator;
    const Options& options = *generator.options;
    if (!generator.testData) return;
    if (options.marginals || options.allMarginals || options.nbestCount > 0) {
        writeWithProbabilities(generator, constraints, columnLines, output);
        return;
    }
    if (columnLines) {
        writeColumnPredictions(model, *columnLines, output);
        return;
    }
    for (const Sequence& sequence : *generator.testData) {
        for (const Observation& observation : sequence) {
            // An observation left without a label (-1) gives an empty line.
            output.writeLine(options.labelDictionary.labelOf(observation.predictedLabel));
        }
        output.writeLine("");
    }
}

}  // namespace mirel::applier
