#include "cli/table_run.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/summary_fits.h"
#include "formats/message_text.h"
#include "formats/study_table.h"
#include "formats/summary_fits.h"

namespace marquelin::cli {

bool loadTable(const CliOptions& options, StudyTable& table) {
  const std::string& path = *options.tablePath;
  try {
    StudyTableOptions reading;
    reading.by = options.by;
    reading.categories = options.categories;
    reading.stimulusColumn = options.stimulusColumn;
    reading.ratingColumn = options.ratingColumn;
    reading.countColumn = options.countColumn;
    reading.trials = options.trials;
    reading.caseColumn = options.caseColumn;
    reading.noiseValues = options.noiseValues;
    reading.signalValues = options.signalValues;
    reading.reverse = options.reverse;
    reading.separator = options.separator;
    table = LoadStudyTable(path, reading);
    for (const std::string& warning : table.warnings) printMessage(path + ": warning: " + warning);
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // the run ends with its own message
  } catch (const std::exception& e) {
    printMessage(path + ": " + englishText(e));
    return false;
  }
}

int runTable(const CliOptions& options) {
  const std::string& path = *options.tablePath;
  StudyTable table;
  if (!loadTable(options, table)) return kExitUsageOrData;

  const size_t total = table.groups.size();
  const std::optional<size_t> failed = writeSummary(
      options, total,
      [&](size_t k, SummaryEntry& entry) {
        const StudyGroup& group = table.groups[k];
        entry.key = group.key;
        entry.file = path;
        if (group.error.empty()) return true;
        entry.error = group.error;  // a bad row: the group is not fitted
        return false;
      },
      [&](size_t k, TAnalysisState& state) { LoadStudyGroup(table.groups[k], table.categories, state); },
      [&](const SummaryEntry& entry) {
        const std::string name = StudyGroupName(table.keyColumns, entry.key);
        return path + ": " + (name.empty() ? "" : name + ": ") + entry.error;
      },
      table.keyColumns, table.categories, expectedColumns(options, table.categories));
  if (!failed) return kExitAnalysisFailed;
  if (*failed > 0) {
    printMessage(path + ": " + std::to_string(*failed) + " of " + std::to_string(total) + " groups failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
