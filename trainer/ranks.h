// The processes of one training: the ranks of an mpirun across machines, or
// this process alone. The training loop calls this interface only; it has a
// build with MPI (ranks_mpi.cpp) and one without (ranks_local.cpp).
//
// Across ranks: every rank reads the whole training file and builds the same
// dictionary and features from it (a first step: counts per rank merged in
// rank order would let each rank read its part only), then keeps the
// sequences of its own shares of the split into ranks x workers shares, so
// the caches and sums of a rank shrink with the number of ranks. Every rank
// runs the same L-BFGS on the same numbers: the gradient summed along the
// chain of ranks is broadcast, and no weights are sent. Only rank 0 prints
// and writes files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/sequence.h"
#include "trainer/worker_pool.h"

namespace mirel::trainer::ranks {

// The number of the rank and how many ranks the run has (0 and 1 alone).
int rank();
int count();
inline bool leads() { return rank() == 0; }

// Fits the parsed options to this rank: across ranks, refuses the options
// not available there (ProgramExit) and, on ranks but 0, drops the reports'
// files and the progress lines. Alone it changes nothing.
void takeOptions(Options& options);

// The sequences [first, end) rank `rank` of `ranks` keeps and its shares
// (relative to `first`), out of the split that `workers` x `ranks` workers
// make on one machine: rank r takes shares rW ... rW+W-1 of it. As on one
// machine, more workers than sequences make one share, which rank 0 takes.
struct Part {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<SequenceShare> shares;  // empty: the rank holds no share
};
Part partOf(std::size_t sequenceCount, std::int32_t workers, int rank, int ranks);

// The training set as every rank read it, before each kept its part.
struct TrainingSize {
    std::size_t sequences = 0;
    std::size_t tokens = 0;
};

// Across ranks, keeps in `data` the sequences of this rank's part, sets
// `shares` to its shares and returns the size of the whole set; alone,
// changes nothing and leaves `shares` empty (the pool splits as it does).
TrainingSize keepOwnSequences(DataSet& data, std::int32_t workers, std::vector<SequenceShare>& shares);
// False on a rank keepOwnSequences left without a share (more workers than
// sequences); its evaluations add nothing.
bool holdsShares();

// Runs the trainer's main routine `run` as this rank's part of the run and
// returns the exit status. Alone it is guardedMain. Across ranks a failure
// before the training starts (see ready) is reported by the lowest failing
// rank only, and every rank exits with status 1; a failure in an evaluation
// by the rank it happened on; a failure after it, which all ranks meet
// alike, by rank 0.
int runMain(int (*run)(int argc, const char* const* argv), int argc, char** argv);

// Called by every rank just before the first evaluation: it returns once
// every rank got there, and throws a silent ProgramExit(1) when one failed
// before (that rank reports it).
void ready();

// The end of an evaluation, after the caller started `pool` and wrote the
// penalty's terms into `gradient` (`entries` values) and `logli`: adds the
// sums of every share of the run in creation order, rank after rank, so
// that every rank holds the bits one machine with all the workers would.
// `failure` is what went wrong when the pool was started (then it is not
// finished); a failure on any rank ends the evaluation on every rank.
void sumAcrossRanks(WorkerPool& pool, std::exception_ptr failure, double* gradient, std::size_t entries,
                    double& logli);

// The interrupt the training ends on after a cycle: the signal of any rank
// (every rank must stop after the same cycle); 0 when none had one.
int agreedInterrupt(int signal);

}  // namespace mirel::trainer::ranks
