/*
 * Turns the scalars of a minimiser's state into 64-bit words and back, one word per scalar. Each
 * state struct has one field list, and both saving and restoring walk it, so the two directions
 * cannot disagree on the order. The word counts declared in the header are checked against these
 * lists at compile time. The OWL-QN arrays are not turned into words: owlqnArrays gives views of
 * them in a fixed order.
 */
#include "trainer/minimiser_state_words.h"

#include <bit>

namespace mirel::trainer {

namespace {

// The bits are copied, not the number converted, so a restored double is identical down to the
// sign of zero and the payload of a NaN.
std::uint64_t toWord(double value) { return std::bit_cast<std::uint64_t>(value); }
// Widening through int64 keeps the sign: -1 becomes a word of all ones, which fromWord narrows
// back to -1.
std::uint64_t toWord(int value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }
std::uint64_t toWord(bool value) { return value ? 1 : 0; }

// These overloads bind by reference to the exact type, so a listed field that is not a double, int
// or bool fails to compile instead of being converted silently.
void fromWord(std::uint64_t word, double& value) { value = std::bit_cast<double>(word); }
void fromWord(std::uint64_t word, int& value) { value = static_cast<int>(static_cast<std::int64_t>(word)); }
void fromWord(std::uint64_t word, bool& value) { value = word != 0; }

// Calls field(x) for every scalar of the state, in file order. A field
// added to a state must be added here, and the checkpoint version raised.
template <class State, class Field>
constexpr void forEachField(State& s, Field&& field) {
    // The position in this list is the position of the word in the checkpoint: swapping two lines
    // keeps the count, and so passes the assertions below, but makes older checkpoints restore
    // into the wrong fields.
    field(s.settings.reportUnit);
    field(s.settings.errorUnit);
    field(s.settings.GTOL);
    field(s.settings.minStep);
    field(s.settings.maxStep);
    field(s.iteration);
    field(s.evaluationCount);
    field(s.slot);
    field(s.finished);
    field(s.step);
    field(s.initialStep);
    field(s.GNORM);
    field(s.ys);
    field(s.bound);
    field(s.INFO);
    field(s.lineSearchEvaluations);
    field(s.functionTolerance);
    field(s.maxEvaluations);
    auto& l = s.lineSearch;
    field(l.bracketed);
    field(l.firstStage);
    field(l.stepInfo);
    field(l.initialValue);
    field(l.initialSlope);
    field(l.slopeTest);
    field(l.width);
    field(l.previousWidth);
    field(l.best.step);
    field(l.best.value);
    field(l.best.slope);
    field(l.other.step);
    field(l.other.value);
    field(l.other.slope);
    field(l.intervalLow);
    field(l.intervalHigh);
}

template <class State, class Field>
constexpr void forEachOwlqnField(State& s, Field&& field) {
    field(s.startValue);
    field(s.step);
    field(s.pseudoGradientNorm);
    field(s.iteration);
    field(s.evaluations);
    field(s.newest);
    field(s.pairs);
    field(s.trials);
    field(s.started);
}

// The field lists as values, to pass to the walks below.
constexpr auto lbfgsFields = [](auto& s, auto&& field) { forEachField(s, field); };
// A function template cannot be passed as an argument without fixing its types; a generic lambda
// can, and takes both const and mutable states.
constexpr auto owlqnFields = [](auto& s, auto&& field) { forEachOwlqnField(s, field); };

// The number of scalars `visit` walks over in a State.
template <class State, class Visit>
constexpr std::size_t fieldCount(Visit visit) {
    State state;
    std::size_t count = 0;
    visit(state, [&count](auto&) { ++count; });
    return count;
}
static_assert(fieldCount<optimizer::LbfgsState>(lbfgsFields) == kLbfgsStateWords);
static_assert(fieldCount<optimizer::OwlqnState>(owlqnFields) == kOwlqnStateWords);
// Tripwires for a field added to a state but not to the lists above (the
// sizes of the states as laid out on x86-64 and AArch64).
static_assert(sizeof(optimizer::LbfgsState) == 224, "LbfgsState changed: update forEachField");
// Where a vector takes 24 bytes this is 168 + 24 + 20 + 4 = 216.
static_assert(sizeof(optimizer::OwlqnState) == 7 * sizeof(std::vector<double>) + 3 * 8 + 5 * 4 + 4,
              "OwlqnState changed: update forEachOwlqnField");

template <class State, class Visit>
std::vector<std::uint64_t> wordsOf(const State& state, Visit visit) {
    std::vector<std::uint64_t> words;
    visit(state, [&words](const auto& value) { words.push_back(toWord(value)); });
    return words;
}

template <class State, class Visit>
void fromWords(std::span<const std::uint64_t> words, State& state, Visit visit) {
    std::size_t at = 0;
    visit(state, [&](auto& value) {
        // Words beyond the last field are ignored, and fields beyond the last word keep their
        // values: 8 words for an OwlqnState leave `started` as it was.
        if (at < words.size()) fromWord(words[at++], value);
    });
}

}  // namespace

std::vector<std::uint64_t> stateWords(const optimizer::LbfgsState& state) {
    return wordsOf(state, lbfgsFields);
}

void restoreStateWords(std::span<const std::uint64_t> words, optimizer::LbfgsState& state) {
    fromWords(words, state, lbfgsFields);
}

std::vector<std::uint64_t> stateWords(const optimizer::OwlqnState& state) {
    return wordsOf(state, owlqnFields);
}

void restoreStateWords(std::span<const std::uint64_t> words, optimizer::OwlqnState& state) {
    fromWords(words, state, owlqnFields);
}

// The spans own nothing and hold the vectors' present sizes, so resizing a vector of the state
// invalidates its span.
std::vector<std::span<const double>> owlqnArrays(const optimizer::OwlqnState& s) {
    return {s.steps, s.gradientChanges, s.rho, s.start, s.startGradient, s.pseudoGradient, s.direction};
}

// The order must equal that of the const overload, since the arrays are told apart by position
// alone. To read into these spans, the vectors must have their final sizes before the call.
std::vector<std::span<double>> owlqnArrays(optimizer::OwlqnState& s) {
    return {s.steps, s.gradientChanges, s.rho, s.start, s.startGradient, s.pseudoGradient, s.direction};
}

}  // namespace mirel::trainer
