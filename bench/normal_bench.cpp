// Cost of one NormalCDF value across its branches: the series near 0, where
// it needs few terms, and towards 6.8, where it needs many; the asymptotic
// formula beyond; the far tails that round to 0 and 1.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "model/normal.h"

namespace {

using marquelin::Extended;

void BM_NormalCDF(benchmark::State& state, Extended x) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    Extended value = marquelin::NormalCDF(x);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK_CAPTURE(BM_NormalCDF, series_0_3, 0.3L);
BENCHMARK_CAPTURE(BM_NormalCDF, series_minus_1_2, -1.2L);
BENCHMARK_CAPTURE(BM_NormalCDF, series_2_5, 2.5L);
BENCHMARK_CAPTURE(BM_NormalCDF, series_minus_4, -4.0L);
BENCHMARK_CAPTURE(BM_NormalCDF, series_6_8, 6.8L);
BENCHMARK_CAPTURE(BM_NormalCDF, tail_7, 7.0L);
BENCHMARK_CAPTURE(BM_NormalCDF, tail_minus_12, -12.0L);
BENCHMARK_CAPTURE(BM_NormalCDF, tail_40, 40.0L);
BENCHMARK_CAPTURE(BM_NormalCDF, tail_minus_40, -40.0L);

}  // namespace

MARQUELIN_BENCHMARK_MAIN()
