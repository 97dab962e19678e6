// A study's fit: the study table (or the frequency data files) read as the
// choices say, every table fitted on the worker pool into summary entries,
// then (as chosen) each group's conditions fitted jointly and the group model
// fitted, in the background of the window: progress as it goes, a cancel that
// stops further fits (and a group model's fit under way), and the whole
// result at the end. A table that cannot be read fails the run with a message
// naming the file; a bad row or a failed group is an entry of its own.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/comparisons.h"
#include "formats/group_summary.h"
#include "formats/study_table.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "study/study_choices.h"

namespace marquelin::study {

struct StudyResult {
  StudyChoices choices;
  std::vector<std::string> keyColumns;  // the groups' columns (none for data files)
  int categories = 0;                   // the table's N (0 for data files)
  std::vector<StudyGroup> groups;       // a study table's groups, entry k is group k
  std::vector<SummaryEntry> entries;
  std::vector<std::string> warnings;    // what the reader guessed or noticed
  // The conditions compared (when chosen): one entry per group of
  // comparisonColumns, in the table's order.
  bool compared = false;
  std::string comparisonsError;  // why there are none although they were asked for (the table could not be read again)
  std::vector<std::string> comparisonColumns;
  std::vector<ComparisonGroup> comparisons;
  // The group model (when chosen): one entry per group of groupColumns.
  bool grouped = false;
  std::string groupError;        // why there is none although it was asked for
  std::vector<std::string> groupColumns;
  std::vector<GroupSummaryEntry> groupEntries;
};

// The stages of a run, for the progress shown.
enum class StudyStage { Summary, Comparisons, GroupModel };

// Reads and fits in the calling thread; raises what reading the table raises
// (the file's path is not in the message). After a cancel the result is null.
std::shared_ptr<StudyResult> RunStudy(const StudyChoices& choices,
                                      const std::function<void(StudyStage, size_t, size_t)>& progress,
                                      const std::atomic<bool>* cancel);

// Fills state with entry k's counts, as the fit had them.
void LoadEntry(const StudyResult& result, size_t k, TAnalysisState& state);

// The summary's bytes as marquelin-fit writes them: JSON or CSV; the same for
// the comparisons and the group summary.
std::string SummaryBytes(const StudyResult& result, bool json);
std::string ComparisonsBytes(const StudyResult& result, bool json);
std::string GroupSummaryBytes(const StudyResult& result, bool json);

class StudyRunner : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  ~StudyRunner() override;

  // Starts a fit unless one runs; false when one does.
  bool start(const StudyChoices& choices);
  void cancel();
  bool running() const { return thread_.joinable(); }

signals:
  void progressed(int stage, qulonglong done, qulonglong total);
  void finished(std::shared_ptr<marquelin::study::StudyResult> result);
  void cancelled();
  void failed(QString file, QString problem);

private:
  void join();
  std::thread thread_;
  std::atomic<bool> cancel_{false};
};

}  // namespace marquelin::study
