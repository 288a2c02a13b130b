/*
 * Runs a program's main routine behind one set of catch clauses and reduces its outcome to a
 * status and a message. guardedMain installs the interrupt handlers before the run starts, lets
 * runCaught fill a RunEnd, then prints and returns from it. printElapsed is independent of that
 * path.
 */
#include "core/program_main.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "core/console.h"
#include "core/interrupt.h"
#include "core/program_exit.h"

namespace mirel {

RunEnd runCaught(int (*run)(int argc, const char* const* argv), int argc, char** argv) {
    RunEnd end;
    try {
        end.status = run(argc, argv);
        return end;
    } catch (const ProgramExit& exit) {
        // This clause must precede the one for std::exception, which is a base of ProgramExit and
        // would take it first.
        end.programExit = true;
        end.message = exit.what();
        end.status = exit.exitStatus();
    } catch (const std::bad_alloc&) {
        end.message = "\nOut of memory: the run needs more memory than this machine gives it.\n";
    } catch (const std::length_error&) {
        end.message = "\nOut of memory: the run asks for a table larger than memory can hold.\n";
    } catch (const std::exception& error) {
        // A fault of the program itself, not of its input: said as such
        // rather than ending the process without a word.
        end.message = std::string("\nInternal error: ") + error.what() + "\n";
    } catch (...) {
        end.message = "\nInternal error: an exception of unknown type.\n";
    }
    // Reached only from a catch clause, since a normal return leaves inside the try.
    end.thrown = true;
    if (!end.programExit) end.status = 1;
    return end;
}

int guardedMain(int (*run)(int argc, const char* const* argv), int argc, char** argv) {
    installInterruptHandlers();
    const RunEnd end = runCaught(run, argc, argv);
    // Printed through "%s" so that a percent sign in the message stays text.
    if (!end.message.empty()) std::printf("%s", end.message.c_str());
    std::fflush(stdout);
    return end.status;
}

void printElapsed(const char* text, std::int64_t seconds) {
    consolePrintf("%s%" PRId64 "seconds", text, seconds);
}

}  // namespace mirel
