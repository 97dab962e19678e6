// The fast engine against the baseline: the same report bytes, trace lines,
// caption, evaluation counts, analysis state (to the last bit of every
// Extended) and error, on the shipped examples and on runs that end in an
// error in the first fit, in the second fit, or in the report.
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "common/errors.h"
#include "formats/freq_file.h"
#include "formats/io_error.h"
#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "model/fast_likelihood.h"
#include "model/normal.h"
#include "optimizer/UOptNoDiff.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

// Throws the disk-full error when asked for line failAtLine (1-based; 0: never).
class CollectingWriter : public ReportWriter {
public:
  explicit CollectingWriter(size_t failAtLine) : failAtLine_(failAtLine) {}
  std::vector<std::string> lines;
  void writeLine(const std::string& line) override {
    if (lines.size() + 1 == failAtLine_) throw IoError(kIoDiskFull);
    lines.push_back(line);
  }

private:
  size_t failAtLine_;
};

// Everything a run shows or leaves behind.
struct RunRecord {
  std::vector<std::string> report;
  std::vector<std::string> trace;
  std::string caption = "(not set)";
  EstimationStats stats;
  std::string errorType;  // empty: the run completed
  std::string errorMessage;
  TAnalysisState state;
};

struct Data {
  std::vector<int32_t> noise, signal;
};

Data ReadExample(const std::string& name) {
  FrequencyFileReader reader(std::string(MARQUELIN_EXAMPLES_DIR) + "/" + name);
  const int32_t count = reader.readCount();
  Data data;
  for (int32_t i = 1; i <= count; ++i) {
    const auto [noise, signal] = reader.readCategory();
    data.noise.push_back(noise);
    data.signal.push_back(signal);
  }
  return data;
}

// One run from a state whose fitted values are all set to a marker, so that a
// variable the run leaves alone is seen to be left alone.
RunRecord RunEngine(const Data& data, Engine engine, const TOptLimits& limits = {}, size_t failAtLine = 0) {
  SetExtendedPrecision();
  ClearFpFaults();
  Analysis = TAnalysisState{};
  marquelin::testing::SetFrequencies(data.noise, data.signal);
  const Extended marker = -7.25L;
  Analysis.DPrimeNE = Analysis.RNE = Analysis.DPrimeEq = Analysis.AicNE = Analysis.AicEq = marker;
  for (int i = 1; i <= kMaxCategories; ++i) Analysis.CritNE[i] = Analysis.CritEq[i] = marker;
  for (int i = 1; i <= kMaxParams; ++i) Analysis.FitParams[i] = marker;

  RunRecord record;
  const TOptTraceReceiver previous =
      SetOptTraceReceiver([&record](const std::string& line) { record.trace.push_back(line); });
  CollectingWriter writer(failAtLine);
  EstimationOptions options;
  options.engine = engine;
  options.limits = limits;
  try {
    RunEstimation(writer, [&record](const std::string& text) { record.caption = text; }, options, &record.stats);
  } catch (const FloatingPointFault& e) {
    record.errorType = "FloatingPointFault";
    record.errorMessage = e.what();
  } catch (const MinimizerLimit& e) {
    record.errorType = "MinimizerLimit";
    record.errorMessage = e.what();
  } catch (const IoError& e) {
    record.errorType = "IoError";
    record.errorMessage = e.what();
  }
  SetOptTraceReceiver(previous);
  record.report = writer.lines;
  record.state = Analysis;
  return record;
}

std::string ReportBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

::testing::AssertionResult SameBits(const char* what, int index, const Extended& a, const Extended& b) {
  if (std::memcmp(&a, &b, 10) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << "[" << index << "] differs: " << static_cast<double>(a) << " vs "
                                       << static_cast<double>(b);
}

void ExpectSameState(const TAnalysisState& fast, const TAnalysisState& base) {
  EXPECT_TRUE(SameBits("DPrimeNE", 0, fast.DPrimeNE, base.DPrimeNE));
  EXPECT_TRUE(SameBits("RNE", 0, fast.RNE, base.RNE));
  EXPECT_TRUE(SameBits("DPrimeEq", 0, fast.DPrimeEq, base.DPrimeEq));
  EXPECT_TRUE(SameBits("AicNE", 0, fast.AicNE, base.AicNE));
  EXPECT_TRUE(SameBits("AicEq", 0, fast.AicEq, base.AicEq));
  for (int i = 1; i <= kMaxCategories; ++i) {
    EXPECT_TRUE(SameBits("CritNE", i, fast.CritNE[i], base.CritNE[i]));
    EXPECT_TRUE(SameBits("CritEq", i, fast.CritEq[i], base.CritEq[i]));
    EXPECT_TRUE(SameBits("NPrtn", i, fast.NPrtn[i], base.NPrtn[i]));
    EXPECT_TRUE(SameBits("SPrtn", i, fast.SPrtn[i], base.SPrtn[i]));
  }
  for (int i = 1; i <= kMaxParams; ++i) EXPECT_TRUE(SameBits("FitParams", i, fast.FitParams[i], base.FitParams[i]));
}

void ExpectSameRun(const RunRecord& fast, const RunRecord& base) {
  EXPECT_EQ(ReportBytes(fast.report), ReportBytes(base.report));
  EXPECT_EQ(fast.trace, base.trace);
  EXPECT_EQ(fast.caption, base.caption);
  EXPECT_EQ(fast.errorType, base.errorType);
  EXPECT_EQ(fast.errorMessage, base.errorMessage);
  EXPECT_EQ(fast.stats.ne.evaluations, base.stats.ne.evaluations);
  EXPECT_EQ(fast.stats.ne.stages, base.stats.ne.stages);
  EXPECT_EQ(fast.stats.eq.evaluations, base.stats.eq.evaluations);
  EXPECT_EQ(fast.stats.eq.stages, base.stats.eq.stages);
  ExpectSameState(fast.state, base.state);
}

TEST(EngineEquivalence, NormalCDFValuesAreTheBitsOfNormalCDFInEveryBranch) {
  SetExtendedPrecision();
  // Both signs across the series, its end at 6.8, the tail formula, the tails
  // that round to 0 and 1, and 0; odd counts leave one series argument alone.
  std::vector<Extended> x = {0.0L, -0.0L, 6.8L, -6.8L, std::nextafter(6.8L, 7.0L), 40.0L, -40.0L, 1e-30L, -1e-4000L};
  for (int k = -45000; k <= 45000; ++k) x.push_back(k * 0.001L + k * 1e-7L);
  for (size_t count : {x.size(), x.size() - 1, size_t{1}, size_t{3}}) {
    std::vector<Extended> phi(count);
    NormalCDFValues(x.data(), phi.data(), static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
      const Extended expected = NormalCDF(x[i]);
      ASSERT_TRUE(SameBits("phi", static_cast<int>(i), phi[i], expected)) << "at x = " << static_cast<double>(x[i]);
    }
  }
  EXPECT_NO_THROW(CheckFpFaults());
  // A NaN raises the invalid-operation fault as NormalCDF does.
  const Extended nan[2] = {std::nanl(""), 1.0L};
  Extended phi[2];
  NormalCDFValues(nan, phi, 2);
  EXPECT_THROW(CheckFpFaults(), FloatingPointFault);
}

class ShippedExample : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedExample, FastEngineGivesTheBaselineRunToTheLastBit) {
  const Data data = ReadExample(GetParam());
  const RunRecord base = RunEngine(data, Engine::Baseline);
  ASSERT_EQ(base.errorType, "") << base.errorMessage;
  ASSERT_EQ(base.report.size(), 3 * data.noise.size() + 6);
  // The trace: "Optimization started" and two lines per stage, for each fit.
  ASSERT_EQ(base.trace.size(), static_cast<size_t>(2 + 2 * (base.stats.ne.stages + base.stats.eq.stages)));
  ExpectSameRun(RunEngine(data, Engine::Fast), base);
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedExample,
                         ::testing::Values("three-categories.txt", "five-categories.txt", "ten-categories.txt",
                                           "twenty-four-categories.txt"));

TEST(EngineEquivalence, AFirstFitThatRunsOffEndsTheRunBeforeTheSecondFitShowsAnything) {
  // The top category is empty in both rows: the unequal-variance fit runs off.
  const Data data{{10, 10, 0}, {5, 15, 0}};
  const RunRecord base = RunEngine(data, Engine::Baseline);
  ASSERT_EQ(base.errorType, "MinimizerLimit");
  ASSERT_EQ(base.errorMessage.rfind("The unequal-variance fit found no finite estimate: ", 0), 0u);
  EXPECT_TRUE(base.report.empty());
  EXPECT_EQ(base.caption, "(not set)");
  EXPECT_EQ(base.trace.front(), "Optimization started");
  const RunRecord fast = RunEngine(data, Engine::Fast);
  ExpectSameRun(fast, base);
  // The equal-variance variables keep what they held before the run.
  EXPECT_EQ(fast.state.DPrimeEq, -7.25L);
  EXPECT_EQ(fast.state.CritEq[1], -7.25L);
}

TEST(EngineEquivalence, ErrorsAfterTheFirstFitLeaveTheSameReportStateAndTrace) {
  const Data data = ReadExample("five-categories.txt");
  const RunRecord plain = RunEngine(data, Engine::Baseline);
  ASSERT_EQ(plain.errorType, "");
  const int64_t neEvaluations = plain.stats.ne.evaluations;
  const int64_t eqEvaluations = plain.stats.eq.evaluations;
  ASSERT_LT(eqEvaluations, neEvaluations);

  struct Case {
    const char* what;
    int64_t maxEvaluations;
    size_t failAtLine;
    const char* errorType;
  };
  const Case cases[] = {
      // Each fit may take eqEvaluations - 1: the first fit stops at the limit.
      {"evaluation limit in the first fit", eqEvaluations - 1, 0, "MinimizerLimit"},
      // The report fails while the second fit may still be running.
      {"report fails on the first fit's lines", 0, 3, "IoError"},
      // The report fails on the second fit's lines, after both fits.
      {"report fails on the second fit's lines", 0, 5 + 5, "IoError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOptLimits limits;
    if (c.maxEvaluations > 0) limits.maxEvaluations = c.maxEvaluations;
    const RunRecord base = RunEngine(data, Engine::Baseline, limits, c.failAtLine);
    ASSERT_EQ(base.errorType, c.errorType);
    ExpectSameRun(RunEngine(data, Engine::Fast, limits, c.failAtLine), base);
  }
}

TEST(EngineEquivalence, AnErrorInTheSecondFitComesAfterTheFirstFitsReportAndTrace) {
  // The equal-variance fit of these data needs more evaluations than the
  // unequal-variance fit, so a limit between the two stops only the second.
  const Data data{{29, 35}, {11, 23}};
  const RunRecord plain = RunEngine(data, Engine::Baseline);
  ASSERT_EQ(plain.errorType, "");
  ASSERT_LT(plain.stats.ne.evaluations, plain.stats.eq.evaluations);
  TOptLimits limits;
  limits.maxEvaluations = plain.stats.ne.evaluations;
  const RunRecord base = RunEngine(data, Engine::Baseline, limits);
  ASSERT_EQ(base.errorType, "MinimizerLimit");
  EXPECT_EQ(base.errorMessage.rfind("The equal-variance fit failed: ", 0), 0u) << base.errorMessage;
  EXPECT_EQ(base.report.size(), 5u);  // the first fit's lines only
  EXPECT_GT(base.trace.size(), 2 + 2 * static_cast<size_t>(plain.stats.ne.stages));  // and some of the second's trace
  ExpectSameRun(RunEngine(data, Engine::Fast, limits), base);
}

}  // namespace
