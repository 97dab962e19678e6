// Cost of one evaluation of each objective at N = 5, 10 and 24 on the example
// data, near the fitted point (where the minimizer spends its evaluations),
// for the plain objectives and the fast engine's. The points cycle through
// more values than the fast objectives remember, so every evaluation is of a
// new point.
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "formats/results_report.h"
#include "model/fast_likelihood.h"
#include "model/likelihood.h"

namespace {

using namespace marquelin;

constexpr int kPoints = 16;  // twice what the fast objectives remember

// Points near the fitted one of the model, from a run on the example data.
std::vector<TParamVector> PointsNearFit(int categories, FitModel model) {
  LoadExample(categories);
  DiscardingReportWriter writer;
  EstimationOptions options;
  options.engine = Engine::Baseline;
  RunEstimation(writer, nullptr, options);
  const int N = Analysis.CategoryCount;
  TParamVector fitted;
  if (model == FitModel::UnequalVariance) {
    fitted[1] = Analysis.DPrimeNE;
    fitted[2] = std::sqrt(Analysis.RNE - 0.01L);
    fitted[3] = Analysis.CritNE[1];
    for (int j = 2; j <= N - 1; ++j) fitted[j + 2] = std::sqrt(Analysis.CritNE[j] - Analysis.CritNE[j - 1]);
  } else {
    fitted = Analysis.FitParams;  // the equal-variance point
  }
  std::vector<TParamVector> points(kPoints, fitted);
  for (int k = 0; k < kPoints; ++k) points[k][1] = fitted[1] + k * 1e-6L;
  return points;
}

void BM_Objective(benchmark::State& state, FitModel model, bool fast) {
  const int categories = static_cast<int>(state.range(0));
  const std::vector<TParamVector> points = PointsNearFit(categories, model);
  const int n = model == FitModel::UnequalVariance ? categories + 1 : categories;
  TObjectiveFunc objective = model == FitModel::UnequalVariance ? (fast ? FastNegLogLikNE : NegLogLikNE)
                                                                 : (fast ? FastNegLogLikEq : NegLogLikEq);
  FitContext context(model, Analysis);
  FitContextScope scope(context);
  int k = 0;
  for (auto _ : state) {
    Extended value = objective(points[k], n);
    benchmark::DoNotOptimize(value);
    k = (k + 1) % kPoints;
  }
  CheckFpFaults();
}

void Categories(benchmark::internal::Benchmark* b) { b->Arg(5)->Arg(10)->Arg(24)->ArgName("N"); }

BENCHMARK_CAPTURE(BM_Objective, NegLogLikNE, FitModel::UnequalVariance, false)->Apply(Categories);
BENCHMARK_CAPTURE(BM_Objective, FastNegLogLikNE, FitModel::UnequalVariance, true)->Apply(Categories);
BENCHMARK_CAPTURE(BM_Objective, NegLogLikEq, FitModel::EqualVariance, false)->Apply(Categories);
BENCHMARK_CAPTURE(BM_Objective, FastNegLogLikEq, FitModel::EqualVariance, true)->Apply(Categories);

}  // namespace

MARQUELIN_BENCHMARK_MAIN()
