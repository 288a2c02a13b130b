// What constrained decoding may return: the transitions, first labels and
// last labels a tagging scheme allows, and the labels allowed at each
// position of one sequence. A path that breaks a constraint has score and
// probability 0.
#pragma once

#include <cstdint>
#include <vector>

namespace mirel {

class TransitionConstraints {
public:
    // Every transition, first and last label allowed among `labels` labels.
    explicit TransitionConstraints(std::int32_t labels = 0);

    std::int32_t labels() const { return labels_; }
    bool allowed(std::int32_t previous, std::int32_t next) const {
        return transitions_[index(previous, next)] != 0;
    }
    bool allowedStart(std::int32_t label) const { return start_[static_cast<std::size_t>(label)] != 0; }
    bool allowedEnd(std::int32_t label) const { return end_[static_cast<std::size_t>(label)] != 0; }

    void forbid(std::int32_t previous, std::int32_t next) { transitions_[index(previous, next)] = 0; }
    void forbidStart(std::int32_t label) { start_[static_cast<std::size_t>(label)] = 0; }
    void forbidEnd(std::int32_t label) { end_[static_cast<std::size_t>(label)] = 0; }

private:
    std::size_t index(std::int32_t previous, std::int32_t next) const {
        return static_cast<std::size_t>(previous) * static_cast<std::size_t>(labels_) +
               static_cast<std::size_t>(next);
    }

    std::int32_t labels_;
    std::vector<std::uint8_t> transitions_;  // [previous * labels + next], 1 = allowed
    std::vector<std::uint8_t> start_;
    std::vector<std::uint8_t> end_;
};

// The labels allowed at each position of one sequence.
class AllowedLabels {
public:
    // Every label allowed at each of `length` positions.
    AllowedLabels(std::int32_t length = 0, std::int32_t labels = 0);

    std::int32_t length() const { return length_; }
    std::int32_t labels() const { return labels_; }
    bool allowed(std::int32_t position, std::int32_t label) const { return rows_[index(position, label)] != 0; }
    // Allows at `position` only the labels set afterwards by allow.
    void forbidAll(std::int32_t position);
    void allow(std::int32_t position, std::int32_t label) { rows_[index(position, label)] = 1; }

private:
    std::size_t index(std::int32_t position, std::int32_t label) const {
        return static_cast<std::size_t>(position) * static_cast<std::size_t>(labels_) +
               static_cast<std::size_t>(label);
    }

    std::int32_t length_;
    std::int32_t labels_;
    std::vector<std::uint8_t> rows_;  // [position * labels + label], 1 = allowed
};

}  // namespace mirel
