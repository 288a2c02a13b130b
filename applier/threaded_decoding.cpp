#include "applier/threaded_decoding.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "core/interrupt.h"

namespace mirel::applier {

namespace {

// Where each of `blocks` runs of sequences begins, with about as many tokens
// in each; the last entry is data.size().
std::vector<std::size_t> blockStarts(const DataSet& data, std::size_t blocks) {
    std::size_t tokens = 0;
    for (const Sequence& sequence : data) tokens += sequence.size();
    std::vector<std::size_t> starts{0};
    std::size_t seen = 0;
    for (std::size_t s = 0; s < data.size() && starts.size() < blocks; ++s) {
        seen += data[s].size();
        if (seen * blocks >= tokens * starts.size()) starts.push_back(s + 1);
    }
    starts.push_back(data.size());
    return starts;
}

}  // namespace

void decodeOnThreads(CrfModel& model, DataSet& data, std::int32_t threads) {
    // More threads than cores or sequences would only wait.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t blocks = std::min({static_cast<std::size_t>(std::max(threads, 1)), cores, data.size()});
    if (blocks <= 1) {
        model.decodeTestData();
        return;
    }
    ViterbiDecoder& decoder = model.preparedDecoder();
    const std::vector<std::size_t> starts = blockStarts(data, blocks);
    const std::size_t runs = starts.size() - 1;
    // The copies are made before any decoding writes the decoder's rows.
    std::vector<ViterbiDecoder> copies(runs - 1, decoder);
    std::vector<std::exception_ptr> failures(runs);
    const auto decodeRun = [&](std::size_t run, ViterbiDecoder& decoder) {
        try {
            for (std::size_t s = starts[run]; s < starts[run + 1]; ++s) decoder.decodeSequence(data[s]);
        } catch (...) {
            failures[run] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        {
            // The signals stay the main thread's: the workers start with them blocked.
            const InterruptsBlocked blocked;
            for (std::size_t run = 1; run < runs; ++run) {
                workers.emplace_back([&, run] { decodeRun(run, copies[run - 1]); });
            }
        }
        decodeRun(0, decoder);
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace mirel::applier
