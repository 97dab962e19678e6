// marquelin-fit's single-file mode: loads one frequency data file, runs the
// estimation and writes the results report (standard output or a file), the
// caption, the inference as JSON and the plots the options ask for.
#pragma once

#include "cli/options.h"

namespace marquelin::cli {

// Returns the exit status; messages go to standard error.
int runSingleFile(const CliOptions& options);

}  // namespace marquelin::cli
