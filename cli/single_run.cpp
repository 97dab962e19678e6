#include "cli/single_run.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "cli/cli_support.h"
#include "cli/figure_mode.h"
#include "cli/plots.h"
#include "formats/freq_file.h"
#include "formats/io_error.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "model/estimation.h"
#include "model/inference.h"
#include "optimizer/UOptNoDiff.h"

namespace marquelin::cli {
namespace {

void runAnalysis(const CliOptions& options) {
  std::function<void(const std::string&)> setCaption;
  if (options.caption) setCaption = [](const std::string& caption) { std::fprintf(stderr, "%s\n", caption.c_str()); };
  if (options.reportPath) {
    RunEstimationToFile(*options.reportPath, setCaption);
  } else if (options.json) {
    DiscardingReportWriter report;  // standard output carries the JSON
    RunEstimation(report, setCaption);
  } else {
    StreamReportWriter report(stdout);
    RunEstimation(report, setCaption);
    if (std::fflush(stdout) != 0) throw IoErrorFromErrno(errno);
  }
  if (options.json) {
    SummaryEntry entry;
    entry.file = options.dataPath;
    entry.ok = true;
    entry.inference = ComputeInference(Analysis);
    const std::string json = SummaryJson(entry);
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0)
      throw IoErrorFromErrno(errno);
  }
  writePlots(options);
  writeFigure(options);
}

}  // namespace

int runSingleFile(const CliOptions& options) {
  try {
    LoadFrequencyFile(options.dataPath, Analysis);
  } catch (const std::exception& e) {
    printMessage(e.what());
    return kExitUsageOrData;
  }

  if (options.trace) {
    SetOptTraceReceiver([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  }
  try {
    runAnalysis(options);
  } catch (const std::exception& e) {
    std::fflush(stdout);  // the report lines written so far come before the message
    printMessage(e.what());
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
