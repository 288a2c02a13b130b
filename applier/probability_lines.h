// The prediction file's lines under the probability options (see
// writePredictions for the plain ones). With --marginals each line gains a
// tab and the marginal probability of its label, and each sequence a line
// "# P=" with its predicted path's probability before the empty line;
// --all-marginals gives every label's marginal instead, as tab-separated
// label:probability pairs in label-id order. With --nbest N each sequence
// is written as up to N blocks, best first, each "# rank k P=p", one line
// per observation and an empty line. In a column file every line starts
// with its token's line and a space.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "applier/column_prediction_writer.h"
#include "applier/sequence_probabilities.h"
#include "core/options.h"
#include "core/output_file.h"
#include "core/sequence.h"

namespace mirel::applier {

// Whether the options ask for these lines.
inline bool probabilityLinesAsked(const Options& options) {
    return options.marginals || options.allMarginals || options.nbestCount > 0;
}

class ProbabilityLines {
public:
    // `columnLines`: the kept lines of a column file, or null for a data file.
    ProbabilityLines(const Options& options, OutputFile& output, const std::string* columnLines);

    // Writes the lines of `sequence`, whose predicted labels are set, from
    // its loaded `probabilities`; `best` holds its n best paths when
    // --nbest asks for them (an empty list stands for the predicted path).
    void write(const Sequence& sequence, SequenceProbabilities& probabilities, const NBestDecoder* best);

private:
    void writeLines(std::span<const std::int32_t> path, const SequenceProbabilities& probabilities);
    void writeProbabilityLine(const char* prefix, double probability);

    const Options& options_;
    OutputFile& output_;
    std::optional<ColumnTokenLines> columnLines_;
    std::vector<std::string_view> tokenLines_;  // of the sequence, for a column file
    std::vector<std::int32_t> predicted_;
    std::string line_;
};

}  // namespace mirel::applier
