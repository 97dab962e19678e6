// marquelin-fit's conditions mode (--table with --conditions): each group's
// condition tables fitted jointly for every chosen model on the worker pool;
// the summary gets one row per group, condition and model, the comparisons
// file one row per group, model and test. A group that cannot be compared
// gets an error row in both; the others go on.
#pragma once

#include "cli/options.h"

namespace marquelin::cli {

// Returns the exit status: 2 for a table that cannot be read, 1 if any group
// failed or an output cannot be written.
int runConditions(const CliOptions& options);

}  // namespace marquelin::cli
