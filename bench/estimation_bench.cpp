// The whole estimation run (both fits, report lines collected in memory) on
// the example data of 5, 10 and 24 categories, with the baseline engine and
// the fast one in the same program run, so their ratio compares like with
// like. Wall-clock time, since the fast engine works on two threads. The
// counters give the objective evaluations of each fit, which both engines
// must share. Beside it: the Newton engine's whole fit of each model from a
// start read off the data (as the batch uses it), and the whole inference
// after a run (polish, information, profile intervals).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "formats/results_report.h"
#include "model/inference.h"
#include "model/newton_fit.h"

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

// From d' = 1, R = 1 and criteria spread over -1..1: a plain start, not the answer.
void BM_NewtonFit(benchmark::State& state, RatingModel model) {
  const int categories = static_cast<int>(state.range(0));
  LoadExample(categories);
  const RatingCounts counts = CountsOf(Analysis);
  std::vector<Extended> start = {1};
  if (model == RatingModel::UnequalVariance) start.push_back(0);
  for (int j = 1; j <= categories - 1; ++j) start.push_back(-1 + 2.0L * j / categories);
  NewtonSummary summary;
  for (auto _ : state) {
    summary = NewtonFit(model, counts, start);
    benchmark::DoNotOptimize(summary.nll);
  }
  state.counters["evals"] = summary.evaluations;
  state.counters["converged"] = summary.converged;
}

void BM_Inference(benchmark::State& state) {
  LoadExample(static_cast<int>(state.range(0)));
  DiscardingReportWriter writer;
  RunEstimation(writer, nullptr);
  for (auto _ : state) {
    Inference inference = ComputeInference(Analysis);
    benchmark::DoNotOptimize(inference.totalTrials);
  }
}

void NewtonCategories(benchmark::internal::Benchmark* b) {
  b->Arg(5)->Arg(10)->Arg(24)->ArgName("N")->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_NewtonFit, UnequalVariance, RatingModel::UnequalVariance)->Apply(NewtonCategories);
BENCHMARK_CAPTURE(BM_NewtonFit, EqualVariance, RatingModel::EqualVariance)->Apply(NewtonCategories);
BENCHMARK(BM_Inference)->Apply(Categories);
BENCHMARK_CAPTURE(BM_Estimation, Baseline, Engine::Baseline)->Apply(Categories);
BENCHMARK_CAPTURE(BM_Estimation, Fast, Engine::Fast)->Apply(Categories);

}  // namespace

MARQUELIN_BENCHMARK_MAIN()
