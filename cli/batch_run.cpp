#include "cli/batch_run.h"

#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/summary_fits.h"

namespace marquelin::cli {

int runBatch(const CliOptions& options) {
  const size_t total = options.batchPaths.size();
  const std::vector<SummaryEntry> entries = fitEntries(
      options, total,
      [&](size_t k, SummaryEntry& entry) {
        entry.file = options.batchPaths[k];
        return true;
      },
      [&](size_t k, TAnalysisState& state) { loadDataFile(options.batchPaths[k], state); });

  size_t failed = 0;
  for (const SummaryEntry& entry : entries) {
    if (entry.ok) continue;
    ++failed;
    printMessage(entry.file + ": " + entry.error);
  }
  if (!writeSummary(options, entries)) return kExitAnalysisFailed;
  if (failed > 0) {
    printMessage(std::to_string(failed) + " of " + std::to_string(total) + " data files failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
