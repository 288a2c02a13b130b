// Tagging schemes for chunks (phrases, entities): how a label such as
// "B-NP" splits into a chunk prefix and a chunk type, where chunks start and
// end in a sequence of labels, which label transitions a scheme allows, and
// which scheme a label set uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

enum class TaggingScheme { iob1, iob2, ioe1, ioe2, iobes };

// "IOB1", "IOB2" (also "BIO"), "IOE1", "IOE2", "IOBES" (also "BILOU"), in
// any letter case; nothing for another name.
std::optional<TaggingScheme> schemeFromName(std::string_view name);
const char* schemeName(TaggingScheme scheme);
// The accepted names, for messages.
const char* schemeNames();

// The part a label plays in a chunk. `single` is a chunk of one token:
// S- and U- labels, and a label without a prefix of the scheme.
enum class ChunkRole { outside, begin, inside, end, single };

struct LabelParts {
    ChunkRole role = ChunkRole::outside;
    std::string_view type;  // a view into the label; empty for outside
};

// Splits a label by the scheme's prefix letters: IOB1 and IOB2 have B and I,
// IOE1 and IOE2 have I and E, IOBES has B, I, E, S and their BILOU names L
// (= E) and U (= S). "O" and the empty label (a token the decoder could not
// label) are outside. "P-type" with P a prefix letter of the scheme is P's
// role with the type after the first '-' ("B-" has the empty type); the
// letter alone ("B") is that role with the empty type, as in untyped B/I/O
// data. Any other label ("NP", "X-NP", and "E-NP" in IOB2) is a chunk of
// one token whose type is the whole label.
LabelParts splitLabel(TaggingScheme scheme, std::string_view label);

// The chunk rules of the scoring every chunking paper reports, the same for
// every scheme once the labels are split. Sequence boundaries count as
// outside on either side (`previous` before the first token, `next` after
// the last).
//   A chunk starts at a token that is begin or single; at inside or end
//   when the token before is outside, end or single, or of another type
//   (so in IOB1 "I-X" after "O" starts a chunk, and "I-X" after "I-Y" too).
//   A chunk ends at a token that is end or single; at begin or inside when
//   the token after is outside, begin or single, or of another type.
//   Outside is never in a chunk.
// For two tokens that are both in chunks, a chunk ends at the first exactly
// when one starts at the second, so the chunks of a sequence are well
// defined whatever labels it holds.
bool chunkStartsAt(const LabelParts& previous, const LabelParts& current);
bool chunkEndsAt(const LabelParts& current, const LabelParts& next);

// Whether the scheme allows `next` right after `previous` (outside stands
// for the sequence's start and end):
//   IOB1: B-X only right after B-X or I-X (it splits two adjacent chunks of
//         one type), so never first;
//   IOB2: I-X only right after B-X or I-X;
//   IOE1: after E-X only I-X or E-X (E-X ends a chunk that a chunk of its
//         type follows), so E-X never last;
//   IOE2: after I-X only I-X or E-X (every chunk ends with E), so I-X never
//         last;
//   IOBES: after B-X or I-X only I-X or E-X; I-X and E-X only after B-X or
//         I-X.
// A label without a prefix of the scheme counts as outside here.
bool transitionAllowed(TaggingScheme scheme, const LabelParts& previous, const LabelParts& next);

// The scheme a label set is written in, from the prefix letters its labels
// use: S, U or L, or both B and E, give IOBES; E (without B) gives IOE2; B
// gives IOB2; I alone gives IOB1. A set without chunk prefixes gives IOB2,
// under which each of its labels but "O" is a one-token chunk. IOB1 and IOB2
// (and IOE1 and IOE2) use the same labels and are scored alike; only the
// allowed transitions tell them apart.
TaggingScheme inferScheme(const std::vector<std::string>& labels);

}  // namespace mirel
