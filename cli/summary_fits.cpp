#include "cli/summary_fits.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/cli_support.h"
#include "cli/progress.h"
#include "formats/io_error.h"
#include "formats/message_text.h"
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

namespace {

// JSON is UTF-8: a value of the data that is not is written with U+FFFD in
// place of its bad bytes, and said so once.
void warnOfNonUtf8(const std::string& name, const std::vector<SummaryEntry>& entries) {
  size_t count = 0;
  std::string first;
  for (const SummaryEntry& entry : entries) {
    std::vector<const std::string*> texts = {&entry.file, &entry.error};
    for (const std::string& value : entry.key) texts.push_back(&value);
    for (const std::string* text : texts) {
      if (IsValidUtf8(*text)) continue;
      if (count++ == 0) first = *text;
    }
  }
  if (count == 0) return;
  printMessage(name + ": warning: " + std::to_string(count) + " value" + (count == 1 ? " is" : "s are") +
               " not UTF-8 (the first: '" + MessageValue(ReplaceInvalidUtf8(first)) +
               "'); the JSON summary writes U+FFFD for each byte that is not");
}

}  // namespace

bool writeSummary(const CliOptions& options, const std::vector<SummaryEntry>& entries,
                  const std::vector<std::string>& keyColumns, int categories) {
  const std::string& path = *options.summaryPath;
  const std::string name = path == "-" ? std::string("standard output") : path;
  const bool json = hasSuffix(path, ".json");
  if (!json) {
    const bool metaD = std::find(options.models.begin(), options.models.end(), kMetaDName) != options.models.end();
    const std::vector<std::string> names = SummaryKeyColumnNames(keyColumns, metaD);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] != keyColumns[i])
        printMessage("warning: the grouping column '" + keyColumns[i] + "' is written as '" + names[i] +
                     "', as the summary uses its name itself");
  }
  if (json) warnOfNonUtf8(name, entries);
  std::string bytes;
  try {
    bytes = json ? SummaryJsonArray(entries, keyColumns) : SummaryCsv(entries, keyColumns, categories);
  } catch (const std::bad_alloc&) {
    printMessage(name + ": memory ran out while the summary of " + std::to_string(entries.size()) +
                 " tables was put together; no file was replaced");
    return false;
  }
  try {
    if (path == "-") {
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw IoErrorFromErrno(errno);
    } else {
      writeFileBytes(path, bytes);
    }
  } catch (const std::exception& e) {
    printMessage(name + ": " + englishText(e));
    return false;
  }
  return true;
}

}  // namespace marquelin::cli
