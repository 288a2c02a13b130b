// The n best label paths of one sequence, by a Viterbi search that keeps up
// to n partial paths per position and label instead of one. Scores are
// formed exactly as the Viterbi decoder forms them: R_0[i] = V_0[i] and
//   R_j[i] = ((M[k][i] * R_{j-1}[k]) * V_j[i]) * w
// along a path, each row of the search divided by the sum of its best
// scores when scaling is on, so the first path is the decoder's path, bit
// for bit. Each step multiplies by positive factors, so the n best paths
// through a cell extend the n best partial paths of the cells before it.
//
// Order (the tie rule): a higher score first. In a cell, equal scores go by
// the previous label, smaller first, then by the order of the partial paths
// in that label's cell; at the end, equal scores go by the last label,
// smaller first. So paths of equal score are ordered by their labels
// compared from the last position backwards, smaller ids first, which is
// the choice of the Viterbi decoder among equal best paths.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/chain_potentials.h"

namespace mirel {

class NBestDecoder {
public:
    // Scaling on or off and the edge-feature weight a, as in the decoder.
    NBestDecoder(bool scaling, double edgeFeatureWeight);

    // Finds the up to n best paths of `chain` (n >= 1); fewer when fewer
    // paths have a positive score (none when the constraints allow none, or
    // without scaling when the scores underflow).
    void search(const ChainPotentials& chain, std::int32_t n);

    std::size_t pathCount() const { return pathCount_; }
    // The labels of the path at `rank` (0 is the best).
    std::span<const std::int32_t> path(std::size_t rank) const {
        return {paths_.data() + rank * static_cast<std::size_t>(length_), static_cast<std::size_t>(length_)};
    }

private:
    // A partial path ending in a cell: its score and where it continues
    // backwards (the previous label and the rank of the partial path there).
    struct Entry {
        double score;
        std::int32_t previous;
        std::int32_t rank;
    };
    struct Cell {
        std::size_t first;  // into entries_
        std::int32_t count;
    };

    std::span<const Entry> entriesOf(std::int32_t position, std::int32_t label) const {
        const Cell& cell = cells_[static_cast<std::size_t>(position) * static_cast<std::size_t>(labels_) +
                                  static_cast<std::size_t>(label)];
        return {entries_.data() + cell.first, static_cast<std::size_t>(cell.count)};
    }
    // Up to this n a cell's list is gathered by insertion into the sorted
    // best list, which is fastest for short lists; above it by merging the
    // previous labels' lists through a heap, whose cost grows with n, not n².
    static constexpr std::size_t kInsertionLimit = 32;

    // Puts `entry` into the best list `top_` (at most n long) after every
    // entry of equal or higher score; false when it did not enter.
    bool offer(const Entry& entry, std::size_t n);
    // Appends to `top_` the n best candidates of the labels' lists, in
    // order: candidate(k, r) is the score of rank r of list k, falling with
    // r, and 0 past its end.
    template <typename Candidate>
    void mergeLists(std::size_t n, Candidate candidate);
    // Row `position` when one path is kept: the decoder's recursion itself.
    void bestOfRow(const ChainPotentials& chain, std::int32_t position);
    // Moves `top_` into the cell (position, label).
    void storeCell(std::int32_t position, std::int32_t label);
    // Divides the scores of the row just stored by the sum of its best
    // scores, when scaling is on.
    void closeRow(std::int32_t position);
    void tracePaths();

    bool scaling_;
    double stepFactor_;
    std::int32_t labels_ = 0;
    std::int32_t length_ = 0;
    std::vector<Cell> cells_;      // [position * labels + label]
    std::vector<Entry> entries_;   // the cells' entries, row after row, best first
    std::vector<Entry> top_;       // the best list being gathered
    std::vector<Entry> heads_;     // mergeLists' heap
    std::vector<double> rowBest_;  // bestOfRow: the best score in each cell of the row before
    std::vector<Entry> finalTop_;  // the best complete paths: score, last label, rank
    std::vector<std::int32_t> paths_;
    std::size_t pathCount_ = 0;
};

}  // namespace mirel
