// marquelin-fit: the estimation run without a window. Reads a frequency data
// file, fits both rating models and writes the results report, byte for byte
// as the window program writes it, to standard output or to a file, and on
// request the ROC plot as the result window shows it (PNG) or as SVG, the
// z-ROC plot, and the inference after the fits as JSON. With --summary it
// analyses many data files, with --table the groups of a study table, on every
// processor, and writes one CSV or JSON summary; with --figure and
// --figure-dir it draws figures for papers.
// Exit status: 0 success; 1 the analysis failed (refused data, a fault in a
// fit, a report that cannot be written; in a summary, any file or group that
// failed); 2 a usage error, an output that would replace an input, or a data
// file or study table that cannot be read. Messages go to standard error, prefixed "marquelin-fit: ".
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/cli_support.h"
#include "cli/conditions_run.h"
#include "cli/figure_mode.h"
#include "cli/group_run.h"
#include "cli/options.h"
#include "cli/output_guard.h"
#include "cli/single_run.h"
#include "cli/table_run.h"
#include "optimizer/fp_faults.h"

#ifndef MARQUELIN_VERSION
#define MARQUELIN_VERSION "unknown"
#endif

namespace marquelin::cli {
namespace {

int run(const std::vector<std::string>& args) {
  CliOptions options;
  try {
    options = parseArguments(args);
  } catch (const UsageError& e) {
    printMessage(e.what());
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsageOrData;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (options.version) {
    std::printf("%s %s\n", kProgram, MARQUELIN_VERSION);
    return kExitSuccess;
  }
  if (const std::string refused = refusedOutput(options); !refused.empty()) {
    printMessage(refused);
    return kExitUsageOrData;
  }
  try {
    if (options.figureDir) return runFigureDir(options);
    if (options.groupColumn) return runGroup(options);
    if (options.tablePath && !options.conditionColumn.empty()) return runConditions(options);
    if (options.tablePath) return runTable(options);
    if (options.summaryPath) return runBatch(options);
    return runSingleFile(options);
  } catch (const std::bad_alloc&) {
    // Where the modes cannot go on: the input that needed the memory is named.
    const std::string input = options.tablePath ? *options.tablePath
                              : !options.dataPath.empty() ? options.dataPath
                              : options.summaryPath ? *options.summaryPath
                                                    : std::string("the run");
    printMessage(input + ": memory ran out; no output was replaced");
    return kExitAnalysisFailed;
  }
}

}  // namespace
}  // namespace marquelin::cli

int main(int argc, char** argv) {
  marquelin::SetExtendedPrecision();
  return marquelin::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
