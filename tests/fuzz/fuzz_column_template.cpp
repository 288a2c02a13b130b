// Fuzzes the template parser and the column reader together: the input is
// a template, a NUL byte, then a column file. Any bytes must parse or be
// refused with a message, and every token read must carry one predicate
// per template and a label id the dictionary knows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/column_data_reader.h"
#include "core/feature_template.h"
#include "core/program_exit.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    std::vector<std::string> texts;
    for (std::size_t start = 0; start <= split;) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos || end > split) end = split;
        texts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<mirel::NumberedLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back({texts[i], static_cast<std::int64_t>(i + 1)});
    const std::string rest(input.substr(split + 1));
    const std::string path =
        mirel::fuzz::writeInputFile(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    try {
        const mirel::FeatureTemplate featureTemplate = mirel::parseTemplate(lines, "Template file", "t");
        mirel::DataSet sequences;
        mirel::Options options;
        std::string tokenLines;
        mirel::readColumnFile(path, featureTemplate, sequences, options, &tokenLines);
        for (const auto& sequence : sequences) {
            if (sequence.empty()) std::abort();
            for (const auto& observation : sequence) {
                if (observation.label < 0 || observation.label >= options.labelCount) std::abort();
                if (observation.predicates.size() != featureTemplate.templates.size()) std::abort();
            }
        }
    } catch (const mirel::ProgramExit&) {
    }
    return 0;
}
