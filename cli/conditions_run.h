// marquelin-fit's conditions mode (--table with --conditions): each group's
// condition tables fitted jointly for every chosen model on the worker pool;
// the summary gets one row per group, condition and model, the comparisons
// file one row per group, model and test, both written in input order as the
// groups finish. A group that cannot be compared gets an error row in both;
// the others go on. --figure draws a table of one group's conditions in one
// figure; the figure mode draws one per group.
#pragma once

#include <vector>

#include "cli/options.h"
#include "formats/study_table.h"
#include "formats/summary_fits.h"
#include "model/conditions.h"

namespace marquelin::cli {

// Reads the table with the condition column as its last key and splits each
// group into its conditions; false (after a message) when it cannot be read.
bool loadConditions(const CliOptions& options, StudyTable& table, std::vector<ConditionGroup>& groups);

// One group's conditions compared as the options ask; raises the group's
// error (a bad row, one condition only, unpaired cases, a failed fit).
ConditionsInference compareGroup(const ConditionGroup& group, int32_t categories, const CliOptions& options);

// The figure of a group's conditions: every condition's points and its curve
// of the first chosen model (uv by default), as the comparison fitted it.
// MarquelinError when that model could not be fitted in a condition.
SummaryFigure conditionsFigure(const ConditionGroup& group, const ConditionsInference& result, int32_t categories,
                               const CliOptions& options);

// Returns the exit status: 2 for a table that cannot be read, 1 if any group
// failed or an output cannot be written.
int runConditions(const CliOptions& options);

}  // namespace marquelin::cli
