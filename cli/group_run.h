// marquelin-fit --table FILE --group COL: the hierarchical fit of a study
// table's participants (per --by group, per model) written as the group
// summary. Returns the exit status.
#pragma once

#include "cli/options.h"

namespace marquelin::cli {

int runGroup(const CliOptions& options);

}  // namespace marquelin::cli
