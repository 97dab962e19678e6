#include "cli/conditions_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "model/worker_pool.h"
#include "cli/progress.h"
#include "cli/summary_fits.h"
#include "cli/table_run.h"
#include "formats/comparisons.h"
#include "formats/study_table.h"
#include "model/conditions.h"

namespace marquelin::cli {

namespace {

RatingCounts countsOf(const StudyGroup& group, int32_t N) {
  RatingCounts counts;
  counts.N = N;
  for (int32_t i = 1; i <= N && i <= kMaxFittedCategories; ++i) {
    counts.noise[static_cast<size_t>(i)] = group.noise[static_cast<size_t>(i - 1)];
    counts.signal[static_cast<size_t>(i)] = group.signal[static_cast<size_t>(i - 1)];
  }
  return counts;
}

ConditionsOptions conditionsOptions(const CliOptions& options) {
  ConditionsOptions out;
  out.inference = inferenceOptions(options);
  out.tests = options.tests;
  if (options.share) {
    out.share.criteria = false;
    for (const std::string& item : *options.share) {
      if (item == "criteria") {
        out.share.criteria = true;
      } else if (item == "noise") {
        out.share.noise = true;
      } else if (item != "none") {
        out.share.parameters.push_back(item);
      }
    }
  }
  if (options.sharedNoiseValue) out.share.noise = true;
  return out;
}

}  // namespace

int runConditions(const CliOptions& options) {
  const std::string& path = *options.tablePath;
  CliOptions reading = options;
  reading.by.push_back(options.conditionColumn);
  StudyTable table;
  if (!loadTable(reading, table)) return kExitUsageOrData;
  const ConditionsOptions comparing = conditionsOptions(options);
  const std::vector<ConditionGroup> groups =
      SplitConditions(table, comparing.share.noise, options.sharedNoiseValue.value_or(""));
  if (table.categories > kMaxFittedCategories) {
    printMessage(path + ": the table has " + std::to_string(table.categories) + " categories, more than the " +
                 std::to_string(kMaxFittedCategories) + " that can be fitted");
    return kExitUsageOrData;
  }

  std::vector<ConditionsInference> results(groups.size());
  std::vector<std::string> errors(groups.size());
  Progress progress(groups.size(), options.quiet);
  RunParallel(
      groups.size(), options.jobs,
      [&](size_t k) {
        const ConditionGroup& g = groups[k];
        if (!g.error.empty()) {
          errors[k] = g.error;
          return;
        }
        try {
          std::vector<RatingCounts> tables;
          for (const StudyGroup& t : g.tables) tables.push_back(countsOf(t, table.categories));
          if (tables.size() < 2)
            throw InvalidArgument("the group has " + std::to_string(tables.size()) +
                                  " condition, and conditions are compared when there are at least two");
          std::optional<PairedRatingCounts> paired;
          if (!options.caseColumn.empty()) paired = PairConditionCases(g, table.categories);
          results[k] = CompareConditions(g.conditions, tables, comparing, paired ? &*paired : nullptr);
        } catch (const std::exception& e) {
          errors[k] = englishText(e);
        }
      },
      [&](size_t done) { progress.update(done); });
  progress.finish(groups.size());

  // The summary: a row per group, condition and model under the group's and
  // the condition's columns; the comparisons: a row per group, model and test.
  std::vector<SummaryEntry> entries;
  std::vector<ComparisonGroup> comparisons;
  size_t failed = 0;
  for (size_t k = 0; k < groups.size(); ++k) {
    const ConditionGroup& g = groups[k];
    ComparisonGroup row{g.key, errors[k], results[k].tests};
    comparisons.push_back(row);
    if (!errors[k].empty()) {
      ++failed;
      SummaryEntry entry;
      entry.key = g.key;
      entry.key.push_back("");
      entry.file = path;
      entry.error = errors[k];
      entries.push_back(entry);
      std::string name;
      for (size_t i = 0; i < options.by.size() && i < g.key.size(); ++i)
        name += (i ? ", " : "") + options.by[i] + "=" + g.key[i];
      printMessage(path + ": " + (name.empty() ? "" : name + ": ") + errors[k]);
      continue;
    }
    for (size_t c = 0; c < results[k].conditions.size(); ++c) {
      SummaryEntry entry;
      entry.key = g.key;
      entry.key.push_back(results[k].names[c]);
      entry.file = path;
      entry.ok = true;
      entry.inferred = true;
      entry.inference = results[k].conditions[c];
      entries.push_back(std::move(entry));
    }
  }
  std::vector<std::string> keyColumns = options.by;
  keyColumns.push_back(options.conditionColumn);
  bool written = writeSummary(options, entries, keyColumns, table.categories);
  if (options.comparisonsPath) {
    const std::string& out = *options.comparisonsPath;
    const std::vector<std::string> groupColumns = options.by;
    try {
      writeFileBytes(out, hasSuffix(out, ".json") ? ComparisonsJson(comparisons, groupColumns)
                                                   : ComparisonsCsv(comparisons, groupColumns));
    } catch (const std::exception& e) {
      printMessage(out + ": " + englishText(e));
      written = false;
    }
  }
  if (!written) return kExitAnalysisFailed;
  if (failed > 0) {
    printMessage(path + ": " + std::to_string(failed) + " of " + std::to_string(groups.size()) + " groups failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
