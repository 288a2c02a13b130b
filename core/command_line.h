// The option scan both programs share: arguments from index 1; an argument
// not starting with "-" ends the options; otherwise only its second
// character names the option, and an option with a value takes the next
// argument, whatever it looks like.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/tagging_scheme.h"

namespace mirel {

struct OptionRule {
    char letter;
    std::function<void(const std::string& value)> apply;  // every option here takes a value
};

// A long option, "--name value" or "--name=value"; a flag (empty valueName)
// takes no value and is applied with "". `help` is its line in --help.
struct LongOptionRule {
    std::string name;
    std::string valueName;
    std::string help;
    std::function<void(const std::string& value)> apply;
};

// Everything a program's command line accepts besides its file names.
struct OptionTable {
    const char* program;  // the name --help and --version print
    std::vector<OptionRule> letters;
    std::vector<LongOptionRule> longs;
    std::string notes;  // printed after the long options by --help, when not empty
};

// Applies the rules to the options before the first positional argument and
// returns that argument's index (argc when there is none). "--" ends the
// options. "-?" prints the usage and ends the run with status 0; "--help"
// prints the usage and then every long option; "--version" prints the
// program and version; an unknown option, or one given last without its
// value, prints its message and the usage and ends with 1.
int scanOptions(int argc, const char* const* argv, const OptionTable& table,
                const std::function<void()>& printUsage);

// "--version" as the first argument prints the program and version alone
// and ends the run with status 0; called before anything is printed. Given
// later, --version is answered by scanOptions.
void answerVersion(int argc, const char* const* argv, const char* program);

// The long options' section of --help.
void printLongOptions(const OptionTable& table);

// Warns on standard error that the arguments from `first` on, after the
// file names, are ignored; does nothing when there are none.
void warnIgnoredArguments(int argc, const char* const* argv, int first);

// The missing-file path: the message, "(more)", one character read from
// standard input, the usage; the run ends with status 1.
[[noreturn]] void failMissingFile(const char* message, const std::function<void()>& printUsage);

// Value conversions: integers as atoi reads them (clamped to 32 bits instead
// of overflowing), doubles as atof, bools as the integer compared with 0. A
// value that is not wholly a number gives a warning on standard error.
std::int32_t toInt(const std::string& text);
double toDouble(const std::string& text);
bool toBool(const std::string& text);
// A count of at least 1 in at most 9 decimal digits; anything else ends the
// run with status 1 and the message "<requirement>, not '<text>'." on a line
// of its own.
std::int32_t toPositiveCount(const std::string& text, const std::string& requirement);
// The value of --scheme (a name schemeFromName knows); another ends the run
// with status 1 and a message listing the names.
TaggingScheme toScheme(const std::string& text);

}  // namespace mirel
