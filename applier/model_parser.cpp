/*
 * Turns the lines of a model text into labels, features and a report of what the caller must
 * refuse. Without a filter, a feature line waits in a batch, then enters the key index and the
 * feature list. After keepOnly, plain state lines take a shorter path, through a batch for the
 * filter's words and then one for dictionary lookups; other feature lines join at the second.
 * Faults go into the report, the first of each sort with its line, and parsing goes on; a weight
 * that is not finite or a repeated key hash throws. finish must follow the last line, as batches
 * may still hold features.
 */
#include "applier/model_parser.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

#include "applier/repeated_hashes.h"
#include "core/console.h"
#include "core/program_exit.h"
#include "core/template_model_lines.h"
#include "core/text_hash.h"

namespace mirel::applier {

using std::string_view;

void ModelParser::parseLine(string_view line, std::int64_t lineNumber) {
    if (keep_) {
        if (parsePlainStateLine(line, lineNumber)) return;
        // The lines are kept in order.
        keepPlainLines();
    }
    if (!line.empty() && line[0] == '#') {
        // A count below 0 means that none was read yet. Clamping to 0 keeps a negative number in
        // the file from looking like that, so the first such header line stands.
        if (line.starts_with("#num_of_label:") && report.headerLabelCount < 0) {
            report.headerLabelCount = std::max<std::int64_t>(0, leadingInteger(line.substr(14)));
        }
        if (isTemplateModelLine(line)) report.templateLines.push_back({std::string(line), lineNumber});
        return;
    }
    // A label line goes on to the token count too: "**A 3" has two tokens and ends there, while
    // "** A 3" has three and is then reported as a feature line whose key has too few fields.
    if (line.starts_with("**")) parseLabelLine(line, lineNumber);
    std::array<string_view, 3> tokens;
    if (splitTokens(line, ' ', tokens) == 3) parseFeatureLine(line, tokens, lineNumber);
}

// keepPlainLines comes before keepWaitingFeatures because it adds to the batch the latter empties.
// The hashes are compared last, when those of all lines are in.
void ModelParser::finish() {
    registerPending();
    keepPlainLines();
    keepWaitingFeatures();
    if (keep_ && anyRepeated(keyHashes_)) throw RepeatedKeyHash{};
}

void ModelParser::endOfText() {
    keepPlainLines();
    keepWaitingFeatures();
}

// Only the addresses of the filter and the dictionary are stored, so both must outlive the parsing
// of the remaining lines.
void ModelParser::keepOnly(const PredicateFilter& predicates, const PredicateDictionary& dictionary, std::size_t expectedLines) {
    keep_ = &predicates;
    keepDictionary_ = &dictionary;
    keyHashes_.reserve(expectedLines);
    // Room that is never touched costs no memory: the kept features are
    // not moved as they come.
    generator_.features.reserve(generator_.features.size() + expectedLines);
}

void ModelParser::registerPending() {
    for (PendingFeature& pending : pending_) {
        // The index is given the place the feature is about to take, so the insertion and the
        // push_back below must stay paired. A repeated key takes no place: with keys a, a, b and
        // ids 0, 1, 2, b lands at position 1 and its id 2 is reported as misplaced.
        const auto record = static_cast<std::int32_t>(generator_.features.size());
        if (!generator_.featureIndex.insert(pending.feature.key, pending.hash, record, generator_.features).second) {
            continue;
        }
        const std::int64_t position = static_cast<std::int64_t>(generator_.features.size());
        if (pending.feature.id != position && report.misplacedIdLine == 0) {
            report.misplacedIdLine = pending.lineNumber;
            report.misplacedId = pending.feature.id;
            report.misplacedPosition = position;
        }
        generator_.features.push_back(std::move(pending.feature));
        ++report.featureLines;
    }
    pending_.clear();
}

void ModelParser::reportParseError(string_view line, std::int64_t lineNumber) {
    // Silence affects the message only; the line is still recorded, so a second reading refuses
    // the same file.
    if (lineNumber >= silentBefore_) {
        consolePrintf("parse model file error.\n%.*s\n", static_cast<int>(line.size()), line.data());
    }
    if (report.parseErrorLine == 0) report.parseErrorLine = lineNumber;
}

void ModelParser::parseLabelLine(string_view line, std::int64_t lineNumber) {
    string_view rest = line.substr(2);
    std::array<string_view, 2> tokens;
    int count = splitTokens(rest, ' ', tokens);
    string_view label, idText;
    bool wellFormed;
    // "** 7" gives the empty label the id 7. "**7" has one token too, but no space before it: it
    // is a label without an id, hence not well formed.
    if (count == 1 && rest[0] == ' ') {
        idText = tokens[0];
        wellFormed = true;
    } else {
        if (count > 0) label = tokens[0];
        if (count > 1) idText = tokens[1];
        wellFormed = count == 2;
    }
    std::int64_t id = leadingInteger(idText);
    // An id beyond the number of lines of the file cannot come from
    // Mirel_fit, which writes a line per label; refusing it keeps a
    // corrupt line from growing the label table.
    bool usable = id >= 0 && id <= kMaxLabelId && (id <= lineNumber || id <= lineCount());
    // The id is digits only, as Mirel_fit writes it.
    if (idText.empty() || idText.find_first_not_of("0123456789") != string_view::npos) wellFormed = false;
    if (!wellFormed || !usable) reportParseError(line, lineNumber);
    // An ill-formed line with a usable id still sets its label; the parse error recorded above
    // makes checkModel refuse the model later.
    if (usable) {
        dictionary_.setLabel(static_cast<std::int32_t>(id), std::string(label));
        ++report.labelLines;
        report.largestLabelId = std::max(report.largestLabelId, id);
    }
}

// For "s_3_-1_U01:x 12 0.5" the key gives label 3, previous label -1 and predicate "U01:x", then
// come id 12 and the weight text "0.5". All checks precede the first change to the report or the
// batch, so that parseLine can start over on a line declined here. The weight stays text until the
// feature is known to be kept.
bool ModelParser::parsePlainStateLine(string_view line, std::int64_t lineNumber) {
    StateKey key;
    std::size_t at = 0;
    if (!takeStateKey(line, at, key) || at == line.size()) return false;
    ++at;  // the space after the key
    std::int32_t id = 0;
    if (!takePlainInt32(line, at, ' ', id) || id < 0) return false;
    const string_view weight = line.substr(at);
    if (!plainFiniteDecimal(weight)) return false;
    if (key.prevLabel >= 0) report.bigramState = true;
    // The filter's words for a batch of lines are fetched together, so
    // that their cache misses overlap.
    const std::uint64_t predicateHash = PredicateDictionary::hashOf(key.predicate);
    keep_->prefetch(predicateHash);
    plainLines_.push_back({key, weight, predicateHash, lineNumber, id});
    if (plainLines_.size() == kPlainBatch) keepPlainLines();
    return true;
}

void ModelParser::keepPlainLines() {
    for (const PlainLine& line : plainLines_) {
        keepFeature(line.key, line.predicateHash, line.weight, false, 0.0, line.id, kStateFeature, line.lineNumber);
    }
    plainLines_.clear();
}

void ModelParser::parseFeatureLine(string_view line, const std::array<string_view, 3>& tokens,
                      std::int64_t lineNumber) {
    string_view key = tokens[0];
    double weight = 0.0;
    // A line the reading keeping some features drops needs its weight
    // checked only.
    const bool checkOnly = keep_ && key.starts_with("s_") && plainFiniteDecimal(tokens[2]);
    if (!checkOnly) {
        // readWholeNumber must run first in this condition, since it also fills `weight` for every
        // line. A text such as "0.5x" is noted here and parsing goes on with 0.5.
        if (!readWholeNumber(tokens[2], weight) && report.badWeightLine == 0) {
            report.badWeightLine = lineNumber;
            report.badWeight = std::string(tokens[2]);
        }
        if (!std::isfinite(weight)) {
            char where[64];
            std::snprintf(where, sizeof where, ", line %" PRId64 ": the weight ", lineNumber);
            throw ProgramExit("Model file " + path_ + where + std::string(tokens[2]) + " is not a finite number.\n",
                              path_, lineNumber);
        }
    }
    std::array<string_view, 3> fields;
    if (splitTokens(key, '_', fields) < 3) {
        reportParseError(line, lineNumber);
        return;
    }
    const std::int32_t id = leadingInt32(tokens[1]);
    const std::int32_t label = leadingInt32(fields[1]);
    const std::int32_t prevLabel = leadingInt32(fields[2]);
    // Any first field other than "e" makes a state feature.
    const std::int32_t kind = fields[0] == "e" ? kEdgeFeature : kStateFeature;
    if (kind == kStateFeature && prevLabel >= 0) report.bigramState = true;
    if (keep_) {
        StateKey parts;
        std::size_t at = 0;
        // A key can be plain although its line was not, for instance with two spaces after it.
        // Taking it apart as the short path does gives it the same hash there and here, so a
        // repeat across the two paths is noticed.
        if (!takeStateKey(key, at, parts) || at != key.size()) parts = {key, statePredicate(key), label, prevLabel, false};
        keepFeature(parts, PredicateDictionary::hashOf(parts.predicate), tokens[2], !checkOnly, weight, id, kind,
                    lineNumber);
        return;
    }
    Feature feature;
    feature.id = id;
    feature.weight = weight;
    feature.value = 1.0f;
    feature.label = label;
    feature.prevLabel = prevLabel;
    feature.key = key;
    feature.kind = kind;
    const std::uint32_t hash = FeatureIndex::hashOf(key);
    // The slot is requested now and used when the batch of 32 is registered, which gives the fetch
    // time to finish.
    generator_.featureIndex.prefetch(hash);
    pending_.push_back({std::move(feature), hash, lineNumber});
    if (pending_.size() == kPendingBatch) registerPending();
}

void ModelParser::keepFeature(const StateKey& key, std::uint64_t predicateHash, string_view weightText, bool weightConverted,
                 double weight, std::int32_t id, std::int32_t kind, std::int64_t lineNumber) {
    // The key's hash depends on its text only: for a plain state key it
    // is made of its numbers and its predicate's hash, which then serves
    // both uses.
    std::uint64_t keyHash;
    bool kept = kind == kEdgeFeature;
    if (key.plain) {
        // The casts through 32 unsigned bits keep a negative previous label out of the label's
        // half: label 1 and previous label -1 give 0x00000001FFFFFFFF.
        const std::uint64_t labels = static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.label)) << 32 |
                                     static_cast<std::uint32_t>(key.prevLabel);
        // Odd multipliers and the shift lose nothing, so under one predicate different label pairs
        // never share a hash. "s_01_2_x" and "s_1_2_x" do share one, as their numbers are equal;
        // that costs a second reading, not a feature.
        keyHash = (predicateHash ^ (labels * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
        keyHash ^= keyHash >> 29;
    } else {
        keyHash = hashText(key.text) * 0xC2B2AE3D27D4EB4Full;
    }
    kept = kept || (!key.predicate.empty() && keep_->mayHold(predicateHash));
    // Dropped lines are hashed and counted as well, so repeated keys and misplaced ids are found
    // among them too.
    keyHashes_.push_back(keyHash);
    // Unless a key repeats (then the lines are read again), the position
    // is the count of feature lines.
    const std::int64_t position = report.featureLines++;
    if (id != position && report.misplacedIdLine == 0) {
        report.misplacedIdLine = lineNumber;
        report.misplacedId = id;
        report.misplacedPosition = position;
    }
    if (!kept) return;
    if (!weightConverted) weight = plainDecimalValue(weightText);
    // The kept features wait in line order; a state feature whose key
    // writeStateKey writes waits for its predicate's id instead of
    // keeping its key.
    const bool byId = kind == kStateFeature && key.plain && key.written;
    WaitingFeature& waiting = waiting_.emplace_back();
    // A kept state feature has a non-empty predicate, so an empty one here reliably means that no
    // lookup is needed.
    waiting.predicate = byId ? key.predicate : string_view();
    waiting.feature.weight = weight;
    waiting.feature.value = 1.0f;
    waiting.feature.label = key.label;
    waiting.feature.prevLabel = key.prevLabel;
    if (!byId) waiting.feature.key = key.text;
    waiting.feature.kind = kind;
    // The arrays in keepWaitingFeatures have room for exactly this many, so the batch must be
    // emptied as soon as it is full.
    if (waiting_.size() == kWaitingBatch) keepWaitingFeatures();
}

void ModelParser::keepWaitingFeatures() {
    const std::size_t count = waiting_.size();
    if (count == 0) return;
    std::array<string_view, kWaitingBatch> texts;
    std::array<std::int32_t, kWaitingBatch> ids;
    std::size_t lookups = 0;
    // Only features with a predicate take a slot, so the loop after the lookup must apply the same
    // test in the same order to match each id with its feature.
    for (const WaitingFeature& waiting : waiting_) {
        if (!waiting.predicate.empty()) texts[lookups++] = waiting.predicate;
    }
    keepDictionary_->findAll(std::span(texts.data(), lookups), std::span(ids.data(), lookups));
    std::size_t lookup = 0;
    for (WaitingFeature& waiting : waiting_) {
        if (!waiting.predicate.empty()) {
            waiting.feature.predicateId = ids[lookup++];
            // The filter let this predicate through, but the dictionary has no id for it. Its slot
            // in `ids` is already used up, and the next kept feature takes the position it would
            // have had.
            if (waiting.feature.predicateId < 0) continue;
        }
        waiting.feature.id = static_cast<std::int32_t>(generator_.features.size());
        generator_.features.push_back(std::move(waiting.feature));
    }
    waiting_.clear();
}

}  // namespace mirel::applier
