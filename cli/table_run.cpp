#include "cli/table_run.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/parallel.h"
#include "cli/progress.h"
#include "cli/summary_fits.h"
#include "formats/study_table.h"

namespace marquelin::cli {

namespace {

// "participant=3, condition=A", for messages.
std::string groupName(const std::vector<std::string>& columns, const std::vector<std::string>& key) {
  std::string name;
  for (size_t i = 0; i < columns.size() && i < key.size(); ++i)
    name += (i ? ", " : "") + columns[i] + "=" + key[i];
  return name;
}

}  // namespace

void loadGroup(const StudyGroup& group, int32_t N, TAnalysisState& state) {
  state.CategoryCount = N;
  const int filled = std::min<int>(N, kMaxCategories);
  for (int i = 1; i <= filled; ++i) {
    state.NFreq[i] = group.noise[static_cast<size_t>(i - 1)];
    state.SFreq[i] = group.signal[static_cast<size_t>(i - 1)];
  }
}

int runTable(const CliOptions& options) {
  const std::string& path = *options.tablePath;
  StudyTable table;
  try {
    table = LoadStudyTable(path, StudyTableOptions{options.by, options.categories});
  } catch (const std::exception& e) {
    printMessage(path + ": " + e.what());
    return kExitUsageOrData;
  }

  const size_t total = table.groups.size();
  std::vector<SummaryEntry> entries(total);
  const BatchEngine engine = batchEngine(options);
  const InferenceOptions inference = inferenceOptions(options);
  Progress progress(total, options.quiet);
  RunParallel(
      total, options.jobs,
      [&](size_t k) {
        const StudyGroup& group = table.groups[k];
        SummaryEntry& entry = entries[k];
        entry.key = group.key;
        entry.file = path;
        if (!group.error.empty()) {
          entry.error = group.error;  // a bad row: the group is not fitted
          return;
        }
        fitEntry(entry, engine, inference, [&](TAnalysisState& state) { loadGroup(group, table.categories, state); });
      },
      progress);

  size_t failed = 0;
  for (const SummaryEntry& entry : entries) {
    if (entry.ok) continue;
    ++failed;
    const std::string name = groupName(table.keyColumns, entry.key);
    printMessage(path + ": " + (name.empty() ? "" : name + ": ") + entry.error);
  }
  if (!writeSummary(options, entries, table.keyColumns)) return kExitAnalysisFailed;
  if (failed > 0) {
    printMessage(path + ": " + std::to_string(failed) + " of " + std::to_string(total) + " groups failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
