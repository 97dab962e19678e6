/*
 * Compares rating conditions within each group of a study table. The table is read with the
 * condition column added to the grouping columns and split into condition groups. The groups are
 * compared on worker threads into a ring of slots, and each result is written to the summary in
 * input order. An optional comparisons file takes each group's tests as it is written and is
 * committed only after the summary. A figure for a single group is written last. Any failure at
 * these stages makes the exit status 1.
 */
#include "cli/conditions_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/cli_support.h"
#include "cli/figure_mode.h"
#include "cli/summary_fits.h"
#include "cli/table_run.h"
#include "formats/comparisons.h"
#include "formats/study_comparisons.h"
#include "formats/output_file.h"
#include "formats/study_table.h"
#include "model/conditions.h"
#include "model/worker_pool.h"

namespace marquelin::cli {

namespace {

// An explicit --share list starts with criteria not shared, so criteria are shared only if listed.
// "noise" turns on a shared noise distribution, "none" adds nothing, and any other item is taken
// as a parameter name to share.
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
  // Giving a shared noise value implies noise sharing, even without --share.
  if (options.sharedNoiseValue) out.share.noise = true;
  return out;
}

// One group's comparison as a worker leaves it for the writer.
struct GroupResult {
  // Left default-constructed when error is set.
  ConditionsInference inference;
  std::string error;  // the group could not be compared
};

// The group's name in messages: "participant=p1".
std::string groupName(const std::vector<std::string>& columns, const std::vector<std::string>& key) {
  std::string name;
  // This stops at the shorter of the two lists. For example, columns {participant, session} with
  // key {p1, 2} give "participant=p1, session=2".
  for (size_t i = 0; i < columns.size() && i < key.size(); ++i) name += (i ? ", " : "") + columns[i] + "=" + key[i];
  return name;
}

}  // namespace

bool loadConditions(const CliOptions& options, StudyTable& table, std::vector<ConditionGroup>& groups) {
  const std::string& path = *options.tablePath;
  CliOptions reading = options;
  // The caller's own by list stays unchanged; later code uses it to build the summary's key
  // columns and to name groups in messages.
  reading.by.push_back(options.conditionColumn);
  if (!loadTable(reading, table)) return false;
  // Tables with more categories than the fitted limit are refused before any split. Returning
  // false makes the caller exit with the usage-or-data status.
  if (table.categories > kMaxFittedCategories) {
    printMessage(path + ": the table has " + std::to_string(table.categories) + " categories, more than the " +
                 std::to_string(kMaxFittedCategories) + " that can be fitted");
    return false;
  }
  groups = SplitConditions(table, conditionsOptions(options).share.noise, options.sharedNoiseValue.value_or(""));
  return true;
}

ConditionsInference compareGroup(const ConditionGroup& g, int32_t categories, const CliOptions& options) {
  // An error the split recorded for the group is raised here, so the worker stores it as that
  // group's failure.
  if (!g.error.empty()) throw MarquelinError(g.error);
  const std::vector<RatingCounts> tables = ConditionTables(g, categories);
  std::optional<PairedRatingCounts> paired;
  // Paired cases are passed only when a case column is given; otherwise the pointer is null.
  if (!options.caseColumn.empty()) paired = PairConditionCases(g, categories);
  return CompareConditions(g.conditions, tables, conditionsOptions(options), paired ? &*paired : nullptr);
}

SummaryFigure conditionsFigure(const ConditionGroup& g, const ConditionsInference& result, int32_t categories,
                               const CliOptions& options) {
  // The figure uses the first model given with --models, or "uv" by default.
  const std::string model = options.models.empty() ? "uv" : options.models.front();
  std::vector<FigureCondition> conditions;
  for (size_t c = 0; c < result.conditions.size() && c < g.tables.size(); ++c) {
    FigureCondition condition;
    condition.name = result.names[c];
    LoadStudyGroup(g.tables[c], categories, condition.counts);
    Inference own = result.conditions[c];
    std::optional<ModelInference> fit;
    for (const ModelInference& m : own.chosen.models)
      if (m.name == model) fit = m;
    // With no chosen models at all, the Gaussian fits stand in: "ev" takes the equal-variance fit
    // and any other name the unequal-variance fit.
    if (!fit && own.chosen.models.empty()) fit = model == "ev" ? own.equalVariance : own.unequalVariance;
    if (!fit) throw MarquelinError("the figure's model '" + model + "' was not fitted");
    if (!fit->error.empty()) throw MarquelinError(condition.name + ": " + fit->error);
    // The chosen models are reduced to this one fit, so the figure fit built from them has it at
    // the front.
    own.chosen = ChosenModels{};
    own.chosen.models = {*fit};
    FigureFit figureFit;
    ChosenFigureFitOf(own, figureFit);
    condition.model = figureFit.models.front();
    conditions.push_back(std::move(condition));
  }
  SummaryFigure figure;
  figure.data = BuildConditionsFigureData(conditions);
  return figure;
}

int runConditions(const CliOptions& options) {
  const std::string& path = *options.tablePath;
  StudyTable table;
  std::vector<ConditionGroup> groups;
  if (!loadConditions(options, table, groups)) return kExitUsageOrData;
  const bool figure = options.figurePath || options.figureDataPath;
  if (figure && groups.size() != 1) {
    printMessage(path + ": --figure draws the conditions of one group, and the table has " +
                 std::to_string(groups.size()) + " groups; --figure-dir draws a figure per group");
    return kExitUsageOrData;
  }
  std::optional<ConditionsInference> figured;  // the one group's comparison, for its figure

  // The comparisons file is written as the groups finish, beside the
  // summary; one that cannot be written is said after the summary.
  std::optional<OutputFile> comparisonsFile;
  std::optional<ComparisonsWriter> comparisons;
  std::string comparisonsProblem;
  // This records the message and drops the writer and the file. Later steps test comparisons, so
  // after a failure at any stage nothing more is added and nothing is committed.
  auto comparisonsFailed = [&](const std::exception& e) {
    comparisonsProblem = *options.comparisonsPath + ": " + englishText(e);
    comparisons.reset();
    comparisonsFile.reset();  // removes its temporary file
  };
  if (options.comparisonsPath) {
    const std::string& out = *options.comparisonsPath;
    try {
      comparisonsFile.emplace(out);
      // The file is written as JSON when its path ends in .json, ignoring case. The writer passes
      // its bytes straight into the output file as each group is added.
      comparisons.emplace(hasSuffix(out, ".json"), options.by,
                          [&comparisonsFile](std::string_view bytes) { comparisonsFile->write(bytes); });
    } catch (const std::exception& e) {
      comparisonsFailed(e);
    }
  }

  // The summary: a row per group, condition and model under the group's and
  // the condition's columns, in input order as the groups finish.
  std::vector<std::string> keyColumns = options.by;
  // Each summary key is the group's key plus the condition name, one element longer than the group
  // key.
  keyColumns.push_back(options.conditionColumn);
  const std::optional<size_t> failed = streamSummary(
      options, groups.size(),
      [&](const std::function<void(size_t)>& progress, const std::function<void(SummaryEntry&&)>& add) {
        // hardware_concurrency may return 0, hence the floor of 1. The window allows 8 slots per
        // thread, no more than the number of groups and at least 1. For example, 4 threads and 100
        // groups give 32 slots, while 5 groups give 5.
        const size_t threads = options.jobs > 0 ? static_cast<size_t>(options.jobs)
                                                : std::max(1u, std::thread::hardware_concurrency());
        const size_t window = std::min<size_t>(std::max<size_t>(groups.size(), 1), 8 * threads);
        std::vector<GroupResult> slots(window);
        RunInOrder(
            groups.size(), options.jobs, window,
            [&](size_t k) {
              // Slots are reused around the ring (group k and group k+window share one), so the
              // slot is reset before the comparison fills it.
              GroupResult& slot = slots[k % window];
              slot = GroupResult{};
              try {
                slot.inference = compareGroup(groups[k], table.categories, options);
              } catch (const std::exception& e) {
                slot.error = englishText(e);
              }
            },
            [&](size_t k) {
              GroupResult& slot = slots[k % window];
              const ConditionGroup& g = groups[k];
              if (comparisons) {
                try {
                  comparisons->add(ComparisonGroup{g.key, slot.error, slot.inference.tests});
                } catch (const std::exception& e) {
                  comparisonsFailed(e);
                }
              }
              // This copy must come before the loop below moves each condition's inference out of
              // the slot.
              if (figure && slot.error.empty()) figured = slot.inference;
              if (!slot.error.empty()) {
                SummaryEntry entry;
                entry.key = g.key;
                // An empty condition name keeps a failed group's key as long as the key columns.
                entry.key.push_back("");
                entry.file = path;
                entry.error = slot.error;
                add(std::move(entry));
              }
              for (size_t c = 0; slot.error.empty() && c < slot.inference.conditions.size(); ++c) {
                SummaryEntry entry;
                entry.key = g.key;
                entry.key.push_back(slot.inference.names[c]);
                entry.file = path;
                entry.ok = true;
                entry.inferred = true;
                entry.inference = std::move(slot.inference.conditions[c]);
                add(std::move(entry));
              }
              // Clearing the slot frees the inferences before a later group reuses it.
              slot = GroupResult{};
            },
            progress);
      },
      [&](const SummaryEntry& entry) {
        // The last key element, the condition name, is dropped, so the group is named by its
        // by-columns alone. For example: "study.csv: participant=p1: <error>".
        const std::vector<std::string> key(entry.key.begin(), entry.key.end() - 1);
        const std::string name = groupName(options.by, key);
        return path + ": " + (name.empty() ? "" : name + ": ") + entry.error;
      },
      keyColumns, table.categories, expectedColumns(options, table.categories));

  // An empty result means the summary itself could not be written.
  bool written = failed.has_value();
  if (comparisons && !written) {
    // The summary stopped part way: the tests stop with it, and no file is replaced.
    comparisonsProblem = *options.comparisonsPath + ": not written, as the summary could not be";
    comparisons.reset();
    comparisonsFile.reset();
  }
  if (comparisons) {
    try {
      // Commit comes only after finish succeeds; a failure in either step goes to
      // comparisonsFailed instead.
      comparisons->finish();
      comparisonsFile->commit();
    } catch (const std::exception& e) {
      comparisonsFailed(e);
    }
  }
  // A comparisons problem fails the run even though the summary was written, and it also stops the
  // figure from being drawn.
  if (!comparisonsProblem.empty()) {
    printMessage(comparisonsProblem);
    written = false;
  }
  if (figure && written) {
    const std::string* figurePath = options.figurePath ? &*options.figurePath : nullptr;
    const std::string* dataPath = options.figureDataPath ? &*options.figureDataPath : nullptr;
    try {
      // figured stays empty when the table's one group failed.
      if (!figured) throw MarquelinError("not written, as the group's conditions could not be compared");
      writeFigureFiles(options, conditionsFigure(groups.front(), *figured, table.categories, options), figurePath,
                       dataPath);
    } catch (const std::exception& e) {
      // The message names the figure path when one is given, and the figure-data path otherwise.
      printMessage((figurePath ? *figurePath : *dataPath) + ": " + englishText(e));
      written = false;
    }
  }
  // A write failure is reported by the earlier messages. Failed groups are only counted once
  // everything has been written.
  if (!written) return kExitAnalysisFailed;
  if (*failed > 0) {
    printMessage(path + ": " + std::to_string(*failed) + " of " + std::to_string(groups.size()) + " groups failed");
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
