// The build without MPI: one process, which is rank 0 of 1.
#include "core/program_main.h"
#include "trainer/ranks.h"

namespace mirel::trainer::ranks {

int rank() { return 0; }
int count() { return 1; }

int runMain(int (*run)(int argc, const char* const* argv), int argc, char** argv) {
    return guardedMain(run, argc, argv);
}

void ready() {}

void sumAcrossRanks(WorkerPool& pool, std::exception_ptr failure, double* gradient, std::size_t, double& logli) {
    if (failure) std::rethrow_exception(failure);
    pool.finish(gradient, logli);
}

int agreedInterrupt(int signal) { return signal; }

}  // namespace mirel::trainer::ranks
