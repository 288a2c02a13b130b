/*
 * Checks how labels are read and judged under five chunk tagging schemes: names, prefixes, chunk
 * boundaries, allowed transitions and the guess of a scheme from its labels. Small tables cover
 * the names, the prefixes and the guess. The rest is exhaustive: forEachChunking lists every
 * chunking of a short sentence, encode writes its labels independently of the library, and
 * chunksOf must read the same chunks back. The opposite direction runs through all short label
 * sequences and requires that transitions allow just those that encode would write. Both
 * directions share encode as their reference, so a change there shifts what the two tests demand.
 */
#include "core/tagging_scheme.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunk_scores.h"

namespace mirel {
namespace {

// The tests that loop over this array cover just the schemes listed, so a new scheme has to be
// added here and to encode.
constexpr TaggingScheme kSchemes[] = {TaggingScheme::iob1, TaggingScheme::iob2, TaggingScheme::ioe1,
                                      TaggingScheme::ioe2, TaggingScheme::iobes};

// Names are matched without regard to case and as a whole: "IOB22" is refused although it begins
// with a known name, and "IOB" without a number names no scheme.
TEST(TaggingScheme, NamesAndAliases) {
    struct Case {
        const char* name;
        std::optional<TaggingScheme> scheme;
    };
    const Case cases[] = {
        {"IOB1", TaggingScheme::iob1},  {"IOB2", TaggingScheme::iob2},   {"BIO", TaggingScheme::iob2},
        {"bio", TaggingScheme::iob2},   {"IOE1", TaggingScheme::ioe1},   {"IOE2", TaggingScheme::ioe2},
        {"IOBES", TaggingScheme::iobes}, {"BILOU", TaggingScheme::iobes}, {"iobes", TaggingScheme::iobes},
        {"IOB", std::nullopt},          {"", std::nullopt},              {"IOB22", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(schemeFromName(c.name), c.scheme);
    }
    // The name printed for a scheme must be one that can be read back as the same scheme.
    for (TaggingScheme scheme : kSchemes) EXPECT_EQ(schemeFromName(schemeName(scheme)), scheme);
}

// Which letters count as a prefix depends on the scheme. A label without a prefix of its scheme is
// a chunk of one token whose type is the whole label, so "E-NP" has type "E-NP" under IOB2 but
// type "NP" under IOE1.
TEST(TaggingScheme, SplitsLabelsByTheSchemesPrefixes) {
    struct Case {
        TaggingScheme scheme;
        const char* label;
        ChunkRole role;
        const char* type;
    };
    const Case cases[] = {
        {TaggingScheme::iob2, "B-NP", ChunkRole::begin, "NP"},
        {TaggingScheme::iob2, "I-NP", ChunkRole::inside, "NP"},
        {TaggingScheme::iob2, "O", ChunkRole::outside, ""},
        {TaggingScheme::iob2, "", ChunkRole::outside, ""},
        {TaggingScheme::iob2, "B-I-NP", ChunkRole::begin, "I-NP"},  // split at the first '-'
        {TaggingScheme::iob2, "B-", ChunkRole::begin, ""},
        {TaggingScheme::iob2, "B", ChunkRole::begin, ""},           // untyped B/I/O data
        {TaggingScheme::iob2, "NP", ChunkRole::single, "NP"},
        {TaggingScheme::iob2, "X-NP", ChunkRole::single, "X-NP"},
        {TaggingScheme::iob2, "E-NP", ChunkRole::single, "E-NP"},   // not a prefix of IOB2
        {TaggingScheme::iob2, "O-NP", ChunkRole::single, "O-NP"},
        {TaggingScheme::iob2, "BI-NP", ChunkRole::single, "BI-NP"},
        {TaggingScheme::ioe1, "E-NP", ChunkRole::end, "NP"},
        {TaggingScheme::ioe2, "B-NP", ChunkRole::single, "B-NP"},
        {TaggingScheme::iobes, "S-NP", ChunkRole::single, "NP"},
        {TaggingScheme::iobes, "U-NP", ChunkRole::single, "NP"},
        {TaggingScheme::iobes, "L-NP", ChunkRole::end, "NP"},
        {TaggingScheme::iobes, "E-NP", ChunkRole::end, "NP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(schemeName(c.scheme)) + " " + c.label);
        const LabelParts parts = splitLabel(c.scheme, c.label);
        EXPECT_EQ(parts.role, c.role);
        EXPECT_EQ(parts.type, c.type);
    }
}

// Between two tokens that are both in chunks, a chunk ends at the first
// exactly when one starts at the second, for every pair of roles and types.
TEST(TaggingScheme, ChunkEndsExactlyWhereTheNextStarts) {
    // The role outside is left out because the equality does not hold there: a chunk followed by
    // an outside token ends without another one starting.
    const ChunkRole roles[] = {ChunkRole::begin, ChunkRole::inside, ChunkRole::end, ChunkRole::single};
    const std::string_view types[] = {"A", "B"};
    for (ChunkRole r1 : roles) {
        for (ChunkRole r2 : roles) {
            for (std::string_view t1 : types) {
                for (std::string_view t2 : types) {
                    const LabelParts a{r1, t1}, b{r2, t2};
                    EXPECT_EQ(chunkEndsAt(a, b), chunkStartsAt(a, b))
                        << static_cast<int>(r1) << t1 << " " << static_cast<int>(r2) << t2;
                }
            }
        }
    }
}

// A chunk in the tests' own form, with both ends included, so a chunk of one token has first ==
// last. Lists of spans run from left to right without overlap, which encode relies on when it
// looks only at the neighbours k - 1 and k + 1.
struct Span {
    std::size_t first, last;
    char type;
};

// The labels each scheme gives a chunking, written from the schemes'
// definitions (length 5 tokens at most, types 'A' and 'B').
std::vector<std::string> encode(TaggingScheme scheme, const std::vector<Span>& spans, std::size_t length) {
    // Tokens that no span covers keep this label.
    std::vector<std::string> labels(length, "O");
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const Span& s = spans[k];
        const std::string type(1, s.type);
        // Touching chunks of one type are the only ones that IOB1 has to separate by a prefix. For
        // spans 0-1 and 2-2, both of type A, it gives I-A I-A B-A; if the second is of type B, the
        // change of type is enough and the labels are I-A I-A I-B.
        const bool sameTypeBefore = k > 0 && spans[k - 1].last + 1 == s.first && spans[k - 1].type == s.type;
        const bool sameTypeAfter =
            k + 1 < spans.size() && spans[k + 1].first == s.last + 1 && spans[k + 1].type == s.type;
        // The whole chunk is filled first and the switch then overwrites its boundary tokens; the
        // other way round, this loop would wipe out the boundaries.
        for (std::size_t t = s.first; t <= s.last; ++t) labels[t] = "I-" + type;
        switch (scheme) {
            case TaggingScheme::iob1:
                if (sameTypeBefore) labels[s.first] = "B-" + type;
                break;
            case TaggingScheme::iob2: labels[s.first] = "B-" + type; break;
            case TaggingScheme::ioe1:
                // IOE1 marks the end of the earlier chunk where IOB1 marks the start of the later
                // one: two touching chunks 0-1 and 2-2 of type A give I-A E-A I-A.
                if (sameTypeAfter) labels[s.last] = "E-" + type;
                break;
            case TaggingScheme::ioe2: labels[s.last] = "E-" + type; break;
            case TaggingScheme::iobes:
                // A single token needs its own case: B and E would be written to the same place
                // and only the E would remain.
                if (s.first == s.last) {
                    labels[s.first] = "S-" + type;
                } else {
                    labels[s.first] = "B-" + type;
                    labels[s.last] = "E-" + type;
                }
                break;
        }
    }
    return labels;
}

// Every chunking of up to `length` tokens into chunks of types A and B.
void forEachChunking(std::size_t length, const std::function<void(const std::vector<Span>&)>& visit) {
    // One list serves the whole recursion, so visit sees it only for the length of its call and
    // must copy what it wants to keep.
    std::vector<Span> spans;
    // A std::function rather than a plain lambda, because the body calls itself by name.
    std::function<void(std::size_t)> from = [&](std::size_t position) {
        // Every token is decided here. A length of 0 gets here at once and visits the empty
        // chunking once.
        if (position == length) {
            visit(spans);
            return;
        }
        from(position + 1);  // position is outside
        // A chunk starting here may end at any later token and have either type, after which the
        // recursion goes on behind it. Length 1 gives 3 chunkings (outside, A, B) and length 2
        // gives 11.
        for (std::size_t last = position; last < length; ++last) {
            for (char type : {'A', 'B'}) {
                spans.push_back({position, last, type});
                from(last + 1);
                // Undoes the push, so that the next choice starts from the same chunks to its
                // left.
                spans.pop_back();
            }
        }
    };
    from(0);
}

// True when each step of the sequence is allowed, the steps into the first label and out of the
// last one included. A default LabelParts stands for what lies beyond both edges.
bool allowedThroughout(TaggingScheme scheme, const std::vector<std::string>& labels) {
    LabelParts previous;
    for (const std::string& label : labels) {
        const LabelParts current = splitLabel(scheme, label);
        if (!transitionAllowed(scheme, previous, current)) return false;
        previous = current;
    }
    // Without this step an unfinished chunk at the end would pass: a lone B-A in IOBES is refused
    // only here, since B may well open a sentence.
    return transitionAllowed(scheme, previous, LabelParts{});
}

// The views point into the strings of labels, so the vector passed must outlive them; the callers
// here pass named vectors.
std::vector<std::string_view> views(const std::vector<std::string>& labels) {
    return {labels.begin(), labels.end()};
}

// Encoding any chunking in a scheme and reading its chunks back gives the
// chunking, and each of its transitions is allowed.
TEST(TaggingScheme, ChunksOfEveryEncodedChunkingAreThatChunking) {
    for (TaggingScheme scheme : kSchemes) {
        SCOPED_TRACE(schemeName(scheme));
        for (std::size_t length = 0; length <= 5; ++length) {
            forEachChunking(length, [&](const std::vector<Span>& spans) {
                const std::vector<std::string> labels = encode(scheme, spans, length);
                const std::vector<Chunk> chunks = chunksOf(scheme, views(labels));
                // An assertion that stops the visit, because the loop below indexes chunks by the
                // positions of spans.
                ASSERT_EQ(chunks.size(), spans.size());
                for (std::size_t k = 0; k < spans.size(); ++k) {
                    EXPECT_EQ(chunks[k].first, spans[k].first);
                    EXPECT_EQ(chunks[k].last, spans[k].last);
                    EXPECT_EQ(chunks[k].type, std::string(1, spans[k].type));
                }
                EXPECT_TRUE(allowedThroughout(scheme, labels));
            });
        }
    }
}

// A label sequence is allowed exactly when it is the scheme's own encoding
// of its chunks: over every sequence of up to four labels of the scheme.
TEST(TaggingScheme, AllowedSequencesAreExactlyTheEncodings) {
    // The prefixes that encode writes for each scheme. The IOBES letters L and U are left out,
    // since encode writes E and S and a sequence with the other letters would not equal its
    // encoding.
    struct Alphabet {
        TaggingScheme scheme;
        std::vector<std::string> prefixes;
    };
    const Alphabet alphabets[] = {
        {TaggingScheme::iob1, {"B", "I"}}, {TaggingScheme::iob2, {"B", "I"}}, {TaggingScheme::ioe1, {"I", "E"}},
        {TaggingScheme::ioe2, {"I", "E"}}, {TaggingScheme::iobes, {"B", "I", "E", "S"}},
    };
    for (const Alphabet& alphabet : alphabets) {
        SCOPED_TRACE(schemeName(alphabet.scheme));
        // With O and two types per prefix there are 5 labels, or 9 for IOBES, so length 4 means
        // 625 or 6561 sequences.
        std::vector<std::string> labels = {"O"};
        for (const std::string& prefix : alphabet.prefixes) {
            labels.push_back(prefix + "-A");
            labels.push_back(prefix + "-B");
        }
        for (std::size_t length = 1; length <= 4; ++length) {
            // The sequence as a number whose digits are indices into labels, lowest digit first;
            // counting it up goes through every sequence of this length.
            std::vector<std::size_t> digits(length, 0);
            for (;;) {
                std::vector<std::string> sequence;
                for (std::size_t d : digits) sequence.push_back(labels[d]);
                std::vector<Span> spans;
                for (const Chunk& c : chunksOf(alphabet.scheme, views(sequence))) {
                    // Taking the first character is enough because the types of this alphabet have
                    // just one.
                    spans.push_back({c.first, c.last, c.type[0]});
                }
                // Reading the chunks and writing them again must give the same labels. In IOB1 a
                // lone B-A fails this, as encode writes B only between touching chunks of one
                // type, so its transitions must be refused as well.
                const bool canonical = encode(alphabet.scheme, spans, length) == sequence;
                std::string shown;
                for (const std::string& label : sequence) shown += label + " ";
                EXPECT_EQ(allowedThroughout(alphabet.scheme, sequence), canonical) << shown;
                // Adds one with carry: a digit that reaches the number of labels returns to 0 and
                // the next one goes up, so with 5 labels {4, 0} becomes {0, 1}. When every digit
                // has wrapped, d equals length and the loop ends.
                std::size_t d = 0;
                while (d < length && ++digits[d] == labels.size()) digits[d++] = 0;
                if (d == length) break;
            }
        }
    }
}

TEST(TaggingScheme, InfersTheSchemeFromThePrefixesInUse) {
    struct Case {
        const char* name;
        std::vector<std::string> labels;
        TaggingScheme scheme;
    };
    const Case cases[] = {
        {"B and I", {"O", "B-NP", "I-NP"}, TaggingScheme::iob2},
        {"I only", {"I-NP", "O", "I-VP"}, TaggingScheme::iob1},
        {"I and E", {"I-NP", "E-NP", "O"}, TaggingScheme::ioe2},
        {"S", {"B-NP", "I-NP", "S-NP"}, TaggingScheme::iobes},
        {"B and E", {"B-NP", "E-NP"}, TaggingScheme::iobes},
        {"BILOU letters", {"U-PER", "O"}, TaggingScheme::iobes},
        {"no prefixes", {"NOUN", "VERB", "O"}, TaggingScheme::iob2},
        {"nothing", {}, TaggingScheme::iob2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inferScheme(c.labels), c.scheme);
    }
}

}  // namespace
}  // namespace mirel
