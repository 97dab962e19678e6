// What every front end that fits many tables shares: one table's fit into a
// summary entry (an error of loading or fitting becomes the entry's, and after
// a failed fit each model is still fitted on its own where it can be), a list
// of such fits on the worker pool, a study group's counts as a table, the
// figure of a table as the summary fits it, and the names of the figure
// files. Nothing here writes a file or raises for a table's own failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "formats/figure_scene.h"
#include "formats/study_table.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "model/batch_fit.h"

namespace marquelin {

// The English text of an error: an input or output error by its code ("file
// not found"), anything else by its own message.
std::string EnglishErrorText(const std::exception& error);

// Puts a group's counts into state as a table of N categories.
void LoadStudyGroup(const StudyGroup& group, int32_t N, TAnalysisState& state);

// "participant=3, condition=A": a group named by its key columns' values.
std::string StudyGroupName(const std::vector<std::string>& columns, const std::vector<std::string>& key);

// Starts the calling thread's analysis state afresh, lets load fill in the
// counts, fits and infers.
void FitSummaryEntry(SummaryEntry& entry, BatchEngine engine, const InferenceOptions& inference,
                     const std::function<void(TAnalysisState&)>& load);

// How a list of fits runs: the engine, the remedies and models, the number of
// threads (0: one per processor), a progress(done) call about ten times a
// second on the calling thread, and a flag that stops further fits.
struct SummaryRun {
  BatchEngine engine = BatchEngine::Newton;
  InferenceOptions inference;
  int jobs = 0;
  std::function<void(size_t)> progress = [](size_t) {};
  const std::atomic<bool>* cancel = nullptr;
};

// Fits count entries on the worker pool: label(k, entry) names entry k and
// returns false when the entry already holds its error and is not fitted;
// load(k, state) fills in entry k's counts. After a cancel, the entries never
// started are empty (not ok, no error); *worked gets the number worked on.
std::vector<SummaryEntry> FitSummaryEntries(const SummaryRun& run, size_t count,
                                            const std::function<bool(size_t, SummaryEntry&)>& label,
                                            const std::function<void(size_t, TAnalysisState&)>& load,
                                            size_t* worked = nullptr);

// As FitSummaryEntries, but entry k goes to emit(k, entry) on the calling
// thread in input order as soon as it and those before it are fitted, and only
// a window of entries (a few per thread) is held at a time. progress(done)
// counts the entries emitted. What emit raises stops the fits and is raised
// again. Returns the number of entries emitted.
size_t FitSummaryEntriesInOrder(const SummaryRun& run, size_t count,
                                const std::function<bool(size_t, SummaryEntry&)>& label,
                                const std::function<void(size_t, TAnalysisState&)>& load,
                                const std::function<void(size_t, SummaryEntry&)>& emit);

// The figure of the table in the calling thread's analysis state, its numbers
// fitted as the summary fits them; raises what the fit raises, or
// MarquelinError when a model of the figure could not be fitted.
struct SummaryFigure {
  FigureFit fit;
  FigureData data;
};
SummaryFigure FitSummaryFigure(BatchEngine engine, const InferenceOptions& inference);

// `name` made safe as a file name: path separators and control characters
// replaced by "_"; "figure" for an empty name, "." or "..".
std::string SafeFileName(std::string name);

// A file name for the figure of the data file at `path`: its base name without
// the last extension, made safe.
std::string FigureFileStem(const std::string& path);

// A group's figure name from its key values: "P01_easy"; the table's own name
// when the whole table is one group.
std::string GroupFigureName(const StudyGroup& group, const std::string& tablePath);

}  // namespace marquelin
