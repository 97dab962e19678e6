// The estimation run: fits the unequal-variance model (N > 1) and the
// equal-variance model to NFreq/SFreq of the analysis state, writes the
// results report line by line (3N + 6 lines, each ending in CR LF), reports
// the window caption with both AIC values, and fills NPrtn/SPrtn.
//
// Failures: DataRefused before anything is written (N outside 2..24, a row
// whose total is 0); IoError when the report cannot be created or written;
// FloatingPointFault or MinimizerLimit from a fit, with a message that says in
// the data's terms why no finite estimate exists where that can be told. The
// report keeps the lines written before an error.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "model/analysis_state.h"
#include "optimizer/UOptNoDiff.h"

namespace marquelin {

// The minimizer's settings for both models.
constexpr Extended kLambdaTol = 1e-9L;
constexpr Extended kFuncTol = 1e-18L;
constexpr Extended kInitStep = 0.1L;

// Receives the report's lines; each call is one line without its line end.
class ReportWriter {
public:
  virtual ~ReportWriter() = default;
  virtual void writeLine(const std::string& line) = 0;
};

// Writes lines with CR LF to a file it creates (or empties). Opening failures
// and write failures raise IoError; the destructor closes the file, keeping
// what was written.
class FileReportWriter final : public ReportWriter {
public:
  explicit FileReportWriter(const std::string& path);
  ~FileReportWriter() override;
  FileReportWriter(const FileReportWriter&) = delete;
  FileReportWriter& operator=(const FileReportWriter&) = delete;
  void writeLine(const std::string& line) override;
  // Closes the file; a failure to flush raises IoError.
  void close();

private:
  std::FILE* file_ = nullptr;
};

// Writes lines with CR LF to an open stream (standard output); write failures
// raise IoError.
class StreamReportWriter final : public ReportWriter {
public:
  explicit StreamReportWriter(std::FILE* stream) : stream_(stream) {}
  void writeLine(const std::string& line) override;

private:
  std::FILE* stream_;
};

// How the run evaluates the objectives. Both give the same report, trace,
// analysis state, errors and evaluation counts to the last bit; Baseline keeps
// the plain order of evaluation (every value of NormalCDF where the likelihood
// computes it, one fit after the other) as the measure of the faster one.
enum class Engine {
  Baseline,  // NegLogLikNE and NegLogLikEq, the equal-variance fit after the other
  Fast,      // FastNegLogLikNE and FastNegLogLikEq, the two fits on two threads at once
};

// Drops every line: for runs whose results are read from the analysis state.
class DiscardingReportWriter final : public ReportWriter {
public:
  void writeLine(const std::string&) override {}
};

struct EstimationOptions {
  TOptLimits limits;             // guards of each minimization
  Engine engine = Engine::Fast;  // what the window and marquelin-fit use
};

struct EstimationStats {
  TOptStats ne;  // the unequal-variance fit
  TOptStats eq;  // the equal-variance fit
};

// Refuses data that the run cannot fit, with a message the user can act on.
void CheckEstimationData(const TAnalysisState& state);

// The window caption after both fits: "     AIC = " AicNE "     AIC(Eq) = " AicEq.
std::string AicCaption(Extended aicNE, Extended aicEq);

// The run on Analysis, from fitting to the last proportion line; setCaption
// receives the caption text once both models are fitted (N > 1).
void RunEstimation(ReportWriter& report, const std::function<void(const std::string&)>& setCaption,
                   const EstimationOptions& options = {}, EstimationStats* stats = nullptr);

// Checks the data, creates the report file, runs, and closes the file.
void RunEstimationToFile(const std::string& reportPath, const std::function<void(const std::string&)>& setCaption,
                         const EstimationOptions& options = {}, EstimationStats* stats = nullptr);

}  // namespace marquelin
