// What the two summary modes (data files, study table) share: one table's fit
// into a summary entry, run on a worker of the pool, and the summary's output
// (a file, CSV or JSON by its name, or standard output).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "model/batch_fit.h"

namespace marquelin::cli {

BatchEngine batchEngine(const CliOptions& options);

// The remedies for empty cells that the options ask for.
InferenceOptions inferenceOptions(const CliOptions& options);

// Fits count entries on the options' worker pool, showing the progress, and
// writes the summary where the options say (a file, CSV or JSON by its name,
// or standard output) as the entries finish, in input order: label(k, entry)
// names entry k and returns false when the entry already holds its error and
// is not fitted; load(k, state) fills in entry k's counts. The criterion
// columns run to categories or the entries' largest N; expected names the
// widest columns the entries may need (the rows wait until it is known).
// failure(entry) words a failed entry's message; the messages come after the
// progress. Returns the number of failed entries, or nothing (after a message)
// when the summary could not be written.
std::optional<size_t> writeSummary(const CliOptions& options, size_t count,
                                   const std::function<bool(size_t, SummaryEntry&)>& label,
                                   const std::function<void(size_t, TAnalysisState&)>& load,
                                   const std::function<std::string(const SummaryEntry&)>& failure,
                                   const std::vector<std::string>& keyColumns, int categories,
                                   const SummaryColumns& expected);

// What streamSummary runs: it hands the entries to add(entry) in input order
// as they are ready, and reports progress(done) about ten times a second
// (done: the items of `count` finished). What it raises ends the summary.
using SummaryProducer = std::function<void(const std::function<void(size_t)>& progress,
                                           const std::function<void(SummaryEntry&&)>& add)>;

// As writeSummary, but the entries come from produce: a mode whose items are
// not one table each (a group's conditions give a row each) streams its rows
// the same way. count is the number of items, for the progress.
std::optional<size_t> streamSummary(const CliOptions& options, size_t count, const SummaryProducer& produce,
                                    const std::function<std::string(const SummaryEntry&)>& failure,
                                    const std::vector<std::string>& keyColumns, int categories,
                                    const SummaryColumns& expected);

// The widest columns entries of at most maxCategories categories can need
// with the options' models.
SummaryColumns expectedColumns(const CliOptions& options, int maxCategories);

}  // namespace marquelin::cli
