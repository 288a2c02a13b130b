/*
 * Turns column text into sequences of label ids and predicates and appends them to a data set. The
 * column readers all end in readSentences, where ColumnReader delivers a sentence, its labels
 * become ids and TemplateExpander fills in the predicates. The dictionaries in `options` are
 * shared state: they grow while reading, and a later read with the same options continues from
 * them.
 */
#include "core/column_data_reader.h"

#include "core/console.h"

#include <cstdio>

#include "core/column_reader.h"
#include "core/data_reader.h"
#include "core/program_exit.h"
#include "core/progress.h"
#include "core/template_expander.h"

namespace mirel {

namespace {

// Every macro must read a field before the label (in text without labels, a field).
void checkColumns(const FeatureTemplate& featureTemplate, std::int32_t fieldCount, bool labelled,
                  const std::string& path) {
    // With 4 fields, labelled text lets macros read columns 0 to 2, and unlabelled text 0 to 3.
    // Without this limit a template could turn the label itself into a predicate.
    const std::int32_t readable = labelled ? fieldCount - 1 : fieldCount;
    for (const Template& line : featureTemplate.templates) {
        for (const TemplateMacro& macro : line.macros) {
            if (macro.column < readable) continue;
            throw ProgramExit("\n" + featureTemplate.source + ", line " + std::to_string(line.sourceLine) +
                                  ": column " + std::to_string(macro.column) + " is not a field of data file " +
                                  path + ", whose lines have " + std::to_string(fieldCount) + " fields" +
                                  (labelled ? " (the last, the label, is not read by templates)\n" : "\n"),
                              featureTemplate.path, line.sourceLine);
        }
    }
}

void readSentences(const LineSource& source, const FeatureTemplate& featureTemplate, bool labelled, DataSet& data,
                   Options& options, std::string* keptLines) {
    const std::string& path = source.name;
    ColumnReader reader(source, keptLines);
    if (!reader.isOpen()) throw ProgramExit("Can not open data file " + path + "\n", path);
    progress::Reading reading(path);
    TemplateExpander expander(featureTemplate);
    ColumnSentence sentence;
    std::string label;
    bool first = true;
    while (reader.next(sentence)) {
        // One check is enough because the reader rejects a later line with another number of
        // fields. It comes before this sentence touches the dictionaries; a source without
        // sentences is not checked.
        if (first) checkColumns(featureTemplate, sentence.fieldCount, labelled, path);
        first = false;
        Sequence sequence(static_cast<std::size_t>(sentence.tokenCount()));
        for (std::int32_t token = 0; labelled && token < sentence.tokenCount(); ++token) {
            label.assign(sentence.label(token));
            std::int32_t id = options.labelDictionary.lookup(label);
            // Added only when the lookup finds nothing, so equal label texts share one id, also
            // across files.
            if (id == -1) id = options.labelDictionary.add(label);
            sequence[static_cast<std::size_t>(token)].label = id;
        }
        // Must happen before the next reader.next, which ends the life of the views in `sentence`.
        expander.expand(sentence, options.predicateDictionary, sequence);
        data.push_back(std::move(sequence));
        consolePrintf(".");
        // The size is taken from `data` because `sequence` has been moved from.
        reading.sequence(data.back().size(), reader.bytesRead());
    }
    // Counts the whole dictionary, including labels from earlier reads. It is not reached when a
    // ragged line throws, though sequences appended before that line stay in `data`.
    options.labelCount = options.labelDictionary.count();
}

}  // namespace

void readColumnFile(const std::string& path, const FeatureTemplate& featureTemplate, DataSet& data,
                    Options& options, std::string* keptLines) {
    readColumns(LineSource::file(path), featureTemplate, data, options, keptLines);
}

void readColumns(const LineSource& source, const FeatureTemplate& featureTemplate, DataSet& data, Options& options,
                 std::string* keptLines) {
    readSentences(source, featureTemplate, true, data, options, keptLines);
}

void readUnlabelledColumns(const LineSource& source, const FeatureTemplate& featureTemplate, DataSet& data,
                           Options& options) {
    readSentences(source, featureTemplate, false, data, options, nullptr);
}

void readExamples(const std::string& path, DataSet& data, Options& options, std::string* keptLines) {
    readExamples(LineSource::file(path), data, options, keptLines);
}

void readExamples(const LineSource& source, DataSet& data, Options& options, std::string* keptLines) {
    // The template decides the format: with one, the source is read as columns, otherwise as a
    // data file.
    if (options.featureTemplate) {
        readColumns(source, *options.featureTemplate, data, options, keptLines);
    } else {
        readData(source, data, options, keptLines);
    }
}

}  // namespace mirel
