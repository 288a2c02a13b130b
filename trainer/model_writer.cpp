#include "trainer/model_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "core/output_file.h"
#include "core/program_exit.h"

namespace mirel::trainer {

bool writeModel(const FeatureGenerator& generator, const std::string& path) {
    const Options& options = *generator.options;
    OutputFile file(path);
    std::string line = "#num_of_label:";
    appendInt(line, options.labelCount);
    file.writeLine(line);

    const LabelDictionary& labels = options.labelDictionary;
    for (std::int32_t id = 0; id < labels.count(); ++id) {
        line.assign("**");
        line.append(labels.labelOf(id));
        line.push_back(' ');
        appendInt(line, id);
        file.writeLine(line);
    }
    for (const Feature& feature : generator.features) file.writeLine(feature.modelLine());
    return file.commit();
}

bool writeDictionary(const ContextDictionary& dictionary, const PredicateDictionary& predicates,
                     const std::string& path) {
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

    OutputFile file(path);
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
    return file.commit();
}

void saveModel(CrfModel& model) {
    const Options& options = *model.options;
    // Both files are tried, so one message tells of every file that failed.
    std::string message;
    std::string failedPath;
    auto fail = [&](const char* what, const std::string& path) {
        message += std::string("Can not write ") + what + " file " + path + "\n";
        if (failedPath.empty()) failedPath = path;
    };
    if (!writeModel(model.generator, options.modelFile)) fail("model", options.modelFile);
    if (!writeDictionary(model.contexts, options.predicateDictionary, options.dictFile)) {
        fail("dictionary", options.dictFile);
    }
    if (!message.empty()) throw ProgramExit(message, failedPath);
}

}  // namespace mirel::trainer
