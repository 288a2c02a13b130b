// Fuzzes the data file reader: any bytes must read without a crash, or be
// refused with status 1, and every observation must carry a label id the
// dictionary knows.
#include <cstdint>
#include <cstdlib>

#include "core/data_reader.h"
#include "core/program_exit.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path = mirel::fuzz::writeInputFile(data, size);
    mirel::DataSet sequences;
    mirel::Options options;
    try {
        mirel::readDataFile(path, sequences, options);
    } catch (const mirel::ProgramExit& exit) {
        // A refused file (a model file, tab-separated fields) ends the run with status 1.
        if (exit.exitStatus() != 1) std::abort();
        return 0;
    }
    if (options.labelCount != options.labelDictionary.count()) std::abort();
    for (const auto& sequence : sequences) {
        if (sequence.empty()) std::abort();
        for (const auto& observation : sequence) {
            if (observation.label < 0 || observation.label >= options.labelCount) std::abort();
        }
    }
    return 0;
}
