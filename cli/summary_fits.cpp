#include "cli/summary_fits.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "cli/cli_support.h"
#include "formats/io_error.h"

namespace marquelin::cli {

BatchEngine batchEngine(const CliOptions& options) {
  return options.exactEngine ? BatchEngine::Exact : BatchEngine::Newton;
}

InferenceOptions inferenceOptions(const CliOptions& options) {
  InferenceOptions inference;
  inference.mergeEmpty = options.mergeEmpty;
  inference.add = options.add;
  return inference;
}

void fitEntry(SummaryEntry& entry, BatchEngine engine, const InferenceOptions& inference,
              const std::function<void(TAnalysisState&)>& load) {
  Analysis = TAnalysisState{};
  try {
    load(Analysis);
  } catch (const std::exception& e) {
    entry.error = e.what();
    return;
  }
  try {
    entry.inference = FitForSummary(engine, inference).inference;
    entry.inferred = true;
    entry.ok = true;
  } catch (const std::exception& e) {
    entry.error = e.what();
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

bool writeSummary(const CliOptions& options, const std::vector<SummaryEntry>& entries,
                  const std::vector<std::string>& keyColumns) {
  const std::string& path = *options.summaryPath;
  const bool json = hasSuffix(path, ".json");
  const std::string bytes = json ? SummaryJsonArray(entries, keyColumns) : SummaryCsv(entries, keyColumns);
  try {
    if (path == "-") {
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw IoErrorFromErrno(errno);
    } else {
      writeFileBytes(path, bytes);
    }
  } catch (const std::exception& e) {
    printMessage((path == "-" ? std::string("standard output") : path) + ": " + e.what());
    return false;
  }
  return true;
}

}  // namespace marquelin::cli
