/*
 * Reads a study table with the participant column appended to the --by keys, and the condition
 * column after it when given, then splits it into one study per --by group. Each split is fitted
 * with the chosen models in turn in this loop, and the entries are written as one group summary. A
 * model's error or a split's error is printed and marks the run failed, but the other splits still
 * go on. The summary is JSON when its name ends in .json, otherwise CSV.
 */
#include "cli/group_run.h"

#include <exception>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/table_run.h"
#include "formats/group_study.h"
#include "formats/group_summary.h"
#include "formats/study_table.h"

namespace marquelin::cli {

int runGroup(const CliOptions& options) {
  const std::string& path = *options.tablePath;
  // A copy, so that the extra key columns change only how the table is read; the splits and the
  // summary still use the original --by list.
  CliOptions reading = options;
  reading.by.push_back(*options.groupColumn);
  if (!options.conditionColumn.empty()) reading.by.push_back(options.conditionColumn);
  StudyTable table;
  if (!loadTable(reading, table)) return kExitUsageOrData;
  const std::vector<GroupStudySplit> splits =
      SplitGroupStudy(table, options.by.size(), !options.conditionColumn.empty());
  // An empty --models list stands for the default uv,ev, which the option parser stores as empty.
  const std::vector<std::string> models = options.models.empty() ? std::vector<std::string>{"uv", "ev"} : options.models;

  std::vector<GroupSummaryEntry> entries;
  bool failed = false;
  for (const GroupStudySplit& s : splits) {
    GroupSummaryEntry entry = FitGroupStudy(s, models, [&](const std::string& name) {
      return GroupFitOptions(name, options.randomEffects, options.randomDiagonal, options.quadrature);
    });
    for (const auto& m : entry.models)
      if (!m.error.empty()) failed = true, printMessage(path + ": " + m.model + ": " + m.error);
    if (!entry.error.empty()) failed = true, printMessage(path + ": " + entry.error);
    entries.push_back(std::move(entry));
  }
  const std::string& out = *options.groupSummaryPath;
  const bool json = out.size() >= 5 && out.compare(out.size() - 5, 5, ".json") == 0;
  try {
    writeFileBytes(out, json ? GroupSummaryJson(entries, options.by) : GroupSummaryCsv(entries, options.by));
  } catch (const std::exception& e) {
    printMessage(englishText(e));
    return kExitAnalysisFailed;
  }
  // A summary that was written still gives status 1 when any model or split failed.
  return failed ? kExitAnalysisFailed : kExitSuccess;
}

}  // namespace marquelin::cli
