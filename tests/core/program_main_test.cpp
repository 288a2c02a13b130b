// guardedMain turns whatever ends a run into one message on standard output
// and an exit status: no exception may end the process unannounced.
#include "core/program_main.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

using RunFunction = int (*)(int, const char* const*);

TEST(GuardedMain, EveryExceptionBecomesOneMessageAndAStatus) {
    // The run member is a plain function pointer, so the lambdas in the table can not capture
    // anything.
    struct Case {
        const char* name;
        RunFunction run;
        int status;
        // The whole output, leading newline included; empty means that nothing may be printed.
        std::string printed;
    };
    // std::length_error and std::out_of_range both derive from std::logic_error, but only the
    // first has a message of its own. A handler for it must therefore be tried before the one for
    // std::logic_error, which also serves out_of_range.
    const std::vector<Case> cases = {
        {"normal end", [](int, const char* const*) { return 0; }, 0, ""},
        {"status of the run", [](int, const char* const*) { return 3; }, 3, ""},
        {"exit with nothing to say", [](int, const char* const*) -> int { throw ProgramExit(0); }, 0, ""},
        {"file problem",
         [](int, const char* const*) -> int { throw ProgramExit("Can not open data file d\n", "d"); }, 1,
         "Can not open data file d\n"},
        {"out of memory", [](int, const char* const*) -> int { throw std::bad_alloc(); }, 1,
         "\nOut of memory: the run needs more memory than this machine gives it.\n"},
        {"table too large", [](int, const char* const*) -> int { throw std::length_error("vector"); }, 1,
         "\nOut of memory: the run asks for a table larger than memory can hold.\n"},
        {"logic error", [](int, const char* const*) -> int { throw std::logic_error("broken contract"); }, 1,
         "\nInternal error: broken contract\n"},
        {"out of range", [](int, const char* const*) -> int { throw std::out_of_range("index 7"); }, 1,
         "\nInternal error: index 7\n"},
        {"not a std::exception", [](int, const char* const*) -> int { throw 42; }, 1,
         "\nInternal error: an exception of unknown type.\n"},
    };
    for (const Case& c : cases) {
        // Shaped like the argv of a real main: a writable string and a closing null pointer.
        char program[] = "program";
        char* argv[] = {program, nullptr};
        // No case expects -1, so a status that was never assigned fails the check.
        int status = -1;
        // The checks wait until the capture is over, so that a failure report is not caught in the
        // captured text.
        const std::string printed = captureStdout([&] { status = guardedMain(c.run, 1, argv); });
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
    }
}

}  // namespace
}  // namespace mirel::testing
