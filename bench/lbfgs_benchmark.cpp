// Cost of one L-BFGS iteration (two-loop recursion over M pairs plus the
// line-search bookkeeping) at the sizes of a large training run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "optimizer/lbfgs.h"

namespace {

using mirel::optimizer::Lbfgs;
namespace lbfgs_flag = mirel::optimizer::lbfgs_flag;

// f = 1/2 Σ c_i x_i² with curvatures spread over four decades: L-BFGS needs
// many iterations, and almost every line search accepts its first trial.
struct IllConditionedQuadratic {
    std::vector<double> curvature;

    explicit IllConditionedQuadratic(int n) : curvature(n) {
        for (int i = 0; i < n; ++i) curvature[i] = std::pow(10.0, 4.0 * i / n);
    }
    double operator()(const std::vector<double>& x, std::vector<double>& g) const {
        double f = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            g[i] = curvature[i] * x[i];
            f += 0.5 * g[i] * x[i];
        }
        return f;
    }
};

void BM_LbfgsIteration(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const int printControl[2] = {-1, 0};
    const IllConditionedQuadratic objective(n);
    std::vector<double> x(n), g(n), diagonal(n), work(mirel::optimizer::workSize(n, m));
    Lbfgs optimizer;
    double f = 0.0;
    int IFLAG = 0;

    for (int i = 0; i < n; ++i) x[i] = 1.0 + 0.001 * (i % 97);
    f = objective(x, g);
    auto callOnce = [&] {
        optimizer.LBFGS(n, m, x.data(), f, g.data(), 0, diagonal.data(), printControl, 0.0,
                        1e-16, work.data(), IFLAG);
    };
    // Fill the ring first, so that every timed iteration uses all M pairs.
    while (optimizer.iteration() <= m + 1 && IFLAG >= 0) {
        callOnce();
        if (IFLAG == lbfgs_flag::evaluate) f = objective(x, g);
    }

    std::int64_t iterations = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        // Calls (each after an untimed evaluation) until a line search has
        // finished and the next direction is built.
        const int before = optimizer.iteration();
        while (optimizer.iteration() == before) {
            callOnce();
            ++calls;
            if (IFLAG != lbfgs_flag::evaluate) {
                state.SkipWithError("the minimisation ended");
                return;
            }
            state.PauseTiming();
            f = objective(x, g);
            state.ResumeTiming();
        }
        ++iterations;
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["calls_per_iteration"] =
        iterations > 0 ? static_cast<double>(calls) / static_cast<double>(iterations) : 0.0;
    state.SetItemsProcessed(iterations);
}

BENCHMARK(BM_LbfgsIteration)->Args({500000, 7})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
