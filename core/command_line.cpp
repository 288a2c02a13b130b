#include "core/command_line.h"

#include "core/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/program_exit.h"
#include "core/progress.h"

namespace mirel {

namespace {

// The option whose value a rule is reading, named in the warning of a value
// that is not a number.
std::string optionBeingRead;

void applyRule(const std::function<void(const std::string&)>& apply, const std::string& option,
               const std::string& value) {
    optionBeingRead = option;
    apply(value);
    optionBeingRead.clear();
}

// A value read as a number although it is not wholly one: said on standard
// error, the value is taken as it reads.
void warnNotNumber(const std::string& text, const std::string& readsAs) {
    // Quiet drops only the message; the converted value is used all the same.
    if (progress::quiet()) return;
    std::fprintf(stderr, "Warning: the value \"%s\"%s%s is not a number; it reads as %s.\n", text.c_str(),
                 optionBeingRead.empty() ? "" : " of option ", optionBeingRead.c_str(), readsAs.c_str());
}

// Being noreturn lets applyLongOption end on a call to it without returning an index.
[[noreturn]] void failOption(const char* what, const std::string& argument,
                             const std::function<void()>& printUsage) {
    consolePrintf("\n%s %s!\n\n", what, argument.c_str());
    printUsage();
    throw ProgramExit(1);
}

// Applies the long option at argv[index]; returns the index after it.
int applyLongOption(int argc, const char* const* argv, int index, const OptionTable& table,
                    const std::function<void()>& printUsage) {
    const std::string argument = argv[index];
    const std::size_t equals = argument.find('=');
    // For "--rate=0.5" `equals` is 6, so the name is the 4 characters from index 2, "rate", and
    // the value starts at index 7.
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    // Answered before the table is searched, so a rule named "help" is reached only when written
    // with "=".
    if (name == "help" && equals == std::string::npos) {
        printUsage();
        printLongOptions(table);
        throw ProgramExit(0);
    }
    if (name == "version" && equals == std::string::npos) {
        consolePrintf("%s 1.0\n", table.program);
        throw ProgramExit(0);
    }
    for (const LongOptionRule& rule : table.longs) {
        if (rule.name != name) continue;
        if (rule.valueName.empty()) {
            if (equals != std::string::npos) failOption("Option takes no value:", argument, printUsage);
            applyRule(rule.apply, "--" + name, "");
            return index + 1;
        }
        // "--name=" with nothing after it applies an empty value and does not take the next
        // argument.
        if (equals != std::string::npos) {
            applyRule(rule.apply, "--" + name, argument.substr(equals + 1));
            return index + 1;
        }
        if (index + 1 >= argc) failOption("Missing value for option", argument, printUsage);
        applyRule(rule.apply, "--" + name, argv[index + 1]);
        return index + 2;
    }
    failOption("Unrecognized option", argument, printUsage);
}

}  // namespace

void answerVersion(int argc, const char* const* argv, const char* program) {
    if (argc < 2 || std::string(argv[1]) != "--version") return;
    consolePrintf("%s 1.0\n", program);
    throw ProgramExit(0);
}

void printLongOptions(const OptionTable& table) {
    consolePrintf("Long options:\n");
    auto line = [](const std::string& left, const std::string& help) {
        consolePrintf("         %-24s -> %s\n", left.c_str(), help.c_str());
    };
    for (const LongOptionRule& rule : table.longs) {
        line("--" + rule.name + (rule.valueName.empty() ? "" : " " + rule.valueName), rule.help);
    }
    line("--help", "this help, followed by the long options");
    line("--version", "the program's version");
    if (!table.notes.empty()) consolePrintf("\n%s", table.notes.c_str());
}

int scanOptions(int argc, const char* const* argv, const OptionTable& table,
                const std::function<void()>& printUsage) {
    const std::vector<OptionRule>& rules = table.letters;
    int index = 1;
    while (index < argc) {
        const std::string argument = argv[index];
        // An empty argument counts as positional and ends the options too.
        if (argument.empty() || argument[0] != '-') break;
        if (argument == "--") return index + 1;
        if (argument.size() > 2 && argument[1] == '-') {
            index = applyLongOption(argc, argv, index, table, printUsage);
            continue;
        }
        // A lone "-" gives '\0', which the loop below refuses to match, so it is reported as
        // unrecognized.
        const char letter = argument.size() > 1 ? argument[1] : '\0';
        if (letter == '?') {
            printUsage();
            throw ProgramExit(0);
        }
        const OptionRule* rule = nullptr;
        // The loop runs to the end, so of two rules with the same letter the last one wins; among
        // long options the first does.
        for (const OptionRule& candidate : rules) {
            if (letter != '\0' && candidate.letter == letter) rule = &candidate;
        }
        if (!rule) failOption("Unrecognized option", argument, printUsage);
        if (index + 1 >= argc) failOption("Missing value for option", argument, printUsage);
        applyRule(rule->apply, argument.substr(0, 2), argv[index + 1]);
        index += 2;
    }
    return index;
}

void warnIgnoredArguments(int argc, const char* const* argv, int first) {
    if (first >= argc || progress::quiet()) return;
    std::string ignored;
    for (int i = first; i < argc; ++i) ignored += std::string(" ") + argv[i];
    std::fprintf(stderr, "Warning: arguments after the file names are ignored:%s\n", ignored.c_str());
}

void failMissingFile(const char* message, const std::function<void()>& printUsage) {
    consolePrintf("%s", message);
    consolePrintf("\n(more)\n");
    // Flushed so that the prompt is visible before getchar waits for input.
    consoleFlush();
    std::getchar();
    printUsage();
    throw ProgramExit(1);
}

// strtoll stops at its own limits and the clamp narrows the result to 32 bits: "3000000000" gives
// 2147483647, with no warning since the text is wholly a number.
std::int32_t toInt(const std::string& text) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    value = std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
    // The first test catches text with no number at all ("abc" reads as 0), the second anything
    // left after it ("12x" reads as 12).
    if (end == text.c_str() || *end != '\0') warnNotNumber(text, std::to_string(value));
    return static_cast<std::int32_t>(value);
}

double toDouble(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') {
        char readsAs[64];
        // %g shortens only the text of the warning: "1.23456789x" is reported as 1.23457 but
        // returned in full.
        std::snprintf(readsAs, sizeof readsAs, "%g", value);
        warnNotNumber(text, readsAs);
    }
    return value;
}

// "yes" reads as 0 and so means false, with a warning; "-1" means true.
bool toBool(const std::string& text) { return toInt(text) != 0; }

std::int32_t toPositiveCount(const std::string& text, const std::string& requirement) {
    // Nine digits reach at most 999999999, which fits 32 bits, so toInt neither clamps nor warns
    // here. Signs and spaces are refused, and "0" fails the test below.
    const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    const std::int32_t value = digits ? toInt(text) : 0;
    if (value < 1) throw ProgramExit(1, "\n" + requirement + ", not '" + text + "'.\n");
    return value;
}

TaggingScheme toScheme(const std::string& text) {
    if (const std::optional<TaggingScheme> scheme = schemeFromName(text)) return *scheme;
    throw ProgramExit(1, "\nUnknown tagging scheme '" + text + "' for --scheme; the schemes are " +
                             schemeNames() + ".\n");
}

}  // namespace mirel
