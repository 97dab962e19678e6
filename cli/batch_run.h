// marquelin-fit's summary mode: analyses many frequency data files, each on
// its own, and writes one CSV or JSON summary; a file that fails gets a row
// with its error and the others go on.
#pragma once

#include "cli/options.h"

namespace marquelin::cli {

// Returns the exit status: 1 if any file failed or the summary cannot be written.
int runBatch(const CliOptions& options);

}  // namespace marquelin::cli
