#include "core/program_main.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "core/interrupt.h"
#include "core/program_exit.h"

namespace mirel {

int guardedMain(int (*run)(int argc, const char* const* argv), int argc, char** argv) {
    installInterruptHandlers();
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const ProgramExit& exit) {
        if (*exit.what()) std::printf("%s", exit.what());
        status = exit.exitStatus();
    } catch (const std::bad_alloc&) {
        std::printf("\nOut of memory: the run needs more memory than this machine gives it.\n");
        status = 1;
    } catch (const std::length_error&) {
        std::printf("\nOut of memory: the run asks for a table larger than memory can hold.\n");
        status = 1;
    } catch (const std::exception& error) {
        // A fault of the program itself, not of its input: said as such
        // rather than ending the process without a word.
        std::printf("\nInternal error: %s\n", error.what());
        status = 1;
    } catch (...) {
        std::printf("\nInternal error: an exception of unknown type.\n");
        status = 1;
    }
    std::fflush(stdout);
    return status;
}

void printElapsed(const char* text, std::int64_t seconds) {
    std::printf("%s%" PRId64 "seconds", text, seconds);
}

}  // namespace mirel
