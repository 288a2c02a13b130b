#include "trainer/model_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pending_outputs.h"
#include "core/template_model_lines.h"

namespace mirel::trainer {

void writeModel(const FeatureGenerator& generator, OutputFile& file) {
    const Options& options = *generator.options;
    std::string line = "#num_of_label:";
    appendInt(line, options.labelCount);
    file.writeLine(line);
    if (options.featureTemplate) {
        for (const std::string& templateLine : templateModelLines(*options.featureTemplate)) file.writeLine(templateLine);
    }

    const LabelDictionary& labels = options.labelDictionary;
    for (std::int32_t id = 0; id < labels.count(); ++id) {
        line.assign("**");
        line.append(labels.labelOf(id));
        line.push_back(' ');
        appendInt(line, id);
        file.writeLine(line);
    }
    for (const Feature& feature : generator.features) file.writeLine(feature.modelLine());
}

void writeDictionary(const ContextDictionary& dictionary, const PredicateDictionary& predicates,
                     OutputFile& file) {
    // std::string_view compares through char_traits<char>, which orders
    // bytes as unsigned char, with a proper prefix first.
    using Entry = std::pair<std::string_view, const ContextEntry*>;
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
            appendInt(line, stat.featureId);
        });
        file.writeLine(line);
    }
}

void saveModel(CrfModel& model, const RunFiles& files) {
    PendingOutputs outputs;
    writeModel(model.generator, outputs.open(files.output(kModelFile)));
    writeDictionary(model.contexts, model.options->predicateDictionary, outputs.open(files.output(kDictionaryFile)));
    outputs.commit();
}

}  // namespace mirel::trainer
