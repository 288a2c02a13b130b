/*
 * Writes a trained model out as text: the model's own lines, and a sorted listing of its context
 * dictionary. One template produces the model lines for both a file and a string, so the two
 * cannot drift apart. In a compact model, the numbering from compactIds drives both outputs, which
 * keeps the feature ids in the dictionary in step with those in the model file. saveModel ties the
 * steps together and commits only after both writers have run.
 */
#include "trainer/model_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pending_outputs.h"
#include "core/template_model_lines.h"

namespace mirel::trainer {

namespace {

// Whether the model file's "%f" writes `weight` as 0.000000 (or -0.000000):
// the tagger then reads 0, as for a feature the file leaves out.
bool writtenAsZero(double weight) {
    // Written as a negation so that NaN also returns false and its feature is kept. It also bounds
    // the text: below 1 in magnitude, "%f" gives at most nine characters, such as -0.999999, which
    // fits the buffer.
    if (!(std::fabs(weight) < 1.0)) return false;
    char text[32];
    std::snprintf(text, sizeof text, "%f", weight);
    // Testing the printed digits applies the same rounding as the file: 0.0000004 prints as
    // 0.000000 and counts as zero, while 0.0000006 prints as 0.000001 and does not.
    return std::strpbrk(text, "123456789") == nullptr;
}

}  // namespace

std::vector<std::int32_t> compactIds(const std::vector<Feature>& features) {
    std::vector<std::int32_t> ids;
    ids.reserve(features.size());
    std::int32_t next = 0;
    // Weights 0.5, 0, -1.2 give 0, -1, 1. The result is indexed by position in `features`, while
    // writeDictionary looks it up by feature id, so each feature's id must equal its position.
    for (const Feature& feature : features) ids.push_back(writtenAsZero(feature.weight) ? -1 : next++);
    // A model file needs a feature line to be read as one: when every weight
    // is 0 the first feature stays, at weight 0.
    if (next == 0 && !ids.empty()) ids.front() = 0;
    return ids;
}

// The model file's lines, each handed to `file.writeLine`.
template <typename Lines>
void writeModelLines(const FeatureGenerator& generator, Lines& file) {
    const Options& options = *generator.options;
    std::string line = "#num_of_label:";
    appendInt(line, options.labelCount);
    file.writeLine(line);
    if (options.featureTemplate) {
        for (const std::string& templateLine : templateModelLines(*options.featureTemplate)) file.writeLine(templateLine);
    }

    const LabelDictionary& labels = options.labelDictionary;
    for (std::int32_t id = 0; id < options.labelCount; ++id) {
        line.assign("**");
        line.append(labels.labelOf(id));
        line.push_back(' ');
        appendInt(line, id);
        file.writeLine(line);
    }
    // During training (--best-model) the records' keys are set aside.
    std::string key;
    // Left empty for a full model; the loop below tests `compactModel` before each use of an
    // element.
    const std::vector<std::int32_t> compact = options.compactModel ? compactIds(generator.features)
                                                                   : std::vector<std::int32_t>();
    for (std::size_t i = 0; i < generator.features.size(); ++i) {
        const Feature& feature = generator.features[i];
        if (options.compactModel && compact[i] < 0) continue;
        generator.writeKey(key, feature, options.predicateDictionary);
        file.writeLine(feature.modelLine(key, options.compactModel ? compact[i] : feature.id));
    }
}

void writeModel(const FeatureGenerator& generator, OutputFile& file) { writeModelLines(generator, file); }

std::string modelText(const FeatureGenerator& generator) {
    // Lines appended to one string, each with its line feed.
    struct TextLines {
        std::string text;
        void writeLine(std::string_view line) {
            text.append(line);
            text.push_back('\n');
        }
    } lines;
    writeModelLines(generator, lines);
    // A member of a local is not moved implicitly on return, so without std::move the whole text
    // would be copied.
    return std::move(lines.text);
}

void writeDictionary(const ContextDictionary& dictionary, const PredicateDictionary& predicates,
                     OutputFile& file, std::span<const std::int32_t> writtenIds) {
    // std::string_view compares through char_traits<char>, which orders
    // bytes as unsigned char, with a proper prefix first.
    using Entry = std::pair<std::string_view, const ContextEntry*>;
    // Holds views and pointers rather than copies, so `predicates` and `dictionary` must stay
    // unchanged until the last line is written.
    std::vector<Entry> ordered;
    ordered.reserve(dictionary.size());
    dictionary.forEach([&](std::int32_t predicate, const ContextEntry& entry) {
        ordered.emplace_back(predicates.text(predicate), &entry);
    });
    std::sort(ordered.begin(), ordered.end(),
              [](const Entry& a, const Entry& b) { return a.first < b.first; });

    std::string line;
    for (const auto& [text, entry] : ordered) {
        line.assign(text);
        line.push_back(' ');
        appendInt(line, entry->id);
        dictionary.forEachLabel(*entry, [&](std::int32_t label, const LabelStat& stat) {
            line.push_back(' ');
            appendInt(line, label);
            line.push_back(':');
            appendInt(line, stat.count);
            line.push_back(':');
            // With `writtenIds` {0, -1, 1}, feature id 2 is written as 1 and feature id 1 as -1.
            // Negative ids, and ids beyond the vector, are written unchanged; the sign is tested
            // before the cast to an unsigned type.
            const bool renumbered = !writtenIds.empty() && stat.featureId >= 0 &&
                                    static_cast<std::size_t>(stat.featureId) < writtenIds.size();
            appendInt(line, renumbered ? writtenIds[static_cast<std::size_t>(stat.featureId)] : stat.featureId);
        });
        file.writeLine(line);
    }
}

void saveModel(CrfModel& model, const RunFiles& files) {
    PendingOutputs outputs;
    writeModel(model.generator, outputs.open(files.output(kModelFile)));
    std::vector<std::int32_t> writtenIds;
    // Computed from the same weights writeModel has just used, so the numbers match. For a full
    // model the vector stays empty, which tells writeDictionary to keep the original ids.
    if (model.options->compactModel) writtenIds = compactIds(model.generator.features);
    writeDictionary(model.contexts, model.options->predicateDictionary, outputs.open(files.output(kDictionaryFile)),
                    writtenIds);
    outputs.commit();
}

}  // namespace mirel::trainer
