// Fuzzes the allowed-labels reader against a fixed test set of three
// sequences: any bytes must read or be refused without a crash, and a file
// that reads must give each token either every label or labels of the
// model only. The first byte picks a data file ('d') or a column file.
#include <cstdint>
#include <cstdlib>

#include "applier/allowed_labels_reader.h"
#include "core/program_exit.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool columnFile = data[0] != 'd';
    const std::string path = mirel::fuzz::writeInputFile(data + 1, size - 1);
    // Labels A and B are the model's; C only the test file's.
    mirel::LabelDictionary dictionary;
    for (const char* label : {"A", "B", "C"}) dictionary.add(label);
    const mirel::DataSet testData = {mirel::Sequence(2), mirel::Sequence(1), mirel::Sequence(3)};
    mirel::applier::TaggingConstraints constraints;
    try {
        mirel::applier::readAllowedLabels(path, testData, dictionary, 2, 3, columnFile, constraints);
    } catch (const mirel::ProgramExit& exit) {
        if (exit.exitStatus() != 1 || exit.path() != path) std::abort();
        return 0;
    }
    if (constraints.allowed.size() != testData.size() || constraints.allowedLines.size() != testData.size()) {
        std::abort();
    }
    for (std::size_t s = 0; s < testData.size(); ++s) {
        const mirel::AllowedLabels& allowed = constraints.allowed[s];
        if (allowed.length() != static_cast<std::int32_t>(testData[s].size()) || allowed.labels() != 3) std::abort();
        for (std::int32_t j = 0; j < allowed.length(); ++j) {
            const bool all = allowed.allowed(j, 0) && allowed.allowed(j, 1) && allowed.allowed(j, 2);
            if (!all && allowed.allowed(j, 2)) std::abort();
            if (!allowed.allowed(j, 0) && !allowed.allowed(j, 1)) std::abort();
        }
    }
    return 0;
}
