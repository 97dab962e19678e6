// The results report and the window caption of the estimation run: the lines
// (3N + 6 of them, in the report's number forms) that the run's parts become,
// the writers that take them (a file with CR LF line ends, a stream, nothing),
// and the run itself with its report. The estimation (model/estimation.h)
// hands its parts over through its report seam; this unit owns every line.
//
// Failures: those of the run (DataRefused, FloatingPointFault,
// MinimizerLimit) and IoError when the report cannot be created or written.
// A report file is replaced only by a complete report: after an error the
// old file is untouched and a new one is not created.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "formats/output_file.h"
#include "model/estimation.h"

namespace marquelin {

// Receives the report's lines; each call is one line without its line end.
class ReportWriter {
public:
  virtual ~ReportWriter() = default;
  virtual void writeLine(const std::string& line) = 0;
};

// Writes lines with CR LF to a file that replaces the old one on close()
// (formats/output_file.h). Opening failures and write failures raise IoError;
// destroyed without close(), it leaves the old file as it was.
class FileReportWriter final : public ReportWriter {
public:
  explicit FileReportWriter(const std::string& path) : file_(path) {}
  void writeLine(const std::string& line) override;
  // Puts the complete report in place; a failure raises IoError.
  void close();

private:
  OutputFile file_;
  bool closed_ = false;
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

// Drops every line: for runs whose results are read from the analysis state.
class DiscardingReportWriter final : public ReportWriter {
public:
  void writeLine(const std::string&) override {}
};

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
