#include "core/column_data_reader.h"

#include <cinttypes>
#include <cstdio>

#include "core/column_reader.h"
#include "core/data_reader.h"
#include "core/program_exit.h"
#include "core/template_expander.h"

namespace mirel {

namespace {

// Every macro must read a field before the label.
void checkColumns(const FeatureTemplate& featureTemplate, std::int32_t fieldCount, const std::string& path) {
    for (const Template& line : featureTemplate.templates) {
        for (const TemplateMacro& macro : line.macros) {
            if (macro.column < fieldCount - 1) continue;
            char detail[200];
            std::snprintf(detail, sizeof detail,
                          ", line %" PRId64 ": column %d is not a field of data file %s, whose lines have %d fields"
                          " (the last, the label, is not read by templates)\n",
                          line.sourceLine, macro.column, path.c_str(), fieldCount);
            throw ProgramExit(1, featureTemplate.source + detail);
        }
    }
}

}  // namespace

bool readColumnFile(const std::string& path, const FeatureTemplate& featureTemplate, DataSet& data,
                    Options& options, std::string* tokenLines) {
    ColumnReader reader(path);
    if (!reader.isOpen()) {
        std::printf("Can not open data file %s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    TemplateExpander expander(featureTemplate);
    ColumnSentence sentence;
    std::string label;
    bool first = true;
    while (reader.next(sentence)) {
        if (first) checkColumns(featureTemplate, sentence.fieldCount, path);
        first = false;
        Sequence sequence(static_cast<std::size_t>(sentence.tokenCount()));
        for (std::int32_t token = 0; token < sentence.tokenCount(); ++token) {
            label.assign(sentence.label(token));
            std::int32_t id = options.labelDictionary.lookup(label);
            if (id == -1) id = options.labelDictionary.add(label);
            sequence[static_cast<std::size_t>(token)].label = id;
            if (tokenLines) {
                tokenLines->append(sentence.lines[static_cast<std::size_t>(token)]);
                tokenLines->push_back('\n');
            }
        }
        expander.expand(sentence, options.predicateDictionary, sequence);
        data.push_back(std::move(sequence));
        std::printf(".");
    }
    options.labelCount = options.labelDictionary.count();
    return true;
}

bool readExamples(const std::string& path, DataSet& data, Options& options, std::string* tokenLines) {
    if (options.featureTemplate) return readColumnFile(path, *options.featureTemplate, data, options, tokenLines);
    return readDataFile(path, data, options);
}

}  // namespace mirel
