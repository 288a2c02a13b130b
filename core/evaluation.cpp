/*
 * Compares predicted with given labels and turns the tallies into precision, recall and F1, a
 * plain accuracy, and an end of the run when positions were left unlabelled. A PredictionCounts is
 * sized once, takes decoded sequences one by one through add, and is then read by print or
 * refuseUnlabelledPositions. Two of the functions for a whole data set fill a temporary one, while
 * tokenAccuracy keeps its own two counters.
 */
#include "core/evaluation.h"

#include "core/console.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/program_exit.h"

namespace mirel {

namespace {

// Every printed ratio: 0 when the denominator is 0.
double percent(std::int32_t part, std::int32_t whole) {
    // The cast comes before the division: 3 of 4 gives 75, where an integer division would give 0.
    return whole != 0 ? static_cast<double>(part) / whole * 100 : 0.0;
}

}  // namespace

PredictionCounts::PredictionCounts(std::int32_t labelCount)
    : correct_(static_cast<std::size_t>(labelCount), 0), model_(static_cast<std::size_t>(labelCount), 0),
      manual_(static_cast<std::size_t>(labelCount), 0) {}

void PredictionCounts::add(const Sequence& sequence) {
    const auto labelCount = static_cast<std::int32_t>(correct_.size());
    for (const Observation& observation : sequence) {
        const std::int32_t predicted = observation.predictedLabel;
        const std::int32_t label = observation.label;
        // The two labels are checked apart, so a position with a negative prediction still counts
        // as manual for its own label and lowers that label's recall.
        if (predicted >= 0 && predicted < labelCount) ++model_[static_cast<std::size_t>(predicted)];
        if (label >= 0 && label < labelCount) {
            ++manual_[static_cast<std::size_t>(label)];
            if (label == predicted) ++correct_[static_cast<std::size_t>(label)];
        }
        // Counted outside the range checks, so it also works with a label count of 0, as the free
        // refuseUnlabelledPositions uses it.
        unlabelled_ += predicted < 0;
    }
    positions_ += static_cast<std::int64_t>(sequence.size());
}

void PredictionCounts::print(const Options& options) const {
    const auto labelCount = static_cast<std::int32_t>(correct_.size());
    std::int32_t totalCorrect = 0, totalModel = 0, totalManual = 0;
    consolePrintf("\tcorrect\tmodel\tmanual\tprec.\trec.\tF1-Measure\n");
    for (std::int32_t l = 0; l < labelCount; ++l) {
        const std::size_t i = static_cast<std::size_t>(l);
        double precision = percent(correct_[i], model_[i]);
        double recall = percent(correct_[i], manual_[i]);
        // The harmonic mean of both percentages, guarded against 0 / 0. With 6 correct, 8
        // predicted and 12 manual, precision is 75, recall 50 and F1 50 * 150 / 125 = 60.
        double f1 = recall + precision != 0 ? recall * (precision * 2) / (recall + precision) : 0.0;
        std::string name = options.labelDictionary.labelOf(l);
        // The label named "other" gets its row in the table but stays out of the totals, so the
        // overall line covers the remaining labels.
        if (name != "other") {
            totalCorrect += correct_[i];
            totalModel += model_[i];
            totalManual += manual_[i];
        }
        consolePrintf("%s\t\t%d\t%d\t%d\t%6.2f\t%6.2f\t%6.2f\n", name.c_str(), correct_[i], model_[i],
                    manual_[i], precision, recall, f1);
    }
    // Taken from the summed counts, not averaged over labels: 1 correct of 1 predicted and 1 of 9
    // give 2 of 10, so 20 and not about 55.6.
    double precision = percent(totalCorrect, totalModel);
    double recall = percent(totalCorrect, totalManual);
    double f1 = precision + recall != 0 ? recall * (precision + precision) / (precision + recall) : 0.0;
    consolePrintf("overall\t\t%d\t%d\t%d\t%6.2f\t%6.2f\t%6.2f\n", totalCorrect, totalModel, totalManual,
                precision, recall, f1);
}

void PredictionCounts::refuseUnlabelledPositions() const {
    if (unlabelled_ == 0) return;
    throw ProgramExit(1, "\n" + std::to_string(unlabelled_) + " of " + std::to_string(positions_) +
                             " positions could not be labelled: every path to them scores 0, infinity or not a "
                             "number.\nScaling (-c 1), a smaller edge weight (-a) or a model with smaller weights "
                             "avoids it.\n");
}

void evaluatePredictions(const DataSet& data, const Options& options) {
    // Every label read, those of the test file the model lacks included.
    PredictionCounts counts(options.labelDictionary.count());
    for (const Sequence& sequence : data) counts.add(sequence);
    counts.print(options);
}

double tokenAccuracy(const DataSet& data) {
    std::int64_t right = 0, all = 0;
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            right += observation.predictedLabel == observation.label;
            ++all;
        }
    }
    return all != 0 ? 100.0 * static_cast<double>(right) / static_cast<double>(all) : 0.0;
}

void refuseUnlabelledPositions(const DataSet& data) {
    PredictionCounts counts(0);
    for (const Sequence& sequence : data) counts.add(sequence);
    counts.refuseUnlabelledPositions();
}

}  // namespace mirel
