// Small helpers for the trainer tests: data sets from data file text, read
// by the real reader, and a generator wired to them as the pipeline does.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/options.h"
#include "tests/support/predicate_texts.h"
#include "tests/support/test_support.h"

namespace mirel::testing {

// Reads `text` (data file format) into a data set, with labels entering
// `options`' label dictionary.
inline DataSet readData(const std::string& text, Options& options) {
    ScratchDir directory;
    DataSet data;
    readDataFile(directory.write("data.txt", text), data, options);
    std::fflush(stdout);
    return data;
}

inline void wire(CrfModel& model, Options& options, DataSet& trainData, DataSet* testData = nullptr) {
    model.options = &options;
    model.generator.options = &options;
    model.generator.trainData = &trainData;
    model.generator.testData = testData;
    model.generator.dictionary = &model.contexts;
}

// The entry of predicate `text`; throws std::out_of_range when it has none.
inline const ContextEntry& contextOf(const CrfModel& model, const Options& options, std::string_view text) {
    const ContextEntry* entry = model.contexts.find(options.predicateDictionary.find(text));
    if (!entry) throw std::out_of_range("no dictionary entry for " + std::string(text));
    return *entry;
}

// The stat of `label` in `entry`, an entry of the model's dictionary; throws
// std::out_of_range when it has none.
inline const LabelStat& statOf(const CrfModel& model, const ContextEntry& entry, std::int32_t label) {
    const LabelStat* stat = model.contexts.findLabel(entry, label);
    if (!stat) throw std::out_of_range("no stat for label " + std::to_string(label));
    return *stat;
}

// Keys of the features from `first` on, in id order.
inline std::vector<std::string> keysFrom(const FeatureGenerator& generator, std::size_t first) {
    std::vector<std::string> keys;
    for (std::size_t i = first; i < generator.features.size(); ++i) keys.push_back(generator.features[i].key.str());
    return keys;
}

}  // namespace mirel::testing
