// marquelin-fit's study-table mode: reads one CSV study table, fits every
// group's table on the worker pool and writes one summary whose rows lead
// with the group's columns. A group with a bad row gets an error row naming
// the line; the others go on.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "formats/study_table.h"
#include "model/analysis_state.h"

namespace marquelin::cli {

// Reads the study table the options name, split and checked as they say;
// false (after a message naming the file) when it cannot be read.
bool loadTable(const CliOptions& options, StudyTable& table);

// Returns the exit status: 2 for a table that cannot be read, 1 if any group
// failed or the summary cannot be written.
int runTable(const CliOptions& options);

}  // namespace marquelin::cli
