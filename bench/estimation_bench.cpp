// The whole estimation run (both fits, report lines collected in memory) on
// the example data of 5, 10 and 24 categories, with the baseline engine and
// the fast one in the same program run, so their ratio compares like with
// like. Wall-clock time, since the fast engine works on two threads. The
// counters give the objective evaluations of each fit, which both engines
// must share.
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "formats/results_report.h"

namespace {

using namespace marquelin;

void BM_Estimation(benchmark::State& state, Engine engine) {
  const int categories = static_cast<int>(state.range(0));
  LoadExample(categories);
  const TAnalysisState data = Analysis;
  EstimationOptions options;
  options.engine = engine;
  EstimationStats stats;
  for (auto _ : state) {
    Analysis = data;
    DiscardingReportWriter writer;
    RunEstimation(writer, nullptr, options, &stats);
  }
  state.counters["evals_NE"] = static_cast<double>(stats.ne.evaluations);
  state.counters["evals_Eq"] = static_cast<double>(stats.eq.evaluations);
  state.counters["stages"] = static_cast<double>(stats.ne.stages + stats.eq.stages);
}

void Categories(benchmark::internal::Benchmark* b) {
  b->Arg(5)->Arg(10)->Arg(24)->ArgName("N")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Estimation, Baseline, Engine::Baseline)->Apply(Categories);
BENCHMARK_CAPTURE(BM_Estimation, Fast, Engine::Fast)->Apply(Categories);

}  // namespace

MARQUELIN_BENCHMARK_MAIN()
