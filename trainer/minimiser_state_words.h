// The minimisers' saved state as checkpoint words: the scalars of each
// state struct in a fixed order, and the arrays in a fixed order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "optimizer/lbfgs.h"
#include "optimizer/owlqn.h"

namespace mirel::trainer {

// Which minimiser a checkpoint holds (its word 10).
inline constexpr std::int64_t kLbfgsMinimiser = 1;
inline constexpr std::int64_t kOwlqnMinimiser = 2;

// L-BFGS: 34 words, settings first, then the line search's.
std::vector<std::uint64_t> stateWords(const optimizer::LbfgsState& state);
void restoreStateWords(std::span<const std::uint64_t> words, optimizer::LbfgsState& state);

// OWL-QN: its 9 scalars; its arrays are ordered by owlqnArrays.
std::vector<std::uint64_t> stateWords(const optimizer::OwlqnState& state);
void restoreStateWords(std::span<const std::uint64_t> words, optimizer::OwlqnState& state);

// steps, gradientChanges, rho, start, startGradient, pseudoGradient, direction.
std::vector<std::span<const double>> owlqnArrays(const optimizer::OwlqnState& state);
std::vector<std::span<double>> owlqnArrays(optimizer::OwlqnState& state);

// Words of each state, as the functions above write them.
inline constexpr std::size_t kLbfgsStateWords = 34;
inline constexpr std::size_t kOwlqnStateWords = 9;

}  // namespace mirel::trainer
