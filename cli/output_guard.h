// The run's outputs checked against its inputs before anything is read or
// written: no output may be one of the input files (the same file on the
// disk, also under another name or through a link), and a summary may not
// replace a file that reads as a frequency data file (its name forgotten
// before the data files) unless --force says so.
#pragma once

#include <string>

#include "cli/options.h"

namespace marquelin::cli {

// The message of the first output refused, naming it and what it would
// replace; empty when every output is free.
std::string refusedOutput(const CliOptions& options);

}  // namespace marquelin::cli
