#include "cli/batch_run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/summary_fits.h"

namespace marquelin::cli {

int runBatch(const CliOptions& options) {
  const size_t total = options.batchPaths.size();
  // The header's criterion columns run to the largest N of the files: each
  // file's table is read once before the fits to learn it.
  int maxCategories = 0;
  {
    auto state = std::make_unique<TAnalysisState>();
    for (const std::string& path : options.batchPaths) {
      try {
        loadDataFile(path, *state);
      } catch (const std::exception&) {
        continue;  // its fit reports what is wrong
      }
      if (state->CategoryCount >= kMinFittedCategories && state->CategoryCount <= kMaxFittedCategories)
        maxCategories = std::max<int>(maxCategories, state->CategoryCount);
    }
  }
  const std::optional<size_t> failed = writeSummary(
      options, total,
      [&](size_t k, SummaryEntry& entry) {
        entry.file = options.batchPaths[k];
        return true;
      },
      [&](size_t k, TAnalysisState& state) { loadDataFile(options.batchPaths[k], state); },
      [](const SummaryEntry& entry) { return entry.file + ": " + entry.error; }, {}, 0,
      expectedColumns(options, maxCategories));
  if (!failed) return kExitAnalysisFailed;
  if (*failed > 0) {
    printMessage(std::to_string(*failed) + " of " + std::to_string(total) + " data files failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
