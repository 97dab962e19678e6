#include "cli/batch_run.h"

#include <algorithm>
#include <array>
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
  // Each file is read once, before the fits: the header's criterion columns
  // run to the largest N of the files, and the fits take the counts (or the
  // reason the file could not be read) from here.
  struct ReadFile {
    int32_t count = 0;
    std::array<int32_t, kMaxFittedCategories> noise{}, signal{};
    std::exception_ptr failure;  // what loading the file raised
  };
  std::vector<ReadFile> files(total);
  int maxCategories = 0;
  {
    auto state = std::make_unique<TAnalysisState>();
    for (size_t k = 0; k < total; ++k) {
      try {
        loadDataFile(options.batchPaths[k], *state);
      } catch (const std::exception&) {
        files[k].failure = std::current_exception();  // its fit reports what is wrong
        continue;
      }
      ReadFile& file = files[k];
      file.count = state->CategoryCount;  // 1..24, checked by the load
      for (int32_t i = 1; i <= file.count; ++i) {
        file.noise[static_cast<size_t>(i - 1)] = state->NFreq[i];
        file.signal[static_cast<size_t>(i - 1)] = state->SFreq[i];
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
      [&](size_t k, TAnalysisState& state) {
        const ReadFile& file = files[k];
        if (file.failure) std::rethrow_exception(file.failure);
        state.CategoryCount = file.count;
        for (int32_t i = 1; i <= file.count; ++i) {
          state.NFreq[i] = file.noise[static_cast<size_t>(i - 1)];
          state.SFreq[i] = file.signal[static_cast<size_t>(i - 1)];
        }
      },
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
