#include "cli/summary_fits.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "cli/cli_support.h"
#include "cli/parallel.h"
#include "cli/progress.h"
#include "formats/io_error.h"

namespace marquelin::cli {

BatchEngine batchEngine(const CliOptions& options) {
  return options.exactEngine ? BatchEngine::Exact : BatchEngine::Newton;
}

InferenceOptions inferenceOptions(const CliOptions& options) {
  InferenceOptions inference;
  inference.mergeEmpty = options.mergeEmpty;
  inference.add = options.add;
  inference.models = options.models;
  return inference;
}

void fitEntry(SummaryEntry& entry, BatchEngine engine, const InferenceOptions& inference,
              const std::function<void(TAnalysisState&)>& load) {
  Analysis = TAnalysisState{};
  try {
    load(Analysis);
  } catch (const std::exception& e) {
    entry.error = englishText(e);
    return;
  }
  try {
    entry.inference = FitForSummary(engine, inference).inference;
    entry.inferred = true;
    entry.ok = true;
  } catch (const std::exception& e) {
    entry.error = englishText(e);
    // Each model on its own, from the data: one failed fit hides neither.
    try {
      InferenceOptions fromData = inference;
      fromData.exactFitsInState = false;
      entry.inference = ComputeInference(Analysis, fromData);
      entry.inferred = true;
    } catch (const std::exception&) {
      // Data no model can take: the error says it.
    }
  }
}

std::vector<SummaryEntry> fitEntries(const CliOptions& options, size_t count,
                                     const std::function<bool(size_t, SummaryEntry&)>& label,
                                     const std::function<void(size_t, TAnalysisState&)>& load) {
  std::vector<SummaryEntry> entries(count);
  const BatchEngine engine = batchEngine(options);
  const InferenceOptions inference = inferenceOptions(options);
  Progress progress(count, options.quiet);
  RunParallel(
      count, options.jobs,
      [&](size_t k) {
        if (!label(k, entries[k])) return;
        fitEntry(entries[k], engine, inference, [&](TAnalysisState& state) { load(k, state); });
      },
      progress);
  return entries;
}

bool writeSummary(const CliOptions& options, const std::vector<SummaryEntry>& entries,
                  const std::vector<std::string>& keyColumns, int categories) {
  const std::string& path = *options.summaryPath;
  const bool json = hasSuffix(path, ".json");
  if (!json) {
    const bool metaD = std::find(options.models.begin(), options.models.end(), kMetaDName) != options.models.end();
    const std::vector<std::string> names = SummaryKeyColumnNames(keyColumns, metaD);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] != keyColumns[i])
        printMessage("warning: the grouping column '" + keyColumns[i] + "' is written as '" + names[i] +
                     "', as the summary uses its name itself");
  }
  const std::string bytes = json ? SummaryJsonArray(entries, keyColumns) : SummaryCsv(entries, keyColumns, categories);
  try {
    if (path == "-") {
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw IoErrorFromErrno(errno);
    } else {
      writeFileBytes(path, bytes);
    }
  } catch (const std::exception& e) {
    printMessage((path == "-" ? std::string("standard output") : path) + ": " + englishText(e));
    return false;
  }
  return true;
}

}  // namespace marquelin::cli
