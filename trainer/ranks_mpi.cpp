// The build with MPI. MPI is started only when mpirun started the process,
// so a run without it prints and does exactly what the build without MPI
// does. Only the main thread calls MPI.
//
// Failures: one that happens before the training's first evaluation is
// agreed on in one collective call (ready(), or runMain for the ranks that
// failed): the lowest failing rank prints its message and every rank exits
// with status 1. Later, a failure in an evaluation travels along the chain
// with the sums, so every rank learns which rank failed first; that rank
// prints its message and aborts the job. A failure after that the program
// describes (ProgramExit) meets every rank alike, since all run the same
// numbers: rank 0 prints it and aborts the job while the others wait. Out of
// memory and faults may be a rank's own: it prints and aborts. A rank that
// dies makes mpirun end the job.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/console.h"
#include "core/interrupt.h"
#include "core/program_exit.h"
#include "core/program_main.h"
#include "trainer/ranks.h"
#include "trainer/thread.h"

namespace mirel::trainer::ranks {

namespace {

int thisRank = 0;
int rankCount = 1;
// Standard output as the process got it, on a rank whose standard output
// and error go to /dev/null: where its failure message goes.
int reportDescriptor = -1;
bool reachedReady = false;
bool stoppedAtReady = false;
// After an evaluation failed: whether this rank reports it or waits for the
// rank that does to end the job.
enum class Role { none, report, wait };
Role failureRole = Role::none;

// Messages of the chain: the gradient's chunks and the running
// log-likelihood with the lowest failing rank so far.
constexpr int kChunkTag = 1;
constexpr int kTrailerTag = 2;
// Entries per message: 64 KB. A rank passes each chunk on once it has added
// its shares to it, so the ranks' additions and transfers overlap; the
// chain takes about (chunks + ranks - 2) message times. Measured on one
// machine against one message of the whole gradient (slower) and against
// 8 KB and 512 KB (neither better at every rank count).
constexpr std::size_t kChunkEntries = std::size_t{1} << 13;

bool startedByMpirun() {
    return std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK") || std::getenv("PMI_RANK");
}

void silence() {
    std::fflush(nullptr);
    reportDescriptor = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

void report(const std::string& message) {
    if (message.empty()) return;
    if (reportDescriptor < 0) {
        consolePrintf("%s", message.c_str());
        consoleFlush();
        return;
    }
    std::size_t written = 0;
    while (written < message.size()) {
        const ssize_t n = ::write(reportDescriptor, message.data() + written, message.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// The rank that reports the failure aborts the job; this one waits for it,
// and aborts itself should that never come.
[[noreturn]] void waitForAbort() {
    ::sleep(60);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);
}

[[noreturn]] void abortJob(int status) {
    std::fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, status != 0 ? status : 1);
    std::_Exit(1);
}

// The lowest of the ranks' `candidate`s.
int lowest(int candidate) {
    int result = candidate;
    MPI_Allreduce(&candidate, &result, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return result;
}

int entriesOf(std::size_t first, std::size_t end) { return static_cast<int>(end - first); }

}  // namespace

int rank() { return thisRank; }
int count() { return rankCount; }

int runMain(int (*run)(int argc, const char* const* argv), int argc, char** argv) {
    if (!startedByMpirun()) return guardedMain(run, argc, argv);
    int provided = 0;
    {
        // Threads the library starts leave SIGINT and SIGTERM to the main thread.
        const InterruptsBlocked blocked;
        MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &thisRank);
    MPI_Comm_size(MPI_COMM_WORLD, &rankCount);
    if (rankCount == 1) {
        const int status = guardedMain(run, argc, argv);
        MPI_Finalize();
        return status;
    }
    if (thisRank != 0) silence();
    installInterruptHandlers();
    const RunEnd end = runCaught(run, argc, argv);
    if (!reachedReady) {
        // Ended before the training: the others are in ready() or here.
        if (lowest(thisRank) == thisRank) report(end.message);
        MPI_Finalize();
        return end.status;
    }
    if (stoppedAtReady || !end.thrown) {
        MPI_Finalize();
        return end.status;
    }
    if (failureRole == Role::wait) waitForAbort();
    if (failureRole == Role::report || thisRank == 0 || !end.programExit) {
        report(end.message);
        abortJob(end.status);
    }
    waitForAbort();
}

void ready() {
    if (rankCount == 1) return;
    reachedReady = true;
    if (lowest(INT_MAX) != INT_MAX) {
        stoppedAtReady = true;
        throw ProgramExit(1);
    }
}

void sumAcrossRanks(WorkerPool& pool, std::exception_ptr failure, double* gradient, std::size_t entries,
                    double& logli) {
    if (rankCount == 1) {
        if (failure) std::rethrow_exception(failure);
        pool.finish(gradient, logli);
        return;
    }
    if (!failure) {
        try {
            pool.finishSums();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Rank r receives the penalty plus the sums of every share of the ranks
    // before it, adds its own shares' in creation order and passes the
    // running sum on, chunk by chunk: element by element the additions are
    // those of one machine. Every rank then takes the last rank's sums.
    const int previous = thisRank - 1;
    const int next = thisRank + 1 < rankCount ? thisRank + 1 : -1;
    const int last = rankCount - 1;
    const std::size_t chunks = (entries + kChunkEntries - 1) / kChunkEntries;
    const auto chunkEnd = [&](std::size_t c) { return std::min(entries, (c + 1) * kChunkEntries); };
    std::vector<MPI_Request> received(chunks, MPI_REQUEST_NULL);
    std::vector<MPI_Request> sent(chunks, MPI_REQUEST_NULL);
    if (previous >= 0) {
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t first = c * kChunkEntries;
            MPI_Irecv(gradient + first, entriesOf(first, chunkEnd(c)), MPI_DOUBLE, previous, kChunkTag,
                      MPI_COMM_WORLD, &received[c]);
        }
    }
    const bool adds = !failure && holdsShares();
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t first = c * kChunkEntries;
        if (previous >= 0) MPI_Wait(&received[c], MPI_STATUS_IGNORE);
        if (adds) addSharesInOrder(pool.sums(), gradient, first, chunkEnd(c));
        if (next >= 0) {
            MPI_Isend(gradient + first, entriesOf(first, chunkEnd(c)), MPI_DOUBLE, next, kChunkTag,
                      MPI_COMM_WORLD, &sent[c]);
        }
    }
    // The running log-likelihood and the lowest failing rank (as a double).
    double trailer[2] = {logli, static_cast<double>(INT_MAX)};
    if (previous >= 0) MPI_Recv(trailer, 2, MPI_DOUBLE, previous, kTrailerTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    if (adds) pool.addLoglis(trailer[0]);
    if (failure) trailer[1] = std::min(trailer[1], static_cast<double>(thisRank));
    if (next >= 0) MPI_Send(trailer, 2, MPI_DOUBLE, next, kTrailerTag, MPI_COMM_WORLD);
    MPI_Waitall(static_cast<int>(chunks), sent.data(), MPI_STATUSES_IGNORE);

    MPI_Bcast(trailer, 2, MPI_DOUBLE, last, MPI_COMM_WORLD);
    // One call: the library pipelines a large broadcast itself, and each
    // call costs a collective's latency (F is below 2^31: a weight count).
    MPI_Bcast(gradient, entriesOf(0, entries), MPI_DOUBLE, last, MPI_COMM_WORLD);
    logli = trailer[0];
    const int failed = static_cast<int>(trailer[1]);
    if (failed == INT_MAX) return;
    if (failed == thisRank) {
        failureRole = Role::report;
        std::rethrow_exception(failure);
    }
    failureRole = Role::wait;
    throw ProgramExit(1);
}

int agreedInterrupt(int signal) {
    if (rankCount == 1) return signal;
    int agreed = signal;
    MPI_Allreduce(&signal, &agreed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return agreed;
}

}  // namespace mirel::trainer::ranks
