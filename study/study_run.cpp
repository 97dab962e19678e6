#include "study/study_run.h"

#include <QMetaObject>

#include <exception>

#include "formats/freq_file.h"
#include "formats/summary_fits.h"
#include "optimizer/fp_faults.h"

namespace marquelin::study {

std::shared_ptr<StudyResult> RunStudy(const StudyChoices& choices, const std::function<void(size_t, size_t)>& progress,
                                      const std::atomic<bool>* cancel) {
  auto result = std::make_shared<StudyResult>();
  result->choices = choices;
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
  run.progress = [&](size_t done) { progress(done, count); };
  const StudyResult& fixed = *result;
  size_t worked = 0;
  result->entries = FitSummaryEntries(
      run, count,
      [&](size_t k, SummaryEntry& entry) {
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
  if (worked < count) return nullptr;
  progress(count, count);
  return result;
}

void LoadEntry(const StudyResult& result, size_t k, TAnalysisState& state) {
  if (result.choices.tablePath.empty()) {
    LoadFrequencyFile(result.choices.dataPaths[k], state);
  } else {
    const StudyGroup& group = result.groups[k];
    if (!group.error.empty()) throw MarquelinError(group.error);
    LoadStudyGroup(group, result.categories, state);
  }
}

std::string SummaryBytes(const StudyResult& result, bool json) {
  return json ? SummaryJsonArray(result.entries, result.keyColumns)
              : SummaryCsv(result.entries, result.keyColumns, result.categories);
}

StudyRunner::~StudyRunner() {
  cancel_ = true;
  join();
}

void StudyRunner::join() {
  if (thread_.joinable()) thread_.join();
}

void StudyRunner::cancel() { cancel_ = true; }

bool StudyRunner::start(const StudyChoices& choices) {
  if (running()) return false;
  cancel_ = false;
  thread_ = std::thread([this, choices] {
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
          [this](size_t done, size_t total) {
            QMetaObject::invokeMethod(this, [this, done, total] { emit progressed(done, total); }, Qt::QueuedConnection);
          },
          &cancel_);
      if (!result) {
        post([this] { emit cancelled(); });
      } else {
        post([this, result] { emit finished(result); });
      }
    } catch (const std::exception& e) {
      const QString file = QString::fromStdString(choices.tablePath.empty() ? std::string() : choices.tablePath);
      const QString problem = QString::fromStdString(EnglishErrorText(e));
      post([this, file, problem] { emit failed(file, problem); });
    }
  });
  return true;
}

}  // namespace marquelin::study
