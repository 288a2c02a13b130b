// The parser of a model file's lines, fed one line at a time: label lines
// fill the label dictionary, feature lines the generator's features (and
// its key index, unless only some features are kept), and the report
// gathers what later steps must refuse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "applier/model_line_fields.h"
#include "applier/model_reader.h"
#include "core/feature_generator.h"
#include "core/predicate_dictionary.h"
#include "core/predicate_filter.h"

namespace mirel::applier {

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

    // Line `lineNumber` of the file, without its line end.
    void parseLine(std::string_view line, std::int64_t lineNumber);
    // Registers the features still waiting; the report is complete after it.
    void finish();
    // Called before the text of the lines parsed so far goes away: the
    // features waiting for their predicate's lookup point into it.
    void endOfText();
    // From here on, keeps of the state features only those whose predicate
    // `predicates` may hold (those the dictionary holds, and rarely another,
    // which no predicate group takes), and every edge feature; each is
    // numbered by its position among the kept. Repeated keys are then told
    // by their hashes: finish throws RepeatedKeyHash when a hash repeats.
    // A kept state feature whose key writeStateKey would write is told by its
    // labels and its predicate's id in `dictionary` (found a batch at a
    // time) instead of its key; one whose predicate has no id is dropped.
    void keepOnly(const PredicateFilter& predicates, const PredicateDictionary& dictionary, std::size_t expectedLines);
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
    // A plain state line parsed, waiting for its filter's words.
    struct PlainLine {
        StateKey key;
        std::string_view weight;
        std::uint64_t predicateHash;
        std::int64_t lineNumber;
        std::int32_t id;
    };
    static constexpr std::size_t kPlainBatch = 16;
    // A kept feature, with the predicate whose id it waits for (empty when
    // it waits for none).
    struct WaitingFeature {
        Feature feature;
        std::string_view predicate;
    };
    static constexpr std::size_t kWaitingBatch = 32;

    // The first line with a key wins.
    void registerPending();
    void reportParseError(std::string_view line, std::int64_t lineNumber);
    // "**" + label + " " + id. The empty label is written as "** " + id.
    void parseLabelLine(std::string_view line, std::int64_t lineNumber);
    // A state feature line as Mirel_fit writes it, for the reading that
    // keeps some features: "s_" label "_" previous "_" predicate, then the
    // id and the weight, each after one space; the label, previous label and
    // id plain numbers, the weight a plain decimal. Such a line reads as
    // parseLine would read it; false (nothing done) for any other line.
    bool parsePlainStateLine(std::string_view line, std::int64_t lineNumber);
    void keepPlainLines();
    // key + " " + id + " " + weight; the key is kind_label_previous[_predicate].
    void parseFeatureLine(std::string_view line, const std::array<std::string_view, 3>& tokens,
                          std::int64_t lineNumber);
    // Registers a feature line for the reading that keeps only some
    // features; `weight` holds the weight unless `weightText` is still to
    // be converted. `predicateHash` is the hashOf of the key's predicate.
    void keepFeature(const StateKey& key, std::uint64_t predicateHash, std::string_view weightText,
                     bool weightConverted, double weight, std::int32_t id, std::int32_t kind,
                     std::int64_t lineNumber);
    // Looks up the predicates of the features waiting, and keeps those that
    // need no id or have one, numbered by their position among the kept.
    void keepWaitingFeatures();
    std::int64_t lineCount() {
        if (lineTotal_ < 0) lineTotal_ = lineCount_();
        return lineTotal_;
    }

    FeatureGenerator& generator_;
    LabelDictionary& dictionary_;
    std::vector<PendingFeature> pending_;
    const std::string& path_;
    std::function<std::int64_t()> lineCount_;
    std::int64_t lineTotal_ = -1;
    std::int64_t silentBefore_ = 0;
    const PredicateFilter* keep_ = nullptr;
    const PredicateDictionary* keepDictionary_ = nullptr;
    std::vector<PlainLine> plainLines_;
    std::vector<WaitingFeature> waiting_;
    std::vector<std::uint64_t> keyHashes_;
};

}  // namespace mirel::applier
