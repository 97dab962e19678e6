// Inference after the fits, checked against independent results: binomial
// variances by the delta method where the equal-variance model is saturated,
// chi-square quantiles from tables and closed forms, identities between the
// likelihood-ratio test and goodness of fit, and hand-made degenerate tables.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/analysis_state.h"
#include "model/estimation.h"
#include "model/inference.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"

using namespace marquelin;
using marquelin::testing::ExactPhi;
using marquelin::testing::InversePhi;
using marquelin::testing::ExactDensity;

namespace {

class InferenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
    Analysis = TAnalysisState{};
  }
  Inference Fit(std::vector<int32_t> noise, std::vector<int32_t> signal) {
    marquelin::testing::SetFrequencies(noise, signal);
    DiscardingReportWriter writer;
    RunEstimation(writer, nullptr);
    return ComputeInference(Analysis);
  }
  static const ParameterEstimate& Find(const ModelInference& m, const std::string& name) {
    for (const ParameterEstimate& e : m.estimates)
      if (e.name == name) return e;
    throw std::runtime_error("no estimate " + name);
  }
};

}  // namespace

TEST(ChiSquareSurvival, MatchesTabulatedQuantilesAndClosedForms) {
  struct Case {
    Extended x, df, p;
  };
  const Case tabulated[] = {
      {3.841458820694124L, 1, 0.05L},  {6.634896601021214L, 1, 0.01L},  {5.991464547107979L, 2, 0.05L},
      {11.07049769351635L, 5, 0.05L},  {18.30703805327515L, 10, 0.05L}, {2.705543454095404L, 1, 0.10L},
      {37.56623478662507L, 20, 0.01L},
  };
  for (const Case& c : tabulated) EXPECT_EXTENDED_NEAR(ChiSquareSurvival(c.x, c.df), c.p, 1e-13L);
  for (Extended x : {0.01L, 0.5L, 1.0L, 3.0L, 10.0L, 40.0L}) {
    EXPECT_EXTENDED_NEAR(ChiSquareSurvival(x, 2), std::exp(-x / 2), 1e-17L);              // df 2: exp(-x/2)
    EXPECT_EXTENDED_NEAR(ChiSquareSurvival(x, 1), std::erfc(std::sqrt(x / 2)), 1e-17L);  // df 1: erfc
  }
  EXPECT_EQ(ChiSquareSurvival(0, 3), 1);
}

TEST_F(InferenceTest, SaturatedEqualVarianceModelHasTheBinomialStandardErrors) {
  const Inference inf = Fit({30, 10}, {12, 28});
  const ModelInference& eq = inf.equalVariance;
  ASSERT_FALSE(eq.intervalsWithheld) << eq.covarianceProblem;
  // c = Phi^-1(pn); c - d' = Phi^-1(ps); var(c) = pn(1 - pn) / (TN phi(c)^2),
  // and d' = c - (c - d') adds the independent signal-row variance.
  const Extended pn = 0.75L, ps = 0.30L, TN = 40, TS = 40;
  const Extended c = InversePhi(pn), cs = InversePhi(ps);
  const Extended varC = pn * (1 - pn) / (TN * ExactDensity(c) * ExactDensity(c));
  const Extended varCs = ps * (1 - ps) / (TS * ExactDensity(cs) * ExactDensity(cs));
  EXPECT_EXTENDED_NEAR(Find(eq, "c1").value, c, 1e-8L);
  EXPECT_EXTENDED_NEAR(*Find(eq, "c1").standardError, std::sqrt(varC), 1e-6L);
  EXPECT_EXTENDED_NEAR(*Find(eq, "d'").standardError, std::sqrt(varC + varCs), 1e-6L);
  const ParameterEstimate& d = Find(eq, "d'");
  EXPECT_EXTENDED_NEAR(*d.upper - *d.lower, 2 * 1.959963984540054L * *d.standardError, 1e-12L);
  // Equal variances: Az = Phi(d' / sqrt 2), d_a = d'.
  EXPECT_EXTENDED_NEAR(Find(eq, "Az").value, ExactPhi((c - cs) / std::sqrt(2.0L)), 1e-8L);
  EXPECT_EXTENDED_NEAR(Find(eq, "d_a").value, d.value, 1e-18L);
  EXPECT_EXTENDED_NEAR(*Find(eq, "d_a").standardError, *d.standardError, 1e-9L);
  EXPECT_LT(eq.hessianStepDiscrepancy, 1e-5L);
  // Saturated: no goodness-of-fit test (df 0), and G2 is 0.
  EXPECT_EQ(eq.df, 0);
  EXPECT_FALSE(eq.gSquaredP.has_value());
  EXPECT_LT(eq.gSquared, 1e-12L);
  // The unequal-variance model is not identified with two categories.
  EXPECT_TRUE(inf.unequalVariance.intervalsWithheld);
  EXPECT_FALSE(Find(inf.unequalVariance, "R").standardError.has_value());
}

TEST_F(InferenceTest, LikelihoodRatioEqualsTheEqualVarianceMisfitWhenTheOtherModelIsSaturated) {
  const Inference inf = Fit({60, 25, 15}, {20, 30, 50});
  const ModelInference& ne = inf.unequalVariance;
  const ModelInference& eq = inf.equalVariance;
  EXPECT_EQ(ne.df, 0);
  EXPECT_EQ(eq.df, 1);
  EXPECT_LT(ne.gSquared, 1e-12L);
  EXPECT_EXTENDED_NEAR(inf.lrStatistic, eq.gSquared, 1e-12L);
  EXPECT_EXTENDED_NEAR(inf.lrP, *eq.gSquaredP, 1e-12L);  // the statistics agree to 1e-12
  EXPECT_EXTENDED_NEAR(inf.lrP, std::erfc(std::sqrt(inf.lrStatistic / 2)), 1e-17L);
  // Information criteria from the NLL, with n = 200 trials.
  EXPECT_EXTENDED_NEAR(eq.aic, 2 * eq.nll + 6, 1e-15L);
  EXPECT_EXTENDED_NEAR(eq.bic, 2 * eq.nll + 3 * std::log(200.0L), 1e-15L);
  EXPECT_EXTENDED_NEAR(*eq.aicc, eq.aic + 2.0L * 3 * 4 / (200 - 3 - 1), 1e-15L);
  EXPECT_EXTENDED_NEAR(ne.aic, Analysis.AicNE, 1e-12L);
  // R and its z-ROC slope 1/R share one interval on the log scale.
  const ParameterEstimate& R = Find(ne, "R");
  const ParameterEstimate& slope = Find(ne, "slope");
  EXPECT_EXTENDED_NEAR(*R.lower * *slope.upper, 1, 1e-15L);
  EXPECT_EXTENDED_NEAR(*R.standardError / R.value, *slope.standardError / slope.value, 1e-15L);
  // Expected counts add up to the row totals.
  Extended noise = 0, signal = 0;
  for (const CellFit& cell : eq.cells) (cell.signalRow ? signal : noise) += cell.expected;
  EXPECT_EXTENDED_NEAR(noise, 100, 1e-12L);
  EXPECT_EXTENDED_NEAR(signal, 100, 1e-12L);
}

TEST_F(InferenceTest, DegenerateTablesAreFlaggedAndTheirIntervalsWithheld) {
  struct Case {
    std::vector<int32_t> noise, signal;
    const char* flag;
  };
  const Case cases[] = {
      {{0, 10, 10}, {0, 5, 15}, "Category 1 holds no trial in either row"},
      {{10, 5, 0, 0}, {0, 0, 4, 9}, "The noise and signal ratings do not overlap"},
      {{10, 0, 10, 8}, {5, 0, 15, 9}, "Criteria c1 and c2 coincide"},
  };
  for (const Case& c : cases) {
    const Inference inf = Fit(c.noise, c.signal);
    for (const ModelInference* m : {&inf.unequalVariance, &inf.equalVariance}) {
      bool found = false;
      for (const std::string& flag : m->flags) found = found || flag.rfind(c.flag, 0) == 0;
      EXPECT_TRUE(found) << c.flag;
      EXPECT_TRUE(m->intervalsWithheld);
      for (const ParameterEstimate& e : m->estimates) EXPECT_FALSE(e.standardError.has_value());
    }
  }
}

TEST_F(InferenceTest, SmallExpectedCountsAreWarnedAbout) {
  const Inference inf = Fit({20, 3, 2, 1}, {4, 6, 8, 12});
  ASSERT_FALSE(inf.equalVariance.warnings.empty());
  EXPECT_NE(inf.equalVariance.warnings[0].find("expected counts are below 5"), std::string::npos);
}
