#include "cli/table_run.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/progress.h"
#include "cli/summary_fits.h"
#include "formats/message_text.h"
#include "formats/study_table.h"
#include "formats/summary_fits.h"

namespace marquelin::cli {

namespace {

StudyTableOptions readingOptions(const CliOptions& options) {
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
  return reading;
}

// Reads the table (or its index) by read(), printing its warnings; false
// (after a message naming the file) when it cannot be read.
template <typename Read>
bool readTable(const CliOptions& options, Read&& read) {
  const std::string& path = *options.tablePath;
  try {
    for (const std::string& warning : read()) printMessage(path + ": warning: " + warning);
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // the run ends with its own message
  } catch (const std::exception& e) {
    printMessage(path + ": " + englishText(e));
    return false;
  }
}

// The group a worker fits: label and load of one group run one after the
// other on the same worker.
thread_local StudyGroup workerGroup;

}  // namespace

bool loadTable(const CliOptions& options, StudyTable& table) {
  return readTable(options, [&]() -> const std::vector<std::string>& {
    table = LoadStudyTable(*options.tablePath, readingOptions(options));
    return table.warnings;
  });
}

int runTable(const CliOptions& options) {
  const std::string& path = *options.tablePath;
  // The table is indexed, not held: each group's rows are read again by the
  // worker that fits it, so memory does not grow with the study.
  std::optional<StudyTableIndex> table;
  Progress reading(0, options.quiet);
  const bool read = readTable(options, [&]() -> const std::vector<std::string>& {
    table.emplace(path, readingOptions(options),
                  [&reading](uint64_t done, uint64_t size) { reading.reading(done, size); });
    reading.endReading();
    return table->warnings();
  });
  if (!read) {
    reading.endReading();
    return kExitUsageOrData;
  }

  const size_t total = table->groups();
  const std::optional<size_t> failed = writeSummary(
      options, total,
      [&](size_t k, SummaryEntry& entry) {
        StudyGroup& group = workerGroup;
        group = table->group(k);
        entry.key = group.key;
        entry.file = path;
        if (group.error.empty()) return true;
        entry.error = group.error;  // a bad row: the group is not fitted
        return false;
      },
      [&](size_t, TAnalysisState& state) { LoadStudyGroup(workerGroup, table->categories(), state); },
      [&](const SummaryEntry& entry) {
        const std::string name = StudyGroupName(table->keyColumns(), entry.key);
        return path + ": " + (name.empty() ? "" : name + ": ") + entry.error;
      },
      table->keyColumns(), table->categories(), expectedColumns(options, table->categories()));
  if (!failed) return kExitAnalysisFailed;
  if (*failed > 0) {
    printMessage(path + ": " + std::to_string(*failed) + " of " + std::to_string(total) + " groups failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
