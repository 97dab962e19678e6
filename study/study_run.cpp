/*
 * Runs a study fit. RunStudy reads the table (or takes the data files), fits every group through
 * FitSummaryEntries, and then, when the choices call for them, fits each group's conditions
 * jointly and fits the group model; every stage runs on the worker pool and reports progress under
 * its StudyStage. A cancel in any stage makes RunStudy return null, while an exception in the two
 * later stages is kept as text in the result. StudyRunner runs RunStudy on one background thread
 * and passes each progress report and the outcome back to its own thread with queued calls,
 * joining the thread before finished, cancelled or failed is emitted.
 */
#include "study/study_run.h"

#include <QMetaObject>

#include <exception>

#include "formats/freq_file.h"
#include "formats/group_study.h"
#include "formats/study_comparisons.h"
#include "formats/summary_fits.h"
#include "model/worker_pool.h"
#include "optimizer/fp_faults.h"

namespace marquelin::study {

namespace {

// Each group's conditions fitted jointly; false after a cancel.
bool compareConditions(StudyResult& result, const std::function<void(StudyStage, size_t, size_t)>& progress,
                       const std::atomic<bool>* cancel) {
  const StudyChoices& choices = result.choices;
  // Read again rather than reusing the summary's table, because these options put the condition
  // column last.
  const StudyTable table = LoadStudyTable(choices.tablePath, ComparisonTableOptionsOf(choices));
  if (table.categories > kMaxFittedCategories)
    throw MarquelinError("the table has " + std::to_string(table.categories) + " categories, more than the " +
                         std::to_string(kMaxFittedCategories) + " that can be fitted");
  const ConditionsOptions options = ConditionsOptionsOf(choices);
  const std::vector<ConditionGroup> groups = SplitConditions(table, options.share.noise, choices.sharedNoiseValue);
  std::vector<ComparisonGroup> rows(groups.size());
  const size_t count = groups.size();
  // Each task writes only its own slot rows[k], so the slots need no lock. RunParallel returns how
  // many tasks ran; fewer than count means the cancel stopped it.
  const size_t worked = RunParallel(
      count, 0, [&](size_t k) { rows[k] = ComparisonRows(groups[k], CompareStudyGroup(groups[k], table.categories, options)); },
      [&](size_t done) { progress(StudyStage::Comparisons, done, count); }, cancel);
  // After a cancel nothing partial is stored: compared stays false and the result keeps no
  // comparisons.
  if (worked < count) return false;
  result.compared = true;
  result.comparisonColumns = ComparisonColumns(choices);
  result.comparisons = std::move(rows);
  return true;
}

// The group model of each group of the other columns; false after a cancel.
bool fitGroupModel(StudyResult& result, const std::function<void(StudyStage, size_t, size_t)>& progress,
                   const std::atomic<bool>* cancel) {
  const StudyChoices& choices = result.choices;
  const StudyTable table = LoadStudyTable(choices.tablePath, GroupTableOptionsOf(choices));
  const std::vector<std::string> by = GroupColumns(choices);
  // The table is read with the participant and then the condition last, so a key column beyond the
  // other columns and the participant means a condition column is present. For example by = {site}
  // and keys {site, participant, condition}: 3 > 2, so conditions is true.
  const bool conditions = table.keyColumns.size() > by.size() + 1;
  const std::vector<GroupStudySplit> splits = SplitGroupStudy(table, by.size(), conditions);
  const std::vector<std::string> models = GroupModelsOf(choices);
  std::vector<GroupSummaryEntry> entries(splits.size());
  const size_t count = splits.size();
  // A group fit under way sees the cancel too and stops in the middle.
  std::atomic<bool> stopped{false};
  const size_t worked = RunParallel(
      count, 0,
      [&](size_t k) {
        try {
          entries[k] = FitGroupStudy(splits[k], models, [&](const std::string& model) {
            // Options are built per model, each given the same cancel flag so a long group fit can
            // stop mid-way.
            GroupOptions options = GroupOptionsOf(choices, model);
            options.cancel = cancel;
            return options;
          });
        } catch (const FitCancelled&) {
          stopped = true;
        }
      },
      [&](size_t done) { progress(StudyStage::GroupModel, done, count); }, cancel);
  if (worked < count || stopped) return false;
  result.grouped = true;
  result.groupColumns = by;
  result.groupEntries = std::move(entries);
  return true;
}

}  // namespace

std::shared_ptr<StudyResult> RunStudy(const StudyChoices& choices,
                                      const std::function<void(StudyStage, size_t, size_t)>& progress,
                                      const std::atomic<bool>* cancel) {
  auto result = std::make_shared<StudyResult>();
  result->choices = choices;
  // Data files give one entry each; a study table replaces this with its number of groups.
  size_t count = choices.dataPaths.size();
  if (!choices.tablePath.empty()) {
    StudyTable table = LoadStudyTable(choices.tablePath, TableOptionsOf(choices));
    result->keyColumns = table.keyColumns;
    result->categories = table.categories;
    result->groups = std::move(table.groups);
    result->warnings = std::move(table.warnings);
    count = result->groups.size();
  }
  SummaryRun run = SummaryRunOf(choices);
  run.cancel = cancel;
  // Captures count by reference; it already holds its final value here.
  run.progress = [&](size_t done) { progress(StudyStage::Summary, done, count); };
  const StudyResult& fixed = *result;
  size_t worked = 0;
  result->entries = FitSummaryEntries(
      run, count,
      [&](size_t k, SummaryEntry& entry) {
        // Returning false keeps the entry with its error and skips fitting it; returning true lets
        // it be loaded and fitted.
        if (fixed.choices.tablePath.empty()) {
          entry.file = fixed.choices.dataPaths[k];
          return true;
        }
        const StudyGroup& group = fixed.groups[k];
        entry.key = group.key;
        entry.file = fixed.choices.tablePath;
        if (group.error.empty()) return true;
        entry.error = group.error;  // a bad row: the group is not fitted
        return false;
      },
      [&](size_t k, TAnalysisState& state) { LoadEntry(fixed, k, state); }, &worked);
  // A cancel during the summary discards everything; no partial result is returned.
  if (worked < count) return nullptr;
  progress(StudyStage::Summary, count, count);
  // The summary stands whatever becomes of the joint fits and the group model.
  try {
    // A cancel in either later stage still discards the whole result, summary included; only an
    // error is confined to its own stage.
    if (ComparesConditions(choices) && !compareConditions(*result, progress, cancel)) return nullptr;
  } catch (const std::exception& e) {
    result->comparisonsError = EnglishErrorText(e);
  }
  try {
    if (FitsGroupModel(choices) && !fitGroupModel(*result, progress, cancel)) return nullptr;
  } catch (const std::exception& e) {
    result->groupError = EnglishErrorText(e);
  }
  return result;
}

void LoadEntry(const StudyResult& result, size_t k, TAnalysisState& state) {
  if (result.choices.tablePath.empty()) {
    LoadFrequencyFile(result.choices.dataPaths[k], state);
  } else {
    const StudyGroup& group = result.groups[k];
    // A group with a bad row raises its own message, so a figure asked for it reports the row's
    // problem.
    if (!group.error.empty()) throw MarquelinError(group.error);
    LoadStudyGroup(group, result.categories, state);
  }
}

std::string SummaryBytes(const StudyResult& result, bool json) {
  return json ? SummaryJsonArray(result.entries, result.keyColumns)
              : SummaryCsv(result.entries, result.keyColumns, result.categories);
}

std::string ComparisonsBytes(const StudyResult& result, bool json) {
  return json ? ComparisonsJson(result.comparisons, result.comparisonColumns)
              : ComparisonsCsv(result.comparisons, result.comparisonColumns);
}

std::string GroupSummaryBytes(const StudyResult& result, bool json) {
  return json ? GroupSummaryJson(result.groupEntries, result.groupColumns)
              : GroupSummaryCsv(result.groupEntries, result.groupColumns);
}

// Sets the flag first so the fit stops soon, then blocks until the thread ends.
StudyRunner::~StudyRunner() {
  cancel_ = true;
  join();
}

void StudyRunner::join() {
  if (thread_.joinable()) thread_.join();
}

void StudyRunner::cancel() { cancel_ = true; }

bool StudyRunner::start(const StudyChoices& choices) {
  // running() is true until the queued announcement joins the thread, so a new fit cannot start
  // before the last outcome is emitted.
  if (running()) return false;
  cancel_ = false;
  // Captures choices by value: the thread works on its own copy while the window's widgets keep
  // changing.
  thread_ = std::thread([this, choices] {
    // Set first in the new thread, before any fit runs in it.
    SetExtendedPrecision();
    // Everything reaches the window through its event loop; the thread is
    // joined there before the outcome is announced.
    auto post = [this](auto announce) {
      QMetaObject::invokeMethod(this, [this, announce] {
        join();
        announce();
      }, Qt::QueuedConnection);
    };
    try {
      auto result = RunStudy(
          choices,
          [this](StudyStage stage, size_t done, size_t total) {
            // Stage, done and total are copied into the queued call, so each report arrives as it
            // was made, in order.
            QMetaObject::invokeMethod(
                this, [this, stage, done, total] { emit progressed(static_cast<int>(stage), done, total); },
                Qt::QueuedConnection);
          },
          &cancel_);
      if (!result) {
        post([this] { emit cancelled(); });
      } else {
        post([this, result] { emit finished(result); });
      }
    } catch (const std::exception& e) {
      // RunStudy's messages do not name the file, so the table's path is passed with the failure
      // for the message shown.
      const QString file = QString::fromStdString(choices.tablePath.empty() ? std::string() : choices.tablePath);
      const QString problem = QString::fromStdString(EnglishErrorText(e));
      post([this, file, problem] { emit failed(file, problem); });
    }
  });
  return true;
}

}  // namespace marquelin::study
