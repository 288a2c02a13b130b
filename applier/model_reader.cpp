#include "applier/model_reader.h"

#include "core/console.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "applier/repeated_hashes.h"
#include "core/file_handle.h"
#include "core/program_exit.h"
#include "core/progress.h"
#include "core/predicate_filter.h"
#include "core/text_hash.h"
#include "applier/template_choice.h"
#include "core/template_model_lines.h"

namespace mirel::applier {

namespace {

using std::string_view;

// Splits `text` at `delimiter` into maximal non-empty runs; stores the first
// out.size() of them and returns how many there are in all.
template <std::size_t N>
int splitTokens(string_view text, char delimiter, std::array<string_view, N>& out) {
    int count = 0;
    std::size_t position = 0;
    while (true) {
        position = text.find_first_not_of(delimiter, position);
        if (position == string_view::npos) break;
        std::size_t end = text.find(delimiter, position);
        if (end == string_view::npos) end = text.size();
        if (static_cast<std::size_t>(count) < N) out[static_cast<std::size_t>(count)] = text.substr(position, end - position);
        ++count;
        position = end;
    }
    return count;
}

string_view skipLeadingSpace(string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// Integer as atoi reads it (white space, sign, digits up to the first other
// character; 0 without digits), saturated to 64 bits.
std::int64_t leadingInteger(string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (value > limit) {
            value = std::numeric_limits<std::int64_t>::max();
            break;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::int32_t leadingInt32(string_view text) {
    std::int64_t value = leadingInteger(text);
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value);
}

// Number as atof reads it (0 when the text does not start with one); values
// beyond the double range come back infinite.
double leadingDouble(string_view text) {
    text = skipLeadingSpace(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: let strtod pick infinity or the tiny value.
        return std::strtod(std::string(text.substr(0, static_cast<std::size_t>(result.ptr - text.data()))).c_str(),
                           nullptr);
    }
    return result.ec == std::errc() ? value : 0.0;
}

// Whether all of `text` is one number, as a weight Mirel_fit writes is.
bool wholeNumber(string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ptr == text.data() + text.size() &&
           (result.ec == std::errc() || result.ec == std::errc::result_out_of_range);
}

// Whether `path` names a regular file, which can be read a second time.
bool isRegularFile(std::FILE* file) {
    struct stat status;
    return ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// The lines of `path` as the file holds them: the line count counts a last
// line without line end too.
std::int64_t countLines(std::FILE* file, bool& ok) {
    std::vector<char> chunk(1 << 20);
    std::int64_t lines = 0;
    char last = '\n';
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        lines += std::count(chunk.data(), chunk.data() + got, '\n');
        last = chunk[got - 1];
    }
    ok = !std::ferror(file);
    return lines + (last != '\n' ? 1 : 0);
}

// Calls parse(line, number) for every whole line of [data, data + size),
// and with `atEnd` for the rest too; returns the bytes taken. A carriage
// return right before a line feed belongs to the line end.
template <typename Parse>
std::size_t feedLines(const char* data, std::size_t size, bool atEnd, std::int64_t& lineNumber, Parse&& parse) {
    std::size_t start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size - start);
        if (!found && !atEnd) break;
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        string_view line(data + start, end - start);
        if (found && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        parse(line, ++lineNumber);
        start = end + 1;
    }
    return std::min(start, size);
}

// Whether all of `text` is one number (wholeNumber), with its value as
// leadingDouble reads it in `value`; one parse for the usual weight.
bool readWholeNumber(string_view text, double& value) {
    string_view digits = text;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (!digits.empty() && !std::isspace(static_cast<unsigned char>(digits[0]))) {
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) return true;
    }
    value = leadingDouble(text);
    return wholeNumber(text);
}

// Whether `text` is a plain decimal ("-" perhaps, digits, then perhaps "."
// and digits) short enough to be a finite double: then it is wholly a
// number and finite, as readWholeNumber and isfinite would find, without
// converting it. The weights Mirel_fit writes are of this form.
bool plainFiniteDecimal(string_view text) {
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t integerStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t integerDigits = at - integerStart;
    if (integerDigits == 0 || integerDigits > 300) return false;
    if (at == text.size()) return true;
    if (text[at] != '.' || ++at == text.size()) return false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at == text.size();
}

// Reads "-" perhaps and one to nine digits at `at` of `text`, followed by
// `end`, into `value` as leadingInt32 would read them; moves `at` past `end`.
// `written` tells whether the number is written as appendInt writes it: no
// leading zero, no "-0".
bool takePlainInt32(string_view text, std::size_t& at, char end, std::int32_t& value, bool& written) {
    std::size_t i = at;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t first = i;
    std::int32_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 9) number = number * 10 + (text[i++] - '0');
    if (i == first || i == text.size() || text[i] != end) return false;
    value = negative ? -number : number;
    written = text[first] != '0' || (i - first == 1 && !negative);
    at = i + 1;
    return true;
}

bool takePlainInt32(string_view text, std::size_t& at, char end, std::int32_t& value) {
    bool written = false;
    return takePlainInt32(text, at, end, value, written);
}

// A feature key, with its parts when it is a plain state key: "s_" label
// "_" previous label "_" predicate, both labels plain numbers.
struct StateKey {
    string_view text;
    string_view predicate;
    std::int32_t label = -1;
    std::int32_t prevLabel = -1;
    bool plain = true;
    // Both labels written as writeStateKey writes them, so that the key is
    // told by its labels and predicate alone.
    bool written = false;
};

// The predicate of a state key as the state feature table reads it: after
// the third "_" of a key starting with "s_"; empty for any other key.
string_view statePredicate(string_view key) {
    if (!key.starts_with("s_")) return {};
    const std::size_t second = key.find('_', 2);
    const std::size_t third = second == string_view::npos ? second : key.find('_', second + 1);
    return third == string_view::npos ? string_view() : key.substr(third + 1);
}

// Reads a plain state key at `at` of `text` up to the first space or the
// end, moving `at` there; false when no plain state key starts there.
bool takeStateKey(string_view text, std::size_t& at, StateKey& key) {
    const std::size_t start = at;
    if (text.substr(start, 2) != "s_") return false;
    std::size_t i = start + 2;
    bool labelWritten = false;
    bool prevLabelWritten = false;
    if (!takePlainInt32(text, i, '_', key.label, labelWritten) ||
        !takePlainInt32(text, i, '_', key.prevLabel, prevLabelWritten)) {
        return false;
    }
    key.written = labelWritten && prevLabelWritten;
    const void* space = std::memchr(text.data() + i, ' ', text.size() - i);
    const std::size_t end = space ? static_cast<std::size_t>(static_cast<const char*>(space) - text.data()) : text.size();
    key.text = text.substr(start, end - start);
    key.predicate = text.substr(i, end - i);
    key.plain = true;
    at = end;
    return true;
}

// Thrown by a parser keeping only some features when a key's hash repeats:
// the key may repeat, which only the reading that keeps every key settles.
struct RepeatedKeyHash {};

class ModelParser {
public:
    // `lineCount` gives the file's line count; it is asked only for a label
    // id beyond the lines read so far.
    ModelParser(FeatureGenerator& generator, const std::string& path, std::function<std::int64_t()> lineCount)
        : generator_(generator), dictionary_(generator.options->labelDictionary), path_(path),
          lineCount_(std::move(lineCount)) {}

    void parseLine(string_view line, std::int64_t lineNumber) {
        if (keep_) {
            if (parsePlainStateLine(line, lineNumber)) return;
            // The lines are kept in order.
            keepPlainLines();
        }
        if (!line.empty() && line[0] == '#') {
            if (line.starts_with("#num_of_label:") && report.headerLabelCount < 0) {
                report.headerLabelCount = std::max<std::int64_t>(0, leadingInteger(line.substr(14)));
            }
            if (isTemplateModelLine(line)) report.templateLines.push_back({std::string(line), lineNumber});
            return;
        }
        if (line.starts_with("**")) parseLabelLine(line, lineNumber);
        std::array<string_view, 3> tokens;
        if (splitTokens(line, ' ', tokens) == 3) parseFeatureLine(line, tokens, lineNumber);
    }

    // Registers the features still waiting; the report is complete after it.
    void finish() {
        registerPending();
        keepPlainLines();
        keepWaitingFeatures();
        if (keep_ && anyRepeated(keyHashes_)) throw RepeatedKeyHash{};
    }
    // Called before the text of the lines parsed so far goes away: the
    // features waiting for their predicate's lookup point into it.
    void endOfText() {
        keepPlainLines();
        keepWaitingFeatures();
    }
    // From here on, keeps of the state features only those whose predicate
    // `predicates` may hold (those the dictionary holds, and rarely another,
    // which no predicate group takes), and every edge feature; each is
    // numbered by its position among the kept. Repeated keys are then told
    // by their hashes: finish throws RepeatedKeyHash when a hash repeats.
    // A kept state feature whose key writeStateKey would write is told by its
    // labels and its predicate's id in `dictionary` (found a batch at a
    // time) instead of its key; one whose predicate has no id is dropped.
    void keepOnly(const PredicateFilter& predicates, const PredicateDictionary& dictionary, std::size_t expectedLines) {
        keep_ = &predicates;
        keepDictionary_ = &dictionary;
        keyHashes_.reserve(expectedLines);
        // Room that is never touched costs no memory: the kept features are
        // not moved as they come.
        generator_.features.reserve(generator_.features.size() + expectedLines);
    }
    // Lines before `lineNumber` print no message: an earlier reading did.
    void silentBefore(std::int64_t lineNumber) { silentBefore_ = lineNumber; }

    ModelFileReport report;

private:
    // Features parsed but not yet registered, with their key's hash: their
    // index slots are fetched while the next lines are parsed.
    struct PendingFeature {
        Feature feature;
        std::uint32_t hash;
        std::int64_t lineNumber;
    };
    static constexpr std::size_t kPendingBatch = 32;

    // The first line with a key wins.
    void registerPending() {
        for (PendingFeature& pending : pending_) {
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

    void reportParseError(string_view line, std::int64_t lineNumber) {
        if (lineNumber >= silentBefore_) {
            consolePrintf("parse model file error.\n%.*s\n", static_cast<int>(line.size()), line.data());
        }
        if (report.parseErrorLine == 0) report.parseErrorLine = lineNumber;
    }

    // "**" + label + " " + id. The empty label is written as "** " + id.
    void parseLabelLine(string_view line, std::int64_t lineNumber) {
        string_view rest = line.substr(2);
        std::array<string_view, 2> tokens;
        int count = splitTokens(rest, ' ', tokens);
        string_view label, idText;
        bool wellFormed;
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
        if (usable) {
            dictionary_.setLabel(static_cast<std::int32_t>(id), std::string(label));
            ++report.labelLines;
            report.largestLabelId = std::max(report.largestLabelId, id);
        }
    }

    // A state feature line as Mirel_fit writes it, for the reading that
    // keeps some features: "s_" label "_" previous "_" predicate, then the
    // id and the weight, each after one space; the label, previous label and
    // id plain numbers, the weight a plain decimal. Such a line reads as
    // parseLine would read it; false (nothing done) for any other line.
    bool parsePlainStateLine(string_view line, std::int64_t lineNumber) {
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

    // A plain state line parsed, waiting for its filter's words.
    struct PlainLine {
        StateKey key;
        string_view weight;
        std::uint64_t predicateHash;
        std::int64_t lineNumber;
        std::int32_t id;
    };
    static constexpr std::size_t kPlainBatch = 16;

    void keepPlainLines() {
        for (const PlainLine& line : plainLines_) {
            keepFeature(line.key, line.predicateHash, line.weight, false, 0.0, line.id, kStateFeature, line.lineNumber);
        }
        plainLines_.clear();
    }

    // key + " " + id + " " + weight; the key is kind_label_previous[_predicate].
    void parseFeatureLine(string_view line, const std::array<string_view, 3>& tokens,
                          std::int64_t lineNumber) {
        string_view key = tokens[0];
        double weight = 0.0;
        // A line the reading keeping some features drops needs its weight
        // checked only.
        const bool checkOnly = keep_ && key.starts_with("s_") && plainFiniteDecimal(tokens[2]);
        if (!checkOnly) {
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
        const std::int32_t kind = fields[0] == "e" ? kEdgeFeature : kStateFeature;
        if (kind == kStateFeature && prevLabel >= 0) report.bigramState = true;
        if (keep_) {
            StateKey parts;
            std::size_t at = 0;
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
        generator_.featureIndex.prefetch(hash);
        pending_.push_back({std::move(feature), hash, lineNumber});
        if (pending_.size() == kPendingBatch) registerPending();
    }

    // Registers a feature line for the reading that keeps only some
    // features; `weight` holds the weight unless `weightText` is still to
    // be converted. `predicateHash` is the hashOf of the key's predicate.
    void keepFeature(const StateKey& key, std::uint64_t predicateHash, string_view weightText, bool weightConverted,
                     double weight, std::int32_t id, std::int32_t kind, std::int64_t lineNumber) {
        // The key's hash depends on its text only: for a plain state key it
        // is made of its numbers and its predicate's hash, which then serves
        // both uses.
        std::uint64_t keyHash;
        bool kept = kind == kEdgeFeature;
        if (key.plain) {
            const std::uint64_t labels = static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.label)) << 32 |
                                         static_cast<std::uint32_t>(key.prevLabel);
            keyHash = (predicateHash ^ (labels * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
            keyHash ^= keyHash >> 29;
        } else {
            keyHash = hashText(key.text) * 0xC2B2AE3D27D4EB4Full;
        }
        kept = kept || (!key.predicate.empty() && keep_->mayHold(predicateHash));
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
        if (!weightConverted) std::from_chars(weightText.data(), weightText.data() + weightText.size(), weight);
        // The kept features wait in line order; a state feature whose key
        // writeStateKey writes waits for its predicate's id instead of
        // keeping its key.
        const bool byId = kind == kStateFeature && key.plain && key.written;
        WaitingFeature& waiting = waiting_.emplace_back();
        waiting.predicate = byId ? key.predicate : string_view();
        waiting.feature.weight = weight;
        waiting.feature.value = 1.0f;
        waiting.feature.label = key.label;
        waiting.feature.prevLabel = key.prevLabel;
        if (!byId) waiting.feature.key = key.text;
        waiting.feature.kind = kind;
        if (waiting_.size() == kWaitingBatch) keepWaitingFeatures();
    }

    // Looks up the predicates of the features waiting, and keeps those that
    // need no id or have one, numbered by their position among the kept.
    void keepWaitingFeatures() {
        const std::size_t count = waiting_.size();
        if (count == 0) return;
        std::array<string_view, kWaitingBatch> texts;
        std::array<std::int32_t, kWaitingBatch> ids;
        std::size_t lookups = 0;
        for (const WaitingFeature& waiting : waiting_) {
            if (!waiting.predicate.empty()) texts[lookups++] = waiting.predicate;
        }
        keepDictionary_->findAll(std::span(texts.data(), lookups), std::span(ids.data(), lookups));
        std::size_t lookup = 0;
        for (WaitingFeature& waiting : waiting_) {
            if (!waiting.predicate.empty()) {
                waiting.feature.predicateId = ids[lookup++];
                if (waiting.feature.predicateId < 0) continue;
            }
            waiting.feature.id = static_cast<std::int32_t>(generator_.features.size());
            generator_.features.push_back(std::move(waiting.feature));
        }
        waiting_.clear();
    }

    // A kept feature, with the predicate whose id it waits for (empty when
    // it waits for none).
    struct WaitingFeature {
        Feature feature;
        string_view predicate;
    };
    static constexpr std::size_t kWaitingBatch = 32;

    FeatureGenerator& generator_;
    LabelDictionary& dictionary_;
    std::vector<PendingFeature> pending_;
    const std::string& path_;
    std::int64_t lineCount() {
        if (lineTotal_ < 0) lineTotal_ = lineCount_();
        return lineTotal_;
    }

    std::function<std::int64_t()> lineCount_;
    std::int64_t lineTotal_ = -1;
    std::int64_t silentBefore_ = 0;
    const PredicateFilter* keep_ = nullptr;
    const PredicateDictionary* keepDictionary_ = nullptr;
    std::vector<PlainLine> plainLines_;
    std::vector<WaitingFeature> waiting_;
    std::vector<std::uint64_t> keyHashes_;
};

}  // namespace

namespace {

// Room for the features a model text of `bytes` holds at about 40 bytes a
// line, which Mirel_fit's lines reach; the tables grow past it if needed.
void reserveFeatures(FeatureGenerator& generator, std::size_t bytes) {
    generator.features.reserve(generator.features.size() + bytes / 40);
    generator.featureIndex.reserve(generator.featureIndex.size() + bytes / 40);
}

std::int64_t countTextLines(string_view text) {
    const std::int64_t lines = std::count(text.begin(), text.end(), '\n');
    return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

}  // namespace

ModelFileReport loadModelText(FeatureGenerator& generator, string_view text, const std::string& name) {
    reserveFeatures(generator, text.size());
    ModelParser parser(generator, name, [text] { return countTextLines(text); });
    std::int64_t lineNumber = 0;
    feedLines(text.data(), text.size(), true, lineNumber,
              [&](string_view line, std::int64_t number) { parser.parseLine(line, number); });
    parser.finish();
    return parser.report;
}

namespace {

ProgramExit cannotRead(const std::string& path) { return ProgramExit("Can not open model file " + path + "\n", path); }

// The line count of the regular file at `path`, for a label line that asks for it.
std::int64_t fileLineCount(const std::string& path) {
    const FileHandle again(std::fopen(path.c_str(), "r"));
    if (!again) throw cannotRead(path);
    bool ok = false;
    const std::int64_t lines = countLines(again.get(), ok);
    if (!ok) throw cannotRead(path);
    return lines;
}

// Feeds the lines of `file` from where it stands to the parser, numbering
// them on from `lineNumber`, a chunk at a time (the whole text is never held).
void feedFile(std::FILE* file, const std::string& path, std::int64_t& lineNumber, ModelParser& parser) {
    const auto parse = [&](string_view line, std::int64_t number) { parser.parseLine(line, number); };
    std::vector<char> buffer(1 << 20);
    std::size_t filled = 0;
    while (true) {
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
        if (got == 0 && std::ferror(file)) throw cannotRead(path);
        filled += got;
        const bool atEnd = got == 0;
        const std::size_t taken = feedLines(buffer.data(), filled, atEnd, lineNumber, parse);
        parser.endOfText();
        std::memmove(buffer.data(), buffer.data() + taken, filled - taken);
        filled -= taken;
        if (atEnd) break;
        // A line longer than the buffer: room for more of it.
        if (filled == buffer.size()) buffer.resize(2 * buffer.size());
    }
    parser.finish();
}

}  // namespace

ModelFileReport loadModel(FeatureGenerator& generator, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) throw cannotRead(path);
    const FileHandle closer(file);

    // Anything but a regular file (a pipe) is read whole and parsed as text.
    if (!isRegularFile(file)) {
        std::string whole;
        char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) whole.append(chunk, got);
        if (std::ferror(file)) throw cannotRead(path);
        return loadModelText(generator, whole, path);
    }
    // A regular file is counted a second time only if a label line asks for
    // the line count.
    struct stat status;
    if (::fstat(::fileno(file), &status) == 0) reserveFeatures(generator, static_cast<std::size_t>(status.st_size));
    ModelParser parser(generator, path, [&] { return fileLineCount(path); });
    std::int64_t lineNumber = 0;
    feedFile(file, path, lineNumber, parser);
    return parser.report;
}

namespace {

// Refuses what `report` found, then sets up the run from the loaded model.
void checkModel(CrfModel& model, Options& options, const ModelFileReport& report) {
    const std::string& path = options.modelFile;
    auto refuse = [&](std::int64_t line, const std::string& detail) {
        const std::string where = line > 0 ? ", line " + std::to_string(line) : "";
        throw ProgramExit("Model file " + path + where + ": " + detail, path, line);
    };
    if (report.parseErrorLine != 0) {
        refuse(report.parseErrorLine, "not a line of a model file (see above); the model is not used.\n");
    }
    if (report.badWeightLine != 0) refuse(report.badWeightLine, "the weight " + report.badWeight + " is not a number.\n");
    if (report.misplacedIdLine != 0) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "feature id %d should be %" PRId64 ", its position among the feature lines.\n",
                      report.misplacedId, report.misplacedPosition);
        refuse(report.misplacedIdLine,
               detail + std::string("Feature ids must number the feature lines from 0 in order, as Mirel_fit writes them.\n"));
    }
    const std::string notAModel = ": it is not a model file Mirel_fit wrote.\n";
    if (report.labelLines == 0) refuse(0, "no label line (\"**label id\")" + notAModel);
    if (report.featureLines == 0) refuse(0, "no feature line (\"key id weight\")" + notAModel);
    if (report.headerLabelCount >= 0 && report.headerLabelCount != report.labelLines) {
        refuse(0, "the header gives " + std::to_string(report.headerLabelCount) + " labels, the file has " +
                      std::to_string(report.labelLines) + " label lines; the file is damaged.\n");
    }
    // Ids number the labels from 0; a few missing ones are tolerated, a
    // large gap would only make decoding slow over labels nobody wrote.
    if (report.largestLabelId + 1 > 2 * report.labelLines) {
        refuse(0, "label id " + std::to_string(report.largestLabelId) + " leaves a gap larger than the " +
                      std::to_string(report.labelLines) + " labels present; the file is damaged.\n");
    }
    // A model trained with bigram state features (-j 1) holds state keys with
    // a previous label; the tagger then applies them as the trainer did.
    if (report.bigramState) options.bigramState = true;
    // The tagger looks no key up once the model is read: the key index
    // makes way for the test data and caches (a lookup would build it again).
    model.generator.featureIndex.release();
    std::vector<NumberedLine> templateLines;
    for (const auto& [text, number] : report.templateLines) templateLines.push_back({text, number});
    chooseTemplate(options, templateLines);
}

}  // namespace

void readModel(CrfModel& model, Options& options) {
    model.generator.options = &options;
    checkModel(model, options, loadModel(model.generator, options.modelFile));
}

void readModelText(CrfModel& model, Options& options, string_view text) {
    model.generator.options = &options;
    checkModel(model, options, loadModelText(model.generator, text, options.modelFile));
}

// What the two steps share: the open file, its parser, and where its
// feature lines start.
struct StagedModelReader::State {
    State(CrfModel& model, Options& options, FileHandle file)
        : model(model), options(options), file(std::move(file)),
          parser(model.generator, options.modelFile, [&options] { return fileLineCount(options.modelFile); }) {}
    CrfModel& model;
    Options& options;
    FileHandle file;
    ModelParser parser;
    std::size_t bytes = 0;
    long featureOffset = 0;            // of the first feature line
    std::int64_t linesBeforeFeatures = 0;
};

namespace {

// The next line of `file` without its line end in `line`, its bytes with the
// line end in `taken`; false at the end of the file.
bool nextLine(std::FILE* file, std::string& line, std::size_t& taken) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return false;
    taken = line.size() + (c == '\n' ? 1 : 0);
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Whether, from where `file` stands to its end, no line starts with "#" or
// "*": no header, template or label line follows.
bool onlyFeatureLinesFollow(std::FILE* file) {
    std::vector<char> buffer(1 << 20);
    char before = '\n';  // the byte before the buffer's first
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        for (const char mark : {'#', '*'}) {
            const char* at = buffer.data();
            const char* end = buffer.data() + got;
            while ((at = static_cast<const char*>(std::memchr(at, mark, static_cast<std::size_t>(end - at))))) {
                if ((at == buffer.data() ? before : at[-1]) == '\n') return false;
                ++at;
            }
        }
        before = buffer[got - 1];
    }
    return !std::ferror(file);
}

// Keeps of `features` those the reading that keeps some would keep, each
// numbered by its new position.
void keepUsedFeatures(std::vector<Feature>& features, const PredicateFilter& filter) {
    std::size_t kept = 0;
    for (Feature& feature : features) {
        const string_view predicate = statePredicate(feature.key.view());
        if (feature.kind != kEdgeFeature &&
            (predicate.empty() || !filter.mayHold(PredicateDictionary::hashOf(predicate)))) {
            continue;
        }
        feature.id = static_cast<std::int32_t>(kept);
        features[kept++] = std::move(feature);
    }
    features.erase(features.begin() + static_cast<std::ptrdiff_t>(kept), features.end());
}

}  // namespace

StagedModelReader::StagedModelReader(CrfModel& model, Options& options) {
    model.generator.options = &options;
    // A column file is read through the model's template; a progress bar
    // would show the test file being read inside the model's step.
    if (!options.templateFile.empty() || progress::enabled()) return;
    const std::string& path = options.modelFile;
    // Only a regular file is opened here: a pipe opened and closed would
    // lose what its writer sent.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) return;
    if (::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;

    // The lines before the first feature line must be header and label
    // lines, and no such line may follow it.
    std::string line;
    std::size_t taken = 0;
    long offset = 0;
    std::int64_t lines = 0;
    bool featureLineFound = false;
    while (nextLine(file.get(), line, taken)) {
        std::array<string_view, 3> tokens;
        if (isTemplateModelLine(line)) return;
        if (line.empty() || line[0] != '#') {
            if (splitTokens(string_view(line), ' ', tokens) == 3) {
                if (line.starts_with("*")) return;
                featureLineFound = true;
                break;
            }
        }
        offset += static_cast<long>(taken);
        ++lines;
    }
    if (!featureLineFound || !onlyFeatureLinesFollow(file.get())) return;

    // The header and label lines are read now, so that the test file's new
    // labels take the ids after the model's.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return;
    state_ = std::make_unique<State>(model, options, std::move(file));
    state_->bytes = static_cast<std::size_t>(status.st_size);
    state_->featureOffset = offset;
    state_->linesBeforeFeatures = lines;
    for (std::int64_t number = 1; number <= lines; ++number) {
        nextLine(state_->file.get(), line, taken);
        state_->parser.parseLine(line, number);
    }
}

StagedModelReader::~StagedModelReader() = default;

void StagedModelReader::readFeatures(const PredicateDictionary& predicates) {
    State& state = *state_;
    const std::string& path = state.options.modelFile;
    FeatureGenerator& generator = state.model.generator;
    const ModelFileReport headReport = state.parser.report;
    std::int64_t lineNumber = state.linesBeforeFeatures;
    ModelFileReport report;
    const PredicateFilter filter(predicates);
    try {
        state.parser.keepOnly(filter, predicates, state.bytes / 40);
        feedFile(state.file.get(), path, lineNumber, state.parser);
        report = state.parser.report;
    } catch (const RepeatedKeyHash&) {
        // A key may repeat: the feature lines are read again keeping every
        // key, as readModel does, without printing again what was printed.
        generator.features = std::vector<Feature>();
        ModelParser parser(generator, path, [&path] { return fileLineCount(path); });
        parser.report = headReport;
        parser.silentBefore(std::numeric_limits<std::int64_t>::max());
        if (std::fseek(state.file.get(), state.featureOffset, SEEK_SET) != 0) throw cannotRead(path);
        reserveFeatures(generator, state.bytes);
        lineNumber = state.linesBeforeFeatures;
        feedFile(state.file.get(), path, lineNumber, parser);
        report = parser.report;
        keepUsedFeatures(generator.features, filter);
    }
    CrfModel& model = state.model;
    Options& options = state.options;
    state_.reset();
    checkModel(model, options, report);
}

}  // namespace mirel::applier
