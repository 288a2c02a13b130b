#include "core/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/program_exit.h"

namespace mirel {

int scanOptions(int argc, const char* const* argv, const std::vector<OptionRule>& rules,
                const std::function<void()>& printUsage) {
    int index = 1;
    while (index < argc) {
        const std::string argument = argv[index];
        if (argument.empty() || argument[0] != '-') break;
        const char letter = argument.size() > 1 ? argument[1] : '\0';
        if (letter == '?') {
            printUsage();
            throw ProgramExit(0);
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules) {
            if (letter != '\0' && candidate.letter == letter) rule = &candidate;
        }
        if (!rule) {
            std::printf("\nUnrecognized option %s!\n\n", argument.c_str());
            printUsage();
            throw ProgramExit(1);
        }
        if (index + 1 >= argc) {
            std::printf("\nMissing value for option %s!\n\n", argument.c_str());
            printUsage();
            throw ProgramExit(1);
        }
        rule->apply(argv[index + 1]);
        index += 2;
    }
    return index;
}

void failMissingFile(const char* message, const std::function<void()>& printUsage) {
    std::printf("%s", message);
    std::printf("\n(more)\n");
    std::fflush(stdout);
    std::getchar();
    printUsage();
    throw ProgramExit(1);
}

std::int32_t toInt(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

double toDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool toBool(const std::string& text) { return toInt(text) != 0; }

}  // namespace mirel
