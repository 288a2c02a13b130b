// The weighted values (value * weight) of the generator's state-feature
// groups, laid out for the potentials of an observation: a group whose
// labels are distinct and cover at least a quarter of them is a dense row
// of one sum term per label (0 where it has no feature), any other group a
// run of (label, weighted value) records in slot order. An observation's
// groups are read one contiguous block each instead of one pointer per
// feature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"

namespace mirel {

class StatePotentialTable {
public:
    // Records every group of the generator at `weights` over the labels of
    // its options; the table keeps no reference to the generator.
    void build(const FeatureGenerator& generator, const double* weights);
    std::int32_t labels() const { return labels_; }
    // V of an observation: exp of the sum of value * weight of its state
    // features per label, added in cache order (the bits of
    // computeStatePotentials); `vector` has labels() entries.
    void statePotentials(const Observation& observation, DoubleVector& vector) const;
    // The same into `potentials[0, labels())`.
    void statePotentials(const Observation& observation, double* potentials) const;
    // V of every position of `sequence`, that of position j into
    // rows[j * stride, j * stride + labels()) (stride >= labels()).
    void sequencePotentials(std::span<const Observation> sequence, double* rows, std::size_t stride) const;

    // Where a group's block starts and, for a run of records, its length; a
    // dense row has kDenseRow for length.
    struct Block {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    static constexpr std::uint32_t kDenseRow = 0xFFFFFFFFu;
    // 16 bytes, so that a short run sits in one cache line.
    struct Record {
        double weighted = 0.0;
        std::int64_t label = 0;
    };

private:
    std::int32_t labels_ = 0;
    std::vector<Block> blocks_;       // by group
    std::vector<Record> records_;     // the runs
    std::vector<double> denseRows_;   // the dense rows, labels_ values each
};

}  // namespace mirel
