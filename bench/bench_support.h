// Shared set-up of the benchmark programs: the example data files shipped
// under data/examples, loaded into the analysis state, and a main() that puts
// the x87 unit into extended precision before any benchmark runs.
#pragma once

#include <string>

#include <benchmark/benchmark.h>

#include "formats/freq_file.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

// The example file with N categories (5, 10 or 24).
inline std::string ExampleFile(int categories) {
  const char* name = categories == 5    ? "five-categories.txt"
                     : categories == 10 ? "ten-categories.txt"
                                        : "twenty-four-categories.txt";
  return std::string(MARQUELIN_EXAMPLES_DIR) + "/" + name;
}

// Sets CategoryCount, NFreq and SFreq of the analysis state from the file.
inline void LoadExample(int categories) {
  Analysis = TAnalysisState{};
  LoadFrequencyFile(ExampleFile(categories), Analysis);
}

}  // namespace marquelin

#define MARQUELIN_BENCHMARK_MAIN()                      \
  int main(int argc, char** argv) {                     \
    marquelin::SetExtendedPrecision();                  \
    ::benchmark::Initialize(&argc, argv);               \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    ::benchmark::RunSpecifiedBenchmarks();              \
    ::benchmark::Shutdown();                            \
    return 0;                                           \
  }
