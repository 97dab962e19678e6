#include "cli/single_run.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "cli/cli_support.h"
#include "cli/figure_mode.h"
#include "cli/plots.h"
#include "common/errors.h"
#include "formats/freq_file.h"
#include "formats/io_error.h"
#include "formats/results_report.h"
#include "formats/summary.h"
#include "model/analysis_state.h"
#include "model/inference.h"
#include "optimizer/UOptNoDiff.h"

namespace marquelin::cli {
namespace {

InferenceOptions inferenceOptions(const CliOptions& options) {
  InferenceOptions inference;
  inference.mergeEmpty = options.mergeEmpty;
  inference.add = options.add;
  inference.models = options.models;
  inference.profile = options.profile;
  return inference;
}

void writeJson(const SummaryEntry& entry) {
  const std::string json = SummaryJson(entry);
  if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0)
    throw IoErrorFromErrno(errno);
}

void runAnalysis(const CliOptions& options, bool& jsonWritten) {
  std::function<void(const std::string&)> setCaption;
  if (options.caption) setCaption = [](const std::string& caption) { std::fprintf(stderr, "%s\n", caption.c_str()); };
  if (options.reportPath) {
    onFile(*options.reportPath, [&] { RunEstimationToFile(*options.reportPath, setCaption); });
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
    entry.inference = ComputeInference(Analysis, inferenceOptions(options));
    entry.inferred = true;
    jsonWritten = true;  // even if writing fails: never a second document after a partial one
    writeJson(entry);
  }
  writePlots(options);
  writeFigure(options);
}

// The JSON document of a run that failed: its error and, where the data allow,
// each model fitted on its own from the data.
void writeFailureJson(const CliOptions& options, const std::string& error, bool dataRead) {
  SummaryEntry entry;
  entry.file = options.dataPath;
  entry.error = error;
  if (dataRead) {
    try {
      InferenceOptions inference = inferenceOptions(options);
      inference.exactFitsInState = false;
      entry.inference = ComputeInference(Analysis, inference);
      entry.inferred = true;
    } catch (const std::exception&) {
      // Data that no model can take (too few categories, an empty row): the error says it.
    }
  }
  try {
    writeJson(entry);
  } catch (const std::exception& e) {
    printMessage("standard output: " + englishText(e));
  }
}

// The message of a failed analysis, naming what it is about: an output file
// (named already), standard output, or else the data file whose data were
// refused or whose fit failed.
std::string namedMessage(const CliOptions& options, const std::exception& error) {
  if (dynamic_cast<const FileError*>(&error)) return error.what();
  if (dynamic_cast<const IoError*>(&error)) return "standard output: " + englishText(error);
  return options.dataPath + ": " + englishText(error);
}

}  // namespace

int runSingleFile(const CliOptions& options) {
  try {
    loadDataFile(options.dataPath, Analysis);
  } catch (const std::exception& e) {
    printMessage(options.dataPath + ": " + englishText(e));
    if (options.json) writeFailureJson(options, englishText(e), false);
    // A negative frequency is data the analysis refuses, not a file it cannot read.
    const auto* refused = dynamic_cast<const DataRefused*>(&e);
    return refused && refused->reason() == DataRefused::Reason::NegativeFrequency ? kExitAnalysisFailed
                                                                                   : kExitUsageOrData;
  }

  if (options.trace) {
    SetOptTraceReceiver([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  }
  bool jsonWritten = false;
  try {
    runAnalysis(options, jsonWritten);
  } catch (const std::exception& e) {
    std::fflush(stdout);  // the report lines written so far come before the message
    printMessage(namedMessage(options, e));
    // The JSON document names the data file itself: its error needs the name only when another file failed.
    const bool ofData = !dynamic_cast<const FileError*>(&e) && !dynamic_cast<const IoError*>(&e);
    if (options.json && !jsonWritten) writeFailureJson(options, ofData ? englishText(e) : namedMessage(options, e), true);
    return kExitAnalysisFailed;
  }
  return kExitSuccess;
}

}  // namespace marquelin::cli
