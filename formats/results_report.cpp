/*
 * Turns the estimation run's parts into the lines of the results report and hands each line to a
 * ReportWriter. ReportLines implements the EstimationReport callbacks. Each fitted model gives a
 * blank line, its AIC, d' and R, and one criterion line per boundary; each proportion call gives
 * one line of frequencies and proportions; bothFitted writes nothing and passes the caption to
 * setCaption instead. RunEstimation wraps any writer in ReportLines for RunEstimationFits.
 * RunEstimationToFile adds the data check before the file exists and the commit after the run.
 */
#include "formats/results_report.h"

#include <cerrno>

#include "formats/io_error.h"
#include "formats/number_forms.h"

namespace marquelin {

void FileReportWriter::writeLine(const std::string& line) {
  // Once close() has run, a further line raises IoError rather than touching the committed file.
  if (closed_) throw IoError(kIoBadPath);
  file_.write(line + "\r\n");
}

void FileReportWriter::close() {
  // closed_ is set before commit, so a second call returns at once even if the first commit
  // raised.
  if (closed_) return;
  closed_ = true;
  file_.commit();
}

void StreamReportWriter::writeLine(const std::string& line) {
  const std::string bytes = line + "\r\n";
  // A short count from fwrite raises IoError built from errno as it stands after the call.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) throw IoErrorFromErrno(errno);
}

std::string AicCaption(Extended aicNE, Extended aicEq) {
  return "     AIC = " + GeneralForm(aicNE) + "     AIC(Eq) = " + GeneralForm(aicEq);
}

namespace {

// For example, label "c", j 2 and a value give "c[2] =" followed by CriterionForm of the value.
std::string criterionLine(const std::string& label, int j, Extended value) {
  return label + "[" + std::to_string(j) + "] =" + CriterionForm(value);
}

// The run's parts as the report's lines.
class ReportLines final : public EstimationReport {
public:
  ReportLines(ReportWriter& writer, const std::function<void(const std::string&)>& setCaption)
      : writer_(writer), setCaption_(setCaption) {}

  void unequalVarianceFitted(const TAnalysisState& st) override {
    writer_.writeLine("");
    writer_.writeLine("AIC(NE) = " + GeneralForm(st.AicNE));
    writer_.writeLine("d' = " + GeneralForm(st.DPrimeNE));
    writer_.writeLine("R  = " + GeneralForm(st.RNE));
    // Criteria are indexed from 1 to N−1, so N = 5 gives four lines, c[1] to c[4].
    for (int j = 1; j <= st.CategoryCount - 1; ++j) writer_.writeLine(criterionLine("c", j, st.CritNE[j]));
  }
  void bothFitted(const TAnalysisState& st) override {
    // An empty setCaption is skipped, so runs without a window pass no caption handler.
    if (setCaption_) setCaption_(AicCaption(st.AicNE, st.AicEq));
  }
  void equalVarianceFitted(const TAnalysisState& st) override {
    writer_.writeLine("");
    writer_.writeLine("AIC(Eq) = " + GeneralForm(st.AicEq));
    writer_.writeLine("d'Eq = " + GeneralForm(st.DPrimeEq));
    writer_.writeLine("R(Fixed) = 1.0");
    for (int j = 1; j <= st.CategoryCount - 1; ++j) writer_.writeLine(criterionLine("cEq", j, st.CritEq[j]));
  }
  void proportionsBegin() override { writer_.writeLine(""); }
  void proportion(const TAnalysisState& st, int i) override {
    const std::string index = std::to_string(i);
    // Counts are padded by PadRight to 5 characters, which keeps the proportion columns aligned.
    writer_.writeLine("NFreq[" + index + "] = " + PadRight(std::to_string(st.NFreq[i]), 5) + " NPrtn[" + index +
                      "] = " + ProportionForm(st.NPrtn[i]) + "     SFreq[" + index + "] = " +
                      PadRight(std::to_string(st.SFreq[i]), 5) + " SPrtn[" + index + "] = " +
                      ProportionForm(st.SPrtn[i]));
  }

private:
  ReportWriter& writer_;
  // This is a reference to the caller's function; it stays valid because ReportLines lives only
  // inside RunEstimation.
  const std::function<void(const std::string&)>& setCaption_;
};

}  // namespace

void RunEstimation(ReportWriter& report, const std::function<void(const std::string&)>& setCaption,
                   const EstimationOptions& options, EstimationStats* stats) {
  ReportLines lines(report, setCaption);
  RunEstimationFits(lines, options, stats);
}

void RunEstimationToFile(const std::string& reportPath, const std::function<void(const std::string&)>& setCaption,
                         const EstimationOptions& options, EstimationStats* stats) {
  // The data is checked before FileReportWriter is constructed, so refused data never creates a
  // report file.
  CheckEstimationData(Analysis);
  FileReportWriter report(reportPath);
  RunEstimation(report, setCaption, options, stats);
  // close() runs only after the run returns. If the run raises, the writer is destroyed without
  // close() and the old file stays as it was.
  report.close();
}

}  // namespace marquelin
