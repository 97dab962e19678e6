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

void fitEntry(SummaryEntry& entry, BatchEngine engine, const std::function<void(TAnalysisState&)>& load) {
  try {
    Analysis = TAnalysisState{};
    load(Analysis);
    entry.inference = FitForSummary(engine).inference;
    entry.ok = true;
  } catch (const std::exception& e) {
    entry.ok = false;
    entry.error = e.what();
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
