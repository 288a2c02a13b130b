// Fuzzes the trainer's command line: the input is split at NUL bytes into
// arguments. Parsing either fills the options or ends the run cleanly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/program_exit.h"
#include "trainer/trainer_arguments.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = mirel::fuzz::splitArguments("Mirel_fit", data, size);
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    mirel::Options options;
    try {
        mirel::trainer::parseArguments(static_cast<int>(argv.size()), argv.data(), options);
        if (options.trainFile.empty() || options.threadCount < 1) std::abort();
        // An accepted C1 is a number the minimiser can take.
        if (options.l1Given && !(options.l1Weight >= 0.0 && std::isfinite(options.l1Weight))) std::abort();
    } catch (const mirel::ProgramExit& exit) {
        if (exit.exitStatus() != 0 && exit.exitStatus() != 1) std::abort();
    }
    return 0;
}
