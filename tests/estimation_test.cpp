// The estimation run and its report. Saturated cases are checked against
// closed forms (a model with as many free parameters as free proportions fits
// them exactly), the non-saturated equal-variance fit by the stationarity of
// an independent likelihood at the reported point.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "common/errors.h"
#include "extended_compare.h"
#include "formats/io_error.h"
#include "formats/number_forms.h"
#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"

using namespace marquelin;
using marquelin::testing::ExactPhi;
using marquelin::testing::InversePhi;

namespace {

// Keeps every report line in memory, in the order written, and never fails.
class CollectingWriter : public ReportWriter {
public:
  std::vector<std::string> lines;
  void writeLine(const std::string& line) override { lines.push_back(line); }
};

// SetUp restores extended precision, clears pending floating-point faults and blanks the shared
// Analysis, so no test sees what another left behind, whatever the order.
class Estimation : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
    Analysis = TAnalysisState{};
  }
  // Writes the frequencies into the shared analysis state, so it must come after SetUp's reset.
  void SetData(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
    marquelin::testing::SetFrequencies(noise, signal);
  }
  // The caption callback writes only when a pointer was given, so callers that ignore the caption
  // pass nothing.
  std::vector<std::string> Run(std::string* caption = nullptr) {
    CollectingWriter writer;
    RunEstimation(writer, [caption](const std::string& text) {
      if (caption) *caption = text;
    });
    return writer.lines;
  }
};

}  // namespace

TEST_F(Estimation, TwoCategoriesFitBothModelsExactly) {
  SetData({30, 10}, {10, 30});
  std::string caption;
  const std::vector<std::string> report = Run(&caption);
  // 12 lines: a blank line, AIC, d', R and one criterion for the unequal-variance model, a blank
  // line, four equal-variance lines, a blank line, and one proportion line.
  ASSERT_EQ(report.size(), 12u);
  // Both models reproduce the proportions: the minimum is the saturated
  // likelihood -(60 ln 0.75 + 20 ln 0.25).
  const Extended nll = -(60 * std::log(0.75L) + 20 * std::log(0.25L));
  const Extended c = InversePhi(0.75L);  // noise: Phi(c) = 0.75; signal: Phi(c - d') = 0.25
  EXPECT_EQ(report[0], "");
  // Three parameters (d', R, c1) add 2 × 3 = 6 to twice the negative log-likelihood. The
  // equal-variance model has two parameters, so its AIC is 2 lower: 93.974.
  EXPECT_EQ(report[1], "AIC(NE) = " + GeneralForm(2 * nll + 6));
  EXPECT_EQ(report[1], "AIC(NE) = 95.974");
  EXPECT_EQ(report[2].rfind("d' = ", 0), 0u);
  EXPECT_EQ(report[3].rfind("R  = ", 0), 0u);
  EXPECT_EQ(report[4], "c[1] =  0.674");
  EXPECT_EQ(report[5], "");
  EXPECT_EQ(report[6], "AIC(Eq) = 93.974");
  // Phi(c) = 0.75 and Phi(c − d') = 0.25 make c − d' = −c, so d' = 2c ≈ 2 × 0.674 = 1.349.
  EXPECT_EQ(report[7], "d'Eq = " + GeneralForm(2 * c));
  EXPECT_EQ(report[7], "d'Eq = 1.349");
  EXPECT_EQ(report[8], "R(Fixed) = 1.0");
  EXPECT_EQ(report[9], "cEq[1] =  0.674");
  EXPECT_EQ(report[10], "");
  // The proportions are cumulative from the category upward: NPrtn[2] = 10/40 and SPrtn[2] =
  // 30/40. Category 1 has no line.
  EXPECT_EQ(report[11], "NFreq[2] = 10    NPrtn[2] = 0.250000     SFreq[2] = 30    SPrtn[2] = 0.750000");
  EXPECT_EQ(caption, "     AIC = 95.974     AIC(Eq) = 93.974");

  EXPECT_EXTENDED_NEAR(Analysis.AicEq, 2 * nll + 4, 1e-12L);
  EXPECT_EXTENDED_NEAR(Analysis.DPrimeEq, 2 * c, 1e-8L);
  // Not identified with two categories, but its signal criterion is pinned.
  EXPECT_EXTENDED_NEAR((Analysis.CritNE[1] - Analysis.DPrimeNE) / Analysis.RNE, -c, 1e-8L);
  // Category 1's cumulative proportion is not computed, so it keeps the zero from the reset.
  EXPECT_EQ(Analysis.NPrtn[1], 0);
  EXPECT_EQ(Analysis.SPrtn[1], 0);
}

// Four parameters (d', R, c1, c2) against four free proportions make the model saturated, hence
// the + 8 in the AIC below.
TEST_F(Estimation, ThreeCategoriesGiveTheUnequalVarianceModelInClosedForm) {
  SetData({60, 25, 15}, {20, 30, 50});
  const std::vector<std::string> report = Run();
  ASSERT_EQ(report.size(), 15u);
  // Noise: Phi(c1) = 0.60, Phi(c2) = 0.85. Signal: Phi((cj - d') / R) = 0.20, 0.50.
  const Extended c1 = InversePhi(0.60L), c2 = InversePhi(0.85L);
  const Extended z1 = InversePhi(0.20L), z2 = InversePhi(0.50L);
  // Each criterion satisfies cj = d' + R zj, two linear equations in two unknowns. With z2 = 0, d'
  // = c2 ≈ 1.036 and R ≈ (1.036 − 0.253) / 0.842 ≈ 0.930.
  const Extended R = (c2 - c1) / (z2 - z1);
  const Extended d = c1 - R * z1;
  EXPECT_EXTENDED_NEAR(Analysis.DPrimeNE, d, 1e-7L);
  EXPECT_EXTENDED_NEAR(Analysis.RNE, R, 1e-7L);
  EXPECT_EQ(report[2], "d' = " + GeneralForm(d));
  EXPECT_EQ(report[3], "R  = " + GeneralForm(R));
  EXPECT_EQ(report[4], "c[1] =" + CriterionForm(c1));
  EXPECT_EQ(report[5], "c[2] =" + CriterionForm(c2));
  EXPECT_EQ(report[4], "c[1] =  0.253");
  EXPECT_EQ(report[5], "c[2] =  1.036");
  const Extended nll = -(60 * std::log(0.60L) + 25 * std::log(0.25L) + 15 * std::log(0.15L) + 20 * std::log(0.20L) +
                         30 * std::log(0.30L) + 50 * std::log(0.50L));
  EXPECT_EQ(report[1], "AIC(NE) = " + GeneralForm(2 * nll + 8));
  // Proportion lines: category 3, then 2.
  EXPECT_EQ(report[13], "NFreq[3] = 15    NPrtn[3] = 0.150000     SFreq[3] = 50    SPrtn[3] = 0.500000");
  EXPECT_EQ(report[14], "NFreq[2] = 25    NPrtn[2] = 0.400000     SFreq[2] = 30    SPrtn[2] = 0.800000");
}

// Three equal-variance parameters against four free proportions leave no closed form. Instead, the
// central-difference gradient with step h = 1e-5 must fall below 1e-6 in each coordinate at the
// reported point.
TEST_F(Estimation, EqualVarianceFitIsAStationaryPointOfTheLikelihood) {
  SetData({60, 25, 15}, {20, 30, 50});
  Run();
  // Built on ExactPhi from the reference header, so the check does not share the normal CDF that
  // the run itself uses.
  const auto nll = [](Extended d, Extended c1, Extended c2) {
    return -(60 * std::log(ExactPhi(c1)) + 25 * std::log(ExactPhi(c2) - ExactPhi(c1)) + 15 * std::log(ExactPhi(-c2)) +
             20 * std::log(ExactPhi(c1 - d)) + 30 * std::log(ExactPhi(c2 - d) - ExactPhi(c1 - d)) +
             50 * std::log(ExactPhi(d - c2)));
  };
  const Extended d = Analysis.DPrimeEq, c1 = Analysis.CritEq[1], c2 = Analysis.CritEq[2];
  const Extended h = 1e-5L;
  const Extended gradient[3] = {
      (nll(d + h, c1, c2) - nll(d - h, c1, c2)) / (2 * h),
      (nll(d, c1 + h, c2) - nll(d, c1 - h, c2)) / (2 * h),
      (nll(d, c1, c2 + h) - nll(d, c1, c2 - h)) / (2 * h),
  };
  for (Extended g : gradient) EXPECT_LT(std::fabs(g), 1e-6L);
  EXPECT_EXTENDED_NEAR(Analysis.AicEq, 2 * nll(d, c1, c2) + 6, 1e-12L);
}

TEST_F(Estimation, DataTheRunCannotFitAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<int32_t> noise, signal;
    const char* message;
  };
  // Too few categories, more than 24, and zero row totals are refused. A total of zero also counts
  // when signed counts cancel, as in {4, −4, 0}.
  const Case cases[] = {
      {{5}, {7}, "The analysis needs at least 2 rating categories, but the data have 1: the equal-variance model needs "
                 "at least one criterion"},
      {std::vector<int32_t>(25, 3), std::vector<int32_t>(25, 4),
       "The analysis fits at most 24 rating categories, but the data have 25: merge neighbouring categories"},
      {{0, 0, 0}, {1, 2, 3}, "The noise frequencies add up to 0, so no proportion of noise trials can be computed: "
                             "enter the noise trials of each category"},
      {{4, -4, 0}, {1, 2, 3}, "The noise frequencies add up to 0, so no proportion of noise trials can be computed: "
                              "enter the noise trials of each category"},
      {{1, 2, 3}, {0, 0, 0}, "The signal frequencies add up to 0, so no proportion of signal trials can be computed: "
                             "enter the signal trials of each category"},
  };
  for (const Case& c : cases) {
    SetData(c.noise, c.signal);
    CollectingWriter writer;
    try {
      RunEstimation(writer, nullptr);
      ADD_FAILURE() << "not refused: " << c.message;
    } catch (const DataRefused& refused) {
      EXPECT_EQ(std::string(refused.what()), c.message);
    }
    // Each refusal must come before the first line is written.
    EXPECT_TRUE(writer.lines.empty());
  }
  // Nothing is created on disk either.
  SetData({0, 0}, {1, 1});
  const std::string path = ::testing::TempDir() + "refused_report.txt";
  // Removing any leftover file first, so the good() check below cannot be fooled by an earlier
  // run.
  std::remove(path.c_str());
  EXPECT_THROW(RunEstimationToFile(path, nullptr), DataRefused);
  EXPECT_FALSE(std::ifstream(path).good());
}

// Some such data end by the minimizer's own convergence test (an empty bottom
// category, ratings that separate perfectly) and are reported; these run off.
TEST_F(Estimation, DataWithoutAFiniteEstimateEndInAnExplanationInTheDataTerms) {
  struct Case {
    std::vector<int32_t> noise, signal;
    const char* explanation;
  };
  // Each case must fail with the fixed unequal-variance prefix, name its cause in the terms of the
  // data, and show no "nan".
  const Case cases[] = {
      {{10, 10, 0}, {5, 15, 0}, "Category 3 holds no trial in either row"},
      {{10, 10, 10}, {0, 0, 30}, "Every signal trial lies in category 3"},
      {{10, 0}, {5, 5}, "Every noise trial lies in category 1"},
  };
  for (const Case& c : cases) {
    SetData(c.noise, c.signal);
    CollectingWriter writer;
    try {
      RunEstimation(writer, nullptr);
      ADD_FAILURE() << "no error for: " << c.explanation;
    } catch (const MarquelinError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.explanation), std::string::npos) << message;
      EXPECT_EQ(message.rfind("The unequal-variance fit found no finite estimate: ", 0), 0u) << message;
      EXPECT_EQ(message.find("nan"), std::string::npos);
    }
  }
}

TEST_F(Estimation, AReportThatCannotBeCreatedRaisesTheIoError) {
  SetData({30, 10}, {10, 30});
  try {
    // A path inside a folder that does not exist must give kIoFileNotFound.
    RunEstimationToFile("/nonexistent-folder/report.txt", nullptr);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kIoFileNotFound);
  }
}

TEST_F(Estimation, AFullDiskIsReportedWhenTheReportIsClosed) {
  SetData({30, 10}, {10, 30});
  try {
    // /dev/full opens, but writes to it fail for want of space; the error must carry kIoDiskFull
    // and its fixed message.
    RunEstimationToFile("/dev/full", nullptr);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kIoDiskFull);
    EXPECT_EQ(std::string(error.what()), "ディスクがいっぱいです");
  }
}

TEST_F(Estimation, TheReportFileEndsEveryLineWithCarriageReturnAndLineFeed) {
  SetData({30, 10}, {10, 30});
  const std::string path = ::testing::TempDir() + "report_crlf.txt";
  RunEstimationToFile(path, nullptr);
  // Binary mode, so line ends reach the check without translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  // The report starts with an empty line, so the file starts with CR LF.
  EXPECT_EQ(text.substr(0, 2), "\r\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  size_t lineEnds = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\r' && text[i + 1] == '\n') ++lineEnds;
  // Twelve report lines give twelve CR LF pairs.
  EXPECT_EQ(lineEnds, 12u);
  EXPECT_EQ(text.find('\n'), 1u);  // no bare LF before the first CR LF
}
