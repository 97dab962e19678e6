#include "cli/summary_fits.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "cli/cli_support.h"
#include "cli/progress.h"
#include "formats/io_error.h"
#include "formats/summary_fits.h"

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

std::vector<SummaryEntry> fitEntries(const CliOptions& options, size_t count,
                                     const std::function<bool(size_t, SummaryEntry&)>& label,
                                     const std::function<void(size_t, TAnalysisState&)>& load) {
  Progress progress(count, options.quiet);
  SummaryRun run;
  run.engine = batchEngine(options);
  run.inference = inferenceOptions(options);
  run.jobs = options.jobs;
  run.progress = [&progress](size_t done) { progress.update(done); };
  std::vector<SummaryEntry> entries = FitSummaryEntries(run, count, label, load);
  progress.finish(count);
  return entries;
}

bool writeSummary(const CliOptions& options, const std::vector<SummaryEntry>& entries,
                  const std::vector<std::string>& keyColumns, int categories) {
  const std::string& path = *options.summaryPath;
  const bool json = hasSuffix(path, ".json");
  if (!json) {
    const std::vector<std::string> names = SummaryKeyColumnNames(keyColumns);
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
