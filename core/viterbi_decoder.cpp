#include "core/viterbi_decoder.h"

#include <cmath>

#include "core/potentials.h"

namespace mirel {

double rowNormaliser(const PathRow& row) {
    if (row.empty()) return 1.0;
    double sum = 0.0;
    for (const PathEntry& entry : row) sum += entry.score;
    // Every positive sum rescales the row, so that long sequences whose rows
    // sum below 1 do not underflow to 0 and lose their labels.
    return sum > 0.0 ? sum : 1.0;
}

void divideRow(PathRow& row, double divisor) {
    for (PathEntry& entry : row) entry.score /= divisor;
}

std::int32_t bestInRow(const PathRow& row) {
    double best = -1.0;
    std::int32_t index = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (best < row[j].score) {
            best = row[j].score;
            index = static_cast<std::int32_t>(j);
        }
    }
    return index;
}

void ViterbiDecoder::decodeDataSet(const FeatureGenerator& generator) {
    prepare(generator);
    if (!testData_) return;
    for (Sequence& sequence : *testData_) decodeSequence(sequence);
}

void ViterbiDecoder::prepare(const FeatureGenerator& generator) {
    generator_ = &generator;
    testData_ = generator.testData;
    labelCount_ = generator.options->labelCount;
    featureCount_ = generator.featureCount();
    weights_ = generator.weights.data();
    if (!prepared_ || edgePotentials_.rows() != labelCount_) {
        edgePotentials_ = DoubleMatrix(labelCount_, labelCount_);
        statePotentials_ = DoubleVector(labelCount_);
        pathRows_.clear();
        prepared_ = true;
    }
    rowTemplate_.assign(static_cast<std::size_t>(labelCount_), PathEntry{});
}

void ViterbiDecoder::decodeSequence(Sequence& sequence) {
    const std::int32_t length = static_cast<std::int32_t>(sequence.size());
    if (length == 0) return;
    while (static_cast<std::int32_t>(pathRows_.size()) < length) pathRows_.push_back(rowTemplate_);
    if (static_cast<std::int32_t>(scaleFactors_.size()) < length) {
        scaleFactors_.resize(static_cast<std::size_t>(length), 1.0);
    }
    const Options& options = *generator_->options;
    const bool scaling = options.scaling != 0;
    // A negative edge weight still decodes: the factor is its magnitude.
    const double a = options.edgeFeatureWeight;
    const double w = a == 0.0 ? 1.0 : std::fabs(a);
    const std::int32_t labels = labelCount_;

    computeEdgePotentials(*generator_, edgePotentials_, weights_);
    computeStatePotentials(sequence, 0, statePotentials_, weights_);
    PathRow& first = pathRows_[0];
    for (std::int32_t i = 0; i < labels; ++i) first[static_cast<std::size_t>(i)] = {statePotentials_.at(i), -1};
    double scale = scaling ? rowNormaliser(first) : 1.0;
    scaleFactors_[0] = scale;
    divideRow(first, scale);

    for (std::int32_t j = 1; j < length; ++j) {
        computeStatePotentials(sequence, j, statePotentials_, weights_);
        const PathRow& previous = pathRows_[static_cast<std::size_t>(j - 1)];
        PathRow& row = pathRows_[static_cast<std::size_t>(j)];
        for (std::int32_t i = 0; i < labels; ++i) {
            PathEntry best{0.0, -1};
            const double potential = statePotentials_.at(i);
            for (std::int32_t k = 0; k < labels; ++k) {
                double candidate = edgePotentials_.at(k, i) * previous[static_cast<std::size_t>(k)].score *
                                   potential * w;
                if (best.score < candidate) best = {candidate, k};
            }
            row[static_cast<std::size_t>(i)] = best;
        }
        scale = scaling ? rowNormaliser(row) : 1.0;
        scaleFactors_[static_cast<std::size_t>(j)] = scale;
        divideRow(row, scale);
    }

    std::int32_t label = bestInRow(pathRows_[static_cast<std::size_t>(length - 1)]);
    sequence[static_cast<std::size_t>(length - 1)].predictedLabel = label;
    for (std::int32_t i = length - 2; i >= 0; --i) {
        if (label == -1) break;
        label = pathRows_[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(label)].backpointer;
        sequence[static_cast<std::size_t>(i)].predictedLabel = label;
    }
}

}  // namespace mirel
