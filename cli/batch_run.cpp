#include "cli/batch_run.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "formats/freq_file.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "model/estimation.h"
#include "model/inference.h"

namespace marquelin::cli {

// The analysis state starts afresh for each file.
int runBatch(const CliOptions& options) {
  std::vector<SummaryEntry> entries;
  size_t failed = 0;
  const size_t total = options.batchPaths.size();
  for (size_t k = 0; k < total; ++k) {
    const std::string& path = options.batchPaths[k];
    if (total > 1) std::fprintf(stderr, "%s: [%zu/%zu] %s\n", kProgram, k + 1, total, path.c_str());
    SummaryEntry entry;
    entry.file = path;
    try {
      Analysis = TAnalysisState{};
      LoadFrequencyFile(path, Analysis);
      DiscardingReportWriter report;
      RunEstimation(report, nullptr);
      entry.inference = ComputeInference(Analysis);
      entry.ok = true;
    } catch (const std::exception& e) {
      entry.error = e.what();
      ++failed;
      printMessage(path + ": " + e.what());
    }
    entries.push_back(std::move(entry));
  }
  try {
    const bool json = hasSuffix(*options.summaryPath, ".json");
    writeFileBytes(*options.summaryPath, json ? SummaryJsonArray(entries) : SummaryCsv(entries));
  } catch (const std::exception& e) {
    printMessage(*options.summaryPath + ": " + e.what());
    return kExitAnalysisFailed;
  }
  if (failed > 0) {
    printMessage(std::to_string(failed) + " of " + std::to_string(total) + " data files failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
