/*
 * Finds the n best label paths by filling one row of cells per position, each cell a sorted list
 * of partial paths. For every cell the candidates are gathered in top_, and storeCell moves them
 * to the end of entries_; closeRow then scales the finished row before the next one reads it. A
 * last merge over the final row picks the complete paths, and tracePaths follows their back links.
 * The buffers are reused, so a span from path holds only until the next search.
 */
#include "core/nbest_decoder.h"

#include <algorithm>

#include "core/viterbi_decoder.h"

namespace mirel {

NBestDecoder::NBestDecoder(bool scaling, double edgeFeatureWeight)
    : scaling_(scaling), stepFactor_(stepFactor(edgeFeatureWeight)) {}

bool NBestDecoder::offer(const Entry& entry, std::size_t n) {
    // A full list turns away a score equal to its last one: candidates arrive by rising label and
    // rank, so the earlier one wins the tie.
    if (top_.size() == n && !(entry.score > top_.back().score)) return false;
    // The list falls, so this finds the first entry with a lower score: a new 3 goes into 5, 3, 3,
    // 1 just before the 1.
    const auto at = std::upper_bound(top_.begin(), top_.end(), entry.score,
                                     [](double score, const Entry& other) { return score > other.score; });
    if (top_.size() == n) top_.pop_back();
    top_.insert(at, entry);
    return true;
}

void NBestDecoder::bestOfRow(const ChainPotentials& chain, std::int32_t position) {
    for (std::int32_t k = 0; k < labels_; ++k) {
        const std::span<const Entry> from = entriesOf(position - 1, k);
        // An empty cell counts as 0, which can't beat the starting best of 0 below.
        rowBest_[static_cast<std::size_t>(k)] = from.empty() ? 0.0 : from[0].score;
    }
    const double* state = chain.state(position);
    const double w = stepFactor_;
    for (std::int32_t i = 0; i < labels_; ++i) {
        // As the decoder: a candidate replaces the best so far only when
        // strictly larger, so ties keep the smaller previous label.
        double best = 0.0;
        std::int32_t from = -1;
        for (std::int32_t k = 0; k < labels_; ++k) {
            const double candidate = ((chain.edge(k, i) * rowBest_[static_cast<std::size_t>(k)]) * state[i]) * w;
            if (best < candidate) {
                best = candidate;
                from = k;
            }
        }
        // Rank is 0 because each cell of the row before holds at most one entry. With no positive
        // candidate the cell stays empty.
        if (from >= 0) top_.push_back({best, from, 0});
        storeCell(position, i);
    }
}

template <typename Candidate>
void NBestDecoder::mergeLists(std::size_t n, Candidate candidate) {
    // A heap of the best remaining candidate of every list: each list falls
    // with its rank, so the n best come off it in the tie rule's order
    // (higher score, then smaller list, then smaller rank).
    const auto later = [](const Entry& a, const Entry& b) {
        // The standard heap keeps its largest element in front, so "less" here means "comes later
        // in the order".
        if (a.score != b.score) return a.score < b.score;
        if (a.previous != b.previous) return a.previous > b.previous;
        return a.rank > b.rank;
    };
    heads_.clear();
    for (std::int32_t k = 0; k < labels_; ++k) {
        const double score = candidate(k, 0);
        // Lists fall with rank, so one that starts at 0 has nothing to offer.
        if (score > 0.0) heads_.push_back({score, k, 0});
    }
    std::make_heap(heads_.begin(), heads_.end(), later);
    while (!heads_.empty() && top_.size() < n) {
        std::pop_heap(heads_.begin(), heads_.end(), later);
        // pop_heap has moved the best head to the back; it is copied because that slot is reused
        // for the next head of the same list.
        const Entry best = heads_.back();
        top_.push_back(best);
        // Only the list just used moves on. With lists 0.6, 0.2 and 0.5, 0.4 and n = 3, the heads
        // run 0.6, 0.5, then 0.4, and 0.2 stays behind.
        const double next = candidate(best.previous, best.rank + 1);
        if (next > 0.0) {
            heads_.back() = {next, best.previous, best.rank + 1};
            std::push_heap(heads_.begin(), heads_.end(), later);
        } else {
            heads_.pop_back();
        }
    }
}

void NBestDecoder::storeCell(std::int32_t position, std::int32_t label) {
    // The cell starts where entries_ ends now, so this has to be recorded before the insert.
    cells_[static_cast<std::size_t>(position) * static_cast<std::size_t>(labels_) + static_cast<std::size_t>(label)] =
        {entries_.size(), static_cast<std::int32_t>(top_.size())};
    entries_.insert(entries_.end(), top_.begin(), top_.end());
    // The next cell's gathering counts on an empty list.
    top_.clear();
}

void NBestDecoder::closeRow(std::int32_t position) {
    if (!scaling_) return;
    const std::size_t firstCell = static_cast<std::size_t>(position) * static_cast<std::size_t>(labels_);
    double sum = 0.0;
    for (std::int32_t i = 0; i < labels_; ++i) {
        const Cell& cell = cells_[firstCell + static_cast<std::size_t>(i)];
        // Only the best entry of a cell counts: cells holding 0.3, 0.2 and 0.1 sum to 0.4.
        if (cell.count > 0) sum += entries_[cell.first].score;
    }
    const double divisor = scaleDivisor(sum);
    const std::size_t first = cells_[firstCell].first;
    // Runs to the end of entries_, so the row must be complete and the next one not begun. One
    // divisor for the whole row leaves its order as it was.
    for (std::size_t e = first; e < entries_.size(); ++e) entries_[e].score /= divisor;
}

void NBestDecoder::search(const ChainPotentials& chain, std::int32_t n) {
    labels_ = chain.labels();
    length_ = chain.length();
    pathCount_ = 0;
    entries_.clear();
    if (length_ == 0 || n < 1) return;
    const std::size_t limit = static_cast<std::size_t>(n);
    // Cells left from an earlier search are harmless, since each is stored again before it is
    // read.
    cells_.resize(static_cast<std::size_t>(length_) * static_cast<std::size_t>(labels_));
    const double w = stepFactor_;

    const double* first = chain.state(0);
    for (std::int32_t i = 0; i < labels_; ++i) {
        // The -1 links mark the start of a path; tracePaths loads them in its last step and does
        // not follow them.
        if (first[i] > 0.0) top_.push_back({first[i], -1, -1});
        storeCell(0, i);
    }
    closeRow(0);
    rowBest_.resize(static_cast<std::size_t>(labels_));
    for (std::int32_t j = 1; j < length_; ++j) {
        if (limit == 1) {
            bestOfRow(chain, j);
            closeRow(j);
            continue;
        }
        const double* state = chain.state(j);
        if (limit > kInsertionLimit) {
            for (std::int32_t i = 0; i < labels_; ++i) {
                mergeLists(limit, [&](std::int32_t k, std::int32_t r) {
                    const std::span<const Entry> from = entriesOf(j - 1, k);
                    if (r >= static_cast<std::int32_t>(from.size())) return 0.0;
                    return ((chain.edge(k, i) * from[static_cast<std::size_t>(r)].score) * state[i]) * w;
                });
                storeCell(j, i);
            }
            closeRow(j);
            continue;
        }
        for (std::int32_t i = 0; i < labels_; ++i) {
            for (std::int32_t k = 0; k < labels_; ++k) {
                const double transition = chain.edge(k, i);
                // Fetched again for each cell, because storeCell appends to entries_ and may move
                // its memory.
                const std::span<const Entry> from = entriesOf(j - 1, k);
                // Candidates fall with the rank of the partial path: stop at
                // the first one that does not enter.
                for (std::int32_t r = 0; r < static_cast<std::int32_t>(from.size()); ++r) {
                    const double candidate = ((transition * from[static_cast<std::size_t>(r)].score) * state[i]) * w;
                    // A forbidden transition of 0 drops the whole list at rank 0.
                    if (!(candidate > 0.0) || !offer({candidate, k, r}, limit)) break;
                }
            }
            storeCell(j, i);
        }
        closeRow(j);
    }
    // The complete paths: at the end, equal scores go by the last label.
    mergeLists(limit, [&](std::int32_t i, std::int32_t r) {
        const std::span<const Entry> last = entriesOf(length_ - 1, i);
        return r < static_cast<std::int32_t>(last.size()) ? last[static_cast<std::size_t>(r)].score : 0.0;
    });
    finalTop_.swap(top_);
    top_.clear();
    tracePaths();
}

void NBestDecoder::tracePaths() {
    pathCount_ = finalTop_.size();
    const std::size_t length = static_cast<std::size_t>(length_);
    paths_.resize(pathCount_ * length);
    for (std::size_t p = 0; p < pathCount_; ++p) {
        std::int32_t* labels = paths_.data() + p * length;
        std::int32_t label = finalTop_[p].previous;
        std::int32_t rank = finalTop_[p].rank;
        for (std::int32_t j = length_ - 1; j >= 0; --j) {
            labels[j] = label;
            // The entry at j names the label and rank to read at j - 1. A final entry with label 2
            // and rank 1 starts at the second entry of label 2's last cell.
            const Entry& entry = entriesOf(j, label)[static_cast<std::size_t>(rank)];
            label = entry.previous;
            rank = entry.rank;
        }
    }
}

}  // namespace mirel
