// Inference after the fits, checked against independent results: binomial
// and multinomial variances propagated by hand where a model saturates the
// table, chi-square quantiles from tables and closed forms, a profile
// likelihood computed here by another route (the derivative-free minimizer on
// the window's objective with one parameter held, and bisection on the
// deviance), a reduced table fitted directly, and hand-made degenerate tables.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "heap_count.h"
#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "model/inference.h"
#include "model/likelihood.h"
#include "optimizer/UOptNoDiff.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"
#include "saturated_fit.h"

using namespace marquelin;
using marquelin::testing::ExactDensity;
using marquelin::testing::ExactPhi;
using marquelin::testing::InversePhi;
using marquelin::testing::SaturatedFit;
using marquelin::testing::SaturatedThreeCategoryFit;

namespace {

constexpr Extended kZ = 1.959963984540054235524594430520551527955L;

class InferenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
    Analysis = TAnalysisState{};
  }
  Inference Fit(std::vector<int32_t> noise, std::vector<int32_t> signal, InferenceOptions options = {}) {
    marquelin::testing::SetFrequencies(noise, signal);
    DiscardingReportWriter writer;
    RunEstimation(writer, nullptr);
    return ComputeInference(Analysis, options);
  }
  static const ParameterEstimate& Find(const ModelInference& m, const std::string& name) {
    for (const ParameterEstimate& e : m.estimates)
      if (e.name == name) return e;
    throw std::runtime_error("no estimate " + name);
  }
  static bool HasFlag(const ModelInference& m, const std::string& start) {
    for (const std::string& flag : m.flags)
      if (flag.rfind(start, 0) == 0) return true;
    return false;
  }
};

// The profile likelihood by another route: the window's objective NegLogLikNE
// minimised by the derivative-free minimizer over every parameter but one,
// which a mapping holds at psi.
enum class Profiled { DPrime, R, AzScore };
Profiled gProfiled;
Extended gPsi;
int gN;

TParamVector Expand(const TParamVector& y) {
  // y holds the free positions of the window's vector in order: 2..N+1 when
  // d' (or Az's z-score) is held, 1 and 3..N+1 when R is held.
  TParamVector x;
  for (int i = 3; i <= gN + 1; ++i) x[i] = y[i - 1];
  if (gProfiled == Profiled::R) {
    x[1] = y[1];
    x[2] = std::sqrt(gPsi - 0.01L);
  } else {
    x[2] = y[1];
    const Extended R = x[2] * x[2] + 0.01L;
    x[1] = gProfiled == Profiled::AzScore ? gPsi * std::sqrt(1 + R * R) : gPsi;
  }
  return x;
}

Extended HeldObjective(const TParamVector& y, int32_t) { return NegLogLikNE(Expand(y), gN + 1); }

// A start other than the window's fitted point (R free): R, c1 and every
// gap between neighbouring criteria.
struct ProfileStart {
  Extended R = 0, c1 = 0, gap = 0;
};

Extended ProfileNll(Profiled what, Extended psi, const ProfileStart* from = nullptr) {
  gProfiled = what;
  gPsi = psi;
  gN = Analysis.CategoryCount;
  // Start from the window's fitted point.
  TParamVector y;
  y[1] = what == Profiled::R ? Analysis.DPrimeNE : std::sqrt(Analysis.RNE - 0.01L);
  y[2] = Analysis.CritNE[1];
  for (int j = 2; j <= gN - 1; ++j) y[j + 1] = std::sqrt(Analysis.CritNE[j] - Analysis.CritNE[j - 1]);
  if (from) {
    y[1] = std::sqrt(from->R - 0.01L);
    y[2] = from->c1;
    for (int j = 2; j <= gN - 1; ++j) y[j + 1] = std::sqrt(from->gap);
  }
  MinimizeNoDiff(HeldObjective, gN, y, 1e-12L, 1e-20L, 0.1L);
  const Extended value = HeldObjective(y, gN);
  ClearFpFaults();
  return value;
}

// Where 2 (profile nll - nll) = z^2, by bisection between psi_hat and far.
Extended ProfileBound(Profiled what, Extended nllHat, Extended psiHat, Extended far) {
  Extended inside = psiHat, outside = far;
  for (int k = 0; k < 36; ++k) {  // the bracket shrinks below 1e-10
    const Extended mid = (inside + outside) / 2;
    (2 * (ProfileNll(what, mid) - nllHat) < kZ * kZ ? inside : outside) = mid;
  }
  return (inside + outside) / 2;
}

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
  EXPECT_TRUE(eq.converged);
  // c = Phi^-1(pn); c - d' = Phi^-1(ps); var(c) = pn(1 - pn) / (TN phi(c)^2),
  // and d' = c - (c - d') adds the independent signal-row variance.
  const Extended pn = 0.75L, ps = 0.30L, TN = 40, TS = 40;
  const Extended c = InversePhi(pn), cs = InversePhi(ps);
  const Extended varC = pn * (1 - pn) / (TN * ExactDensity(c) * ExactDensity(c));
  const Extended varCs = ps * (1 - ps) / (TS * ExactDensity(cs) * ExactDensity(cs));
  const ParameterEstimate& d = Find(eq, "d_prime");
  EXPECT_EXTENDED_NEAR(Find(eq, "c1").value, c, 1e-15L);
  EXPECT_EXTENDED_NEAR(d.value, c - cs, 1e-15L);
  // Within 1e-9 relative of the closed forms.
  EXPECT_EXTENDED_NEAR(*Find(eq, "c1").standardError, std::sqrt(varC), 1e-9L * std::sqrt(varC));
  EXPECT_EXTENDED_NEAR(*d.standardError, std::sqrt(varC + varCs), 1e-9L * std::sqrt(varC + varCs));
  EXPECT_EXTENDED_NEAR(eq.covariance[0][1], varC, 1e-9L * varC);  // cov(d', c) = var(c)
  EXPECT_EXTENDED_NEAR(eq.correlation[0][1], std::sqrt(varC / (varC + varCs)), 1e-9L);
  EXPECT_EXTENDED_NEAR(*d.upper - *d.lower, 2 * kZ * *d.standardError, 1e-12L);
  // Equal variances: Az = Phi(d' / sqrt 2), d_a = d'.
  EXPECT_EXTENDED_NEAR(Find(eq, "Az").value, ExactPhi((c - cs) / std::sqrt(2.0L)), 1e-15L);
  EXPECT_EXTENDED_NEAR(Find(eq, "d_a").value, d.value, 1e-18L);
  EXPECT_EXTENDED_NEAR(*Find(eq, "d_a").standardError, *d.standardError, 1e-15L);
  // Condition number of the information: the eigenvalues of the inverse of
  // the 2 x 2 covariance, in closed form.
  const Extended a = varC + varCs, b = varC, e = varC;  // [[var d', cov], [cov, var c]]
  const Extended det = a * e - b * b, tr = a + e;
  const Extended l1 = (tr + std::sqrt(tr * tr - 4 * det)) / 2, l2 = (tr - std::sqrt(tr * tr - 4 * det)) / 2;
  EXPECT_EXTENDED_NEAR(*eq.conditionNumber, l1 / l2, 1e-9L * l1 / l2);
  // Saturated: no goodness-of-fit test (df 0), G2 is 0.
  EXPECT_EQ(eq.df, 0);
  EXPECT_FALSE(eq.gSquaredP.has_value());
  EXPECT_FALSE(eq.pWithheld.empty());
  EXPECT_LT(eq.gSquared, 1e-12L);
  // With two categories the other model is not identified and the test of R = 1 has df 0.
  EXPECT_TRUE(inf.unequalVariance.intervalsWithheld);
  EXPECT_FALSE(Find(inf.unequalVariance, "R").standardError.has_value());
  EXPECT_FALSE(inf.lrStatistic.has_value());
  EXPECT_NE(inf.lrWithheld.find("two categories"), std::string::npos);
}

TEST_F(InferenceTest, SaturatedUnequalVarianceModelHasTheMultinomialDeltaMethodStandardErrors) {
  const Inference inf = Fit({25, 10, 5}, {6, 12, 22});
  const ModelInference& ne = inf.unequalVariance;
  ASSERT_FALSE(ne.intervalsWithheld) << ne.covarianceProblem;
  const Extended TN = 40, TS = 40;
  const Extended F[2] = {25 / TN, 35 / TN}, G[2] = {6 / TS, 18 / TS};
  // Covariance of (c1, c2, z1, z2) from the cumulative shares, carried to
  // (d', ln R, c1, c2) through the closed-form maximum.
  const SaturatedFit fit = SaturatedThreeCategoryFit(F, G, TN, TS);
  const Extended *c = fit.c, *z = fit.z;
  const Extended R = fit.R, dprime = fit.dprime;
  const auto& V = fit.V;

  EXPECT_EXTENDED_NEAR(Find(ne, "d_prime").value, dprime, 1e-14L);
  EXPECT_EXTENDED_NEAR(Find(ne, "R").value, R, 1e-14L);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      EXPECT_EXTENDED_NEAR(ne.covariance[a][b], V[a][b], 1e-9L * std::sqrt(V[a][a] * V[b][b])) << a << "," << b;
  EXPECT_EXTENDED_NEAR(*Find(ne, "d_prime").standardError, std::sqrt(V[0][0]), 1e-9L * std::sqrt(V[0][0]));
  EXPECT_EXTENDED_NEAR(*Find(ne, "R").standardError, R * std::sqrt(V[1][1]), 1e-9L * R * std::sqrt(V[1][1]));
  // The z-ROC intercept a = d'/R = c1/R - z1, its variance by the delta
  // method over the covariance built here.
  const Extended ga = 1 / R, gb = -dprime / R;
  const Extended seA = std::sqrt(ga * ga * V[0][0] + 2 * ga * gb * V[0][1] + gb * gb * V[1][1]);
  EXPECT_EXTENDED_NEAR(Find(ne, "zroc_intercept").value, c[0] / R - z[0], 1e-14L);
  EXPECT_EXTENDED_NEAR(*Find(ne, "zroc_intercept").standardError, seA, 1e-9L * seA);
  EXPECT_EQ(ne.df, 0);
}

TEST_F(InferenceTest, LikelihoodRatioEqualsTheEqualVarianceMisfitWhenTheOtherModelIsSaturated) {
  const Inference inf = Fit({60, 25, 15}, {20, 30, 50});
  const ModelInference& ne = inf.unequalVariance;
  const ModelInference& eq = inf.equalVariance;
  EXPECT_EQ(ne.df, 0);
  EXPECT_EQ(eq.df, 1);
  EXPECT_LT(ne.gSquared, 1e-12L);
  ASSERT_TRUE(inf.lrStatistic.has_value()) << inf.lrWithheld;
  EXPECT_EXTENDED_NEAR(*inf.lrStatistic, eq.gSquared, 1e-12L);
  EXPECT_EXTENDED_NEAR(*inf.lrP, *eq.gSquaredP, 1e-12L);
  EXPECT_EXTENDED_NEAR(*inf.lrP, std::erfc(std::sqrt(*inf.lrStatistic / 2)), 1e-17L);
  // Information criteria from the NLL, with n = 200 trials.
  EXPECT_EXTENDED_NEAR(eq.aic, 2 * eq.nll + 6, 1e-15L);
  EXPECT_EXTENDED_NEAR(eq.bic, 2 * eq.nll + 3 * std::log(200.0L), 1e-15L);
  EXPECT_EXTENDED_NEAR(*eq.aicc, eq.aic + 2.0L * 3 * 4 / (200 - 3 - 1), 1e-15L);
  // The polished maximum is never below the exact engine's.
  EXPECT_LE(ne.aic, Analysis.AicNE + 1e-12L);
  EXPECT_EXTENDED_NEAR(ne.aic, Analysis.AicNE, 1e-9L);
  // R and its z-ROC slope 1/R share one interval on the log scale, Wald and profile.
  const ParameterEstimate& R = Find(ne, "R");
  const ParameterEstimate& slope = Find(ne, "zroc_slope");
  EXPECT_EXTENDED_NEAR(*R.lower * *slope.upper, 1, 1e-15L);
  EXPECT_EXTENDED_NEAR(*R.profileLower * *slope.profileUpper, 1, 1e-15L);
  EXPECT_EXTENDED_NEAR(*R.standardError / R.value, *slope.standardError / slope.value, 1e-15L);
  // Expected counts add up to the row totals.
  Extended noise = 0, signal = 0;
  for (const CellFit& cell : eq.cells) (cell.signalRow ? signal : noise) += cell.expected;
  EXPECT_EXTENDED_NEAR(noise, 100, 1e-12L);
  EXPECT_EXTENDED_NEAR(signal, 100, 1e-12L);
}

TEST_F(InferenceTest, ProfileIntervalsMatchAProfileComputedByAnotherRoute) {
  const Inference inf = Fit({58, 27, 22, 12, 6}, {11, 14, 19, 31, 50});
  const ModelInference& ne = inf.unequalVariance;
  ASSERT_FALSE(ne.intervalsWithheld);
  const Extended nllHat = ne.nll;
  const ParameterEstimate& d = Find(ne, "d_prime");
  const ParameterEstimate& R = Find(ne, "R");
  const ParameterEstimate& az = Find(ne, "Az");
  const Extended u = InversePhi(az.value);
  struct Case {
    Profiled what;
    Extended hat, lowerFar, upperFar, lower, upper;
  };
  const Case cases[] = {
      {Profiled::DPrime, d.value, d.value - 5 * *d.standardError, d.value + 5 * *d.standardError, *d.profileLower,
       *d.profileUpper},
      {Profiled::R, R.value, 0.3L * R.value, 3 * R.value, *R.profileLower, *R.profileUpper},
      {Profiled::AzScore, u, u - 1, u + 1, InversePhi(*az.profileLower), InversePhi(*az.profileUpper)},
  };
  for (const Case& c : cases) {
    // The minimizer reaches the profile to about 1e-11 of the nll; the bound
    // moves by that over the deviance's slope, about 1e-9 here.
    EXPECT_EXTENDED_NEAR(c.lower, ProfileBound(c.what, nllHat, c.hat, c.lowerFar), 1e-7L);
    EXPECT_EXTENDED_NEAR(c.upper, ProfileBound(c.what, nllHat, c.hat, c.upperFar), 1e-7L);
  }
  // The profile interval of 1/R is that of R turned over.
  EXPECT_EXTENDED_NEAR(*Find(ne, "zroc_slope").profileUpper, 1 / *R.profileLower, 1e-15L);
}

// Once its thread has searched a bound, a profile search asks the heap for
// nothing (its constrained fits keep their storage on the thread), and finds
// the bound the inference reports.
TEST_F(InferenceTest, AProfileSearchOnAThreadThatHasSearchedBeforeUsesNoHeap) {
  const std::vector<int32_t> noise = {58, 27, 22, 12, 6}, signal = {11, 14, 19, 31, 50};
  const Inference inf = Fit(noise, signal);
  const ModelInference& ne = inf.unequalVariance;
  ASSERT_FALSE(ne.intervalsWithheld);
  const ParameterEstimate& d = Find(ne, "d_prime");
  const SdtModel& model = ModelOf(RatingModel::UnequalVariance);
  const RatingCounts counts = marquelin::testing::Counts(noise, signal);
  const std::vector<Extended> hat = GaussianTheta(ne);
  ProfileLikelihoodBound(model, counts, hat, ne.nll, 0, d.value, *d.standardError, +1);
  std::optional<Extended> upper;
  {
    HeapCount heap;
    upper = ProfileLikelihoodBound(model, counts, hat, ne.nll, 0, d.value, *d.standardError, +1);
    EXPECT_EQ(heap.count(), 0);
  }
  ASSERT_TRUE(upper);
  // The inference's constrained fits take the double route, these Extended
  // steps: both reach the root's tolerance of 1e-12 in the deviance.
  EXPECT_EXTENDED_NEAR(*upper, *d.profileUpper, 1e-9L);
}

TEST_F(InferenceTest, AProfileWithTwoBranchesIsBoundedWhereTheLowerBranchCrossesTheCutOff) {
  // Ten trials a row in three categories: with d' held low, R has two local
  // optima (near 0.2 and near 3), and the profile is the lower of the two.
  // At the reported bound, the profile over a grid of starts must reach the
  // cut-off, not lie below it (the bound of the branch through the estimate).
  const Inference inf = Fit({6, 1, 2}, {1, 1, 5});
  const ModelInference& ne = inf.unequalVariance;
  ASSERT_FALSE(ne.intervalsWithheld);
  const ParameterEstimate& d = Find(ne, "d_prime");
  ASSERT_TRUE(d.profileLower.has_value());
  Extended profile = HUGE_VALL;
  for (Extended R : {0.2L, 1.0L, 4.0L})
    for (Extended c1 : {-1.0L, -0.5L, 0.0L, 0.5L})
      for (Extended gap : {0.1L, 0.5L, 1.0L}) {
        const ProfileStart from{R, c1, gap};
        profile = std::min(profile, ProfileNll(Profiled::DPrime, *d.profileLower, &from));
      }
  // The minimizer reaches the profile to about 1e-11 of the nll.
  EXPECT_EXTENDED_NEAR(2 * (profile - ne.nll), kZ * kZ, 1e-8L);
}

TEST_F(InferenceTest, AzIntervalsStayInsideTheUnitInterval) {
  const Inference inf = Fit({40, 8, 2, 0, 1}, {0, 1, 2, 9, 38});
  for (const ModelInference* m : {&inf.unequalVariance, &inf.equalVariance}) {
    const ParameterEstimate& az = Find(*m, "Az");
    ASSERT_TRUE(az.lower.has_value()) << m->covarianceProblem;
    EXPECT_GT(*az.lower, 0);
    EXPECT_LT(*az.upper, 1);
    EXPECT_LT(*az.lower, az.value);
    EXPECT_GT(*az.upper, az.value);
    // Symmetric on the z-score scale of Az.
    EXPECT_EXTENDED_NEAR(InversePhi(*az.upper) - InversePhi(az.value), InversePhi(az.value) - InversePhi(*az.lower),
                         1e-12L);
    ASSERT_TRUE(az.profileUpper.has_value());
    EXPECT_LT(*az.profileUpper, 1);
  }
}

TEST_F(InferenceTest, CategoriesEmptyInBothRowsCountInNeitherTermOfTheDegreesOfFreedom) {
  // Five categories, the lowest empty: the table of the other four has
  // 2 x 3 = 6 free proportions against 5 (4) parameters.
  const Inference inf = Fit({0, 20, 15, 8, 4}, {0, 5, 10, 15, 22});
  EXPECT_EQ(inf.unequalVariance.df, 1);
  EXPECT_EQ(inf.equalVariance.df, 2);
  // That fit leaves a criterion at infinity: flagged, with its tests withheld.
  EXPECT_TRUE(HasFlag(inf.unequalVariance, "Category 1 holds no trial in either row"));
  EXPECT_FALSE(inf.unequalVariance.gSquaredP.has_value());
  EXPECT_FALSE(inf.unequalVariance.pWithheld.empty());
  EXPECT_FALSE(inf.lrStatistic.has_value());
  EXPECT_NE(inf.lrWithheld.find("boundary"), std::string::npos);
  EXPECT_GE(inf.unequalVariance.gSquared, 0);

  // Merged, it is the four-category table fitted directly; its p-value then
  // is the chi-square tail at df 1 (tables' 0.05 point checked above).
  InferenceOptions merge;
  merge.mergeEmpty = true;
  const Inference merged = ComputeInference(Analysis, merge);
  EXPECT_EQ(merged.mergedCategories, std::vector<int>{1});
  EXPECT_EQ(merged.categories, 4);
  const Inference direct = Fit({20, 15, 8, 4}, {5, 10, 15, 22});
  EXPECT_EXTENDED_NEAR(merged.unequalVariance.nll, direct.unequalVariance.nll, 1e-13L * direct.unequalVariance.nll);
  EXPECT_EQ(merged.unequalVariance.df, 1);
  ASSERT_TRUE(merged.unequalVariance.gSquaredP.has_value());
  EXPECT_EXTENDED_NEAR(*merged.unequalVariance.gSquaredP, std::erfc(std::sqrt(merged.unequalVariance.gSquared / 2)),
                       1e-17L);
  // The fit of the empty-category table approaches the merged table's nll.
  EXPECT_NEAR(static_cast<double>(inf.unequalVariance.nll), static_cast<double>(direct.unequalVariance.nll), 1e-6);
}

// Merging keeps the data's numbering: c_i lies between categories i and i+1
// of the data in every output. The empty end category's criterion lies at
// -inf, the inner one's equals its neighbour, and every other number is the
// merged table's (fitted directly here), standard errors included.
TEST_F(InferenceTest, MergedCategoriesKeepTheirCriteriaInPlaceAndTheOthersTheirIntervals) {
  InferenceOptions merge;
  merge.mergeEmpty = true;
  Fit({0, 20, 15, 0, 8, 4}, {0, 5, 10, 0, 15, 22});
  const Inference merged = ComputeInference(Analysis, merge);
  const Inference direct = Fit({20, 15, 8, 4}, {5, 10, 15, 22});
  EXPECT_EQ(merged.mergedCategories, (std::vector<int>{1, 4}));
  for (auto [m, d] : {std::pair{&merged.unequalVariance, &direct.unequalVariance},
                      std::pair{&merged.equalVariance, &direct.equalVariance}}) {
    auto estimate = [](const ModelInference& mi, const std::string& name) {
      for (const ParameterEstimate& e : mi.estimates)
        if (e.name == name) return e;
      ADD_FAILURE() << "no " << name;
      return ParameterEstimate{};
    };
    EXPECT_EQ(m->parameters, d->parameters);  // counted as the merged table has them
    EXPECT_EXTENDED_NEAR(m->aic, d->aic, 1e-12L * d->aic);
    const ParameterEstimate dPrime = estimate(*m, "d_prime");
    ASSERT_TRUE(dPrime.standardError.has_value());
    EXPECT_EXTENDED_NEAR(*dPrime.standardError, *estimate(*d, "d_prime").standardError, 1e-9L);
    EXPECT_EQ(estimate(*m, "c1").value, -std::numeric_limits<Extended>::infinity());
    // Data c2 (between 2 and 3) is the merged c1; c3 and c4 straddle the empty
    // category 4, so both are the merged c2, which only c3 carries with its SE.
    EXPECT_EXTENDED_NEAR(estimate(*m, "c2").value, estimate(*d, "c1").value, 1e-9L);
    EXPECT_EXTENDED_NEAR(*estimate(*m, "c2").standardError, *estimate(*d, "c1").standardError, 1e-9L);
    EXPECT_EXTENDED_NEAR(estimate(*m, "c3").value, estimate(*d, "c2").value, 1e-9L);
    EXPECT_EQ(estimate(*m, "c4").value, estimate(*m, "c3").value);
    EXPECT_FALSE(estimate(*m, "c4").standardError.has_value());
    EXPECT_EXTENDED_NEAR(estimate(*m, "c5").value, estimate(*d, "c3").value, 1e-9L);
    EXPECT_EQ(m->notes, (std::vector<std::string>{
                            "Category 1 holds no trial in either row: the table is fitted with it merged, so c1 "
                            "lies at -inf",
                            "Category 4 holds no trial in either row: the table is fitted with it merged, so c4 "
                            "equals c3"}));
    EXPECT_TRUE(m->flags.empty());
    EXPECT_FALSE(m->intervalsWithheld);
    EXPECT_EQ(m->cells.size(), 12u);
    EXPECT_EQ(m->cells[4].category, 5);
    EXPECT_EQ(m->cells[4].observed, 8);
  }
  EXPECT_TRUE(merged.lrStatistic.has_value());
}

TEST_F(InferenceTest, DegenerateTablesAreFlaggedAndTheirTestsAndIntervalsWithheld) {
  struct Case {
    std::vector<int32_t> noise, signal;
    const char* flag;
  };
  const Case cases[] = {
      {{0, 10, 10}, {0, 5, 15}, "Category 1 holds no trial in either row"},
      {{10, 5, 0, 0}, {0, 0, 4, 9}, "The noise and signal ratings do not overlap"},
      {{30, 10, 2, 0, 0}, {0, 0, 3, 9, 40}, "The noise and signal ratings overlap only in category 3"},
      {{10, 0, 10, 8}, {5, 0, 15, 9}, "Category 2 holds no trial in either row, so criteria c1 and c2 coincide"},
  };
  for (const Case& c : cases) {
    const Inference inf = Fit(c.noise, c.signal);
    for (const ModelInference* m : {&inf.unequalVariance, &inf.equalVariance}) {
      EXPECT_TRUE(HasFlag(*m, c.flag)) << c.flag;
      EXPECT_TRUE(m->intervalsWithheld);
      EXPECT_FALSE(m->gSquaredP.has_value());
      EXPECT_GE(m->gSquared, 0);
      for (const ParameterEstimate& e : m->estimates) EXPECT_FALSE(e.standardError.has_value());
    }
    EXPECT_FALSE(inf.lrStatistic.has_value()) << c.flag;
    EXPECT_FALSE(inf.lrWithheld.empty());
  }
}

TEST_F(InferenceTest, EachModelStandsAloneWhenStartedFromTheData) {
  // The same table from the data's start instead of the exact engine's fit:
  // the same maximum.
  const Inference fromFit = Fit({58, 27, 22, 12, 6}, {11, 14, 19, 31, 50});
  InferenceOptions alone;
  alone.exactFitsInState = false;
  const Inference fromData = ComputeInference(Analysis, alone);
  EXPECT_EQ(fromData.unequalVariance.start, "data");
  for (auto [a, b] : {std::pair{&fromFit.unequalVariance, &fromData.unequalVariance},
                      std::pair{&fromFit.equalVariance, &fromData.equalVariance}}) {
    EXPECT_EXTENDED_NEAR(a->nll, b->nll, 1e-15L * a->nll);
    EXPECT_EXTENDED_NEAR(a->estimates[0].value, b->estimates[0].value, 1e-9L);
  }
}

TEST_F(InferenceTest, AddingAConstantToEveryCellFitsTheAmendedTable) {
  // Two categories, half a trial added: the equal-variance maximum reproduces
  // the amended shares, Phi(c) = 30.5/41 and Phi(c - d') = 12.5/41.
  marquelin::testing::SetFrequencies({30, 10}, {12, 28});
  InferenceOptions add;
  add.add = 0.5L;
  add.exactFitsInState = false;
  const Inference inf = ComputeInference(Analysis, add);
  EXPECT_EQ(inf.added, 0.5L);
  EXPECT_EXTENDED_NEAR(inf.noiseTrials, 41, 1e-18L);
  EXPECT_EXTENDED_NEAR(inf.totalTrials, 82, 1e-18L);
  const Extended c = InversePhi(30.5L / 41), cs = InversePhi(12.5L / 41);
  EXPECT_EXTENDED_NEAR(Find(inf.equalVariance, "c1").value, c, 1e-15L);
  EXPECT_EXTENDED_NEAR(Find(inf.equalVariance, "d_prime").value, c - cs, 1e-15L);
}

TEST_F(InferenceTest, EmpiricalAreaIsTheTrapezoidsUnderTheObservedPoints) {
  // Points from the top: (0.1, 0.5), (0.4, 0.8), then (1, 1):
  // 0.1 * 0.25 + 0.3 * 0.65 + 0.6 * 0.9 = 0.025 + 0.195 + 0.54 = 0.76.
  const Inference inf = Fit({6, 3, 1}, {2, 3, 5});
  EXPECT_EXTENDED_NEAR(inf.empiricalArea, 0.76L, 1e-18L);
}

TEST_F(InferenceTest, ANegativeDPrimeIsWarnedAbout) {
  const Inference inf = Fit({5, 10, 30}, {30, 12, 6});
  for (const ModelInference* m : {&inf.unequalVariance, &inf.equalVariance}) {
    EXPECT_LT(m->estimates[0].value, 0);
    bool warned = false;
    for (const std::string& w : m->warnings) warned = warned || w.rfind("d' is negative", 0) == 0;
    EXPECT_TRUE(warned);
  }
}

TEST_F(InferenceTest, SmallExpectedCountsAreWarnedAbout) {
  const Inference inf = Fit({20, 3, 2, 1}, {4, 6, 8, 12});
  ASSERT_FALSE(inf.equalVariance.warnings.empty());
  EXPECT_NE(inf.equalVariance.warnings[0].find("expected counts are below 5"), std::string::npos);
}

namespace {

// The Gaussian models' fits in double precision against the same inference
// in Extended throughout, an implementation that shares the formulas but
// none of double's rounding: every number within 1e-9 relative (the summary
// prints ten digits), the standard errors within 1e-9 of the Extended
// information's, every flag, warning and note the same. Numbers that are zero
// to rounding (the G2 and Pearson statistic of a saturated fit) carry about
// 1e-13 of double's rounding: they are held to 1e-12 absolute.
struct CountTable {
  const char* name;
  std::vector<int32_t> noise, signal;
  bool mergeEmpty = true;
};

class DoublePrecisionFits : public ::testing::TestWithParam<CountTable> {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
    Analysis = TAnalysisState{};
  }
};

::testing::AssertionResult Close(const char* what, Extended fast, Extended exact) {
  if (std::isinf(fast) || std::isinf(exact)) {
    if (fast == exact) return ::testing::AssertionSuccess();
  } else if (std::fabs(fast - exact) <= 1e-9L * std::max(std::fabs(fast), std::fabs(exact)) + 1e-12L) {
    return ::testing::AssertionSuccess();
  }
  char text[200];
  std::snprintf(text, sizeof text, "%s: double route %.17Lg, Extended %.17Lg", what, fast, exact);
  return ::testing::AssertionFailure() << text;
}

::testing::AssertionResult Close(const std::string& what, const std::optional<Extended>& fast,
                                 const std::optional<Extended>& exact) {
  if (fast.has_value() != exact.has_value())
    return ::testing::AssertionFailure() << what << ": present in " << (fast ? "the double route" : "Extended") << " only";
  return fast ? Close(what.c_str(), *fast, *exact) : ::testing::AssertionSuccess();
}

void ExpectSameInference(const ModelInference& fast, const ModelInference& exact) {
  SCOPED_TRACE(exact.name);
  EXPECT_EQ(fast.error, exact.error);
  EXPECT_EQ(fast.converged, exact.converged);
  EXPECT_EQ(fast.flags, exact.flags);
  EXPECT_EQ(fast.warnings, exact.warnings);
  EXPECT_EQ(fast.notes, exact.notes);
  EXPECT_EQ(fast.covarianceProblem, exact.covarianceProblem);
  EXPECT_TRUE(Close("nll", fast.nll, exact.nll));
  EXPECT_TRUE(Close("AIC", fast.aic, exact.aic));
  EXPECT_TRUE(Close("BIC", fast.bic, exact.bic));
  EXPECT_TRUE(Close("AICc", fast.aicc, exact.aicc));
  EXPECT_TRUE(Close("G2", fast.gSquared, exact.gSquared));
  EXPECT_TRUE(Close("Pearson", fast.pearsonChiSquare, exact.pearsonChiSquare));
  EXPECT_TRUE(Close("G2 p", fast.gSquaredP, exact.gSquaredP));
  EXPECT_TRUE(Close("condition number", fast.conditionNumber, exact.conditionNumber));
  ASSERT_EQ(fast.estimates.size(), exact.estimates.size());
  for (size_t i = 0; i < exact.estimates.size(); ++i) {
    const ParameterEstimate &f = fast.estimates[i], &e = exact.estimates[i];
    EXPECT_EQ(f.name, e.name);
    EXPECT_TRUE(Close(e.name.c_str(), f.value, e.value));
    EXPECT_TRUE(Close(e.name + " SE", f.standardError, e.standardError));
    EXPECT_TRUE(Close(e.name + " Wald lower", f.lower, e.lower));
    EXPECT_TRUE(Close(e.name + " Wald upper", f.upper, e.upper));
    EXPECT_TRUE(Close(e.name + " profile lower", f.profileLower, e.profileLower));
    EXPECT_TRUE(Close(e.name + " profile upper", f.profileUpper, e.profileUpper));
  }
  ASSERT_EQ(fast.covariance.size(), exact.covariance.size());
  for (size_t a = 0; a < exact.covariance.size(); ++a)
    for (size_t b = 0; b < exact.covariance.size(); ++b) {
      // Relative to the entry's scale, sqrt(V_aa V_bb): a covariance near 0 is 0 to that scale.
      const Extended scale = std::sqrt(exact.covariance[a][a] * exact.covariance[b][b]);
      EXPECT_TRUE(Close("covariance / scale", fast.covariance[a][b] / scale, exact.covariance[a][b] / scale));
    }
}

TEST_P(DoublePrecisionFits, GiveTheNumbersOfTheExtendedFits) {
  const CountTable& table = GetParam();
  marquelin::testing::SetFrequencies(table.noise, table.signal);
  InferenceOptions options;
  options.exactFitsInState = false;
  options.mergeEmpty = table.mergeEmpty;
  InferenceOptions extended = options;
  extended.doublePrecision = false;
  const Inference fast = ComputeInference(Analysis, options);
  const Inference exact = ComputeInference(Analysis, extended);
  ExpectSameInference(fast.unequalVariance, exact.unequalVariance);
  ExpectSameInference(fast.equalVariance, exact.equalVariance);
  EXPECT_TRUE(Close("LR statistic", fast.lrStatistic, exact.lrStatistic));
  EXPECT_TRUE(Close("LR p", fast.lrP, exact.lrP));
  EXPECT_EQ(fast.lrWithheld, exact.lrWithheld);
}

INSTANTIATE_TEST_SUITE_P(
    InferenceTest, DoublePrecisionFits,
    ::testing::Values(
        // The shipped examples.
        CountTable{"three", {12, 7, 1}, {3, 9, 20}},
        CountTable{"five", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}},
        CountTable{"ten", {31, 24, 18, 14, 9, 7, 6, 3, 2, 0}, {4, 6, 7, 9, 12, 13, 15, 17, 20, 27}},
        CountTable{"twenty_four",
                   {7, 4, 6, 9, 12, 16, 19, 23, 27, 29, 31, 32, 31, 29, 27, 23, 19, 16, 12, 9, 6, 4, 3, 4},
                   {2, 0, 2, 2, 3, 4, 6, 8, 9, 12, 14, 16, 18, 20, 22, 23, 24, 25, 24, 23, 22, 20, 18, 79}},
        // A profile of d' with two branches.
        CountTable{"two branches", {6, 1, 2}, {1, 1, 5}},
        // Rows far apart: the profiles reach far into both tails.
        CountTable{"far apart", {90, 8, 2, 0, 0}, {0, 1, 3, 16, 80}},
        // An nll near 2e4, where double's rounding of the deviance is largest.
        CountTable{"large counts", {5800, 2700, 2200, 1200, 600}, {1100, 1400, 1900, 3100, 5000}},
        // Two categories: the unequal-variance model is not identified.
        CountTable{"two categories", {30, 10}, {12, 28}},
        // A middle category empty in both rows, merged and left as it is.
        CountTable{"empty merged", {20, 0, 10, 5}, {5, 0, 10, 20}},
        CountTable{"empty kept", {20, 0, 10, 5}, {5, 0, 10, 20}, false},
        // An end category empty in both rows: c1 runs off.
        CountTable{"empty end", {0, 20, 10, 5}, {0, 5, 10, 20}, false}),
    [](const ::testing::TestParamInfo<CountTable>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
