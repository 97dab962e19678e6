// The models as values: the likelihood composed from each model's cumulative
// probabilities, its gradient and Hessian against Richardson-extrapolated
// differences, the composed route against the Gaussian models' dedicated
// one, each area against numerical integration of the model's ROC curve,
// the nested special cases against the simpler model, and the published
// contaminated-binormal fit of Van Dyke's treatment 1, reader 1 table.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/inference.h"
#include "model/newton_fit.h"
#include "model/normal.h"
#include "model/rating_model.h"

using namespace marquelin;
using marquelin::testing::Counts;
using marquelin::testing::InferChosen;

namespace {

const SdtModel& Model(const std::string& name) {
  const SdtModel* model = FindModel(name);
  EXPECT_NE(model, nullptr) << name;
  return *model;
}

FixedDerivatives Composed(const SdtModel& m, const RatingCounts& c, const std::vector<Extended>& theta,
                          bool derivatives = true) {
  FixedDerivatives out;
  ComposedNegLogLikInto(m, c, theta.data(), derivatives, out);
  return out;
}

Extended Value(const SdtModel& m, const RatingCounts& c, const std::vector<Extended>& theta) {
  const FixedDerivatives v = Composed(m, c, theta, false);
  EXPECT_TRUE(v.defined);
  return v.nll;
}

// (4 D(h/2) - D(h)) / 3 cancels the h^2 term of central differences.
Extended FirstDifference(const SdtModel& m, const RatingCounts& c, const std::vector<Extended>& t, size_t i,
                         Extended h) {
  auto D = [&](Extended s) {
    std::vector<Extended> up = t, down = t;
    up[i] += s, down[i] -= s;
    return (Value(m, c, up) - Value(m, c, down)) / (2 * s);
  };
  return (4 * D(h / 2) - D(h)) / 3;
}

Extended SecondDifference(const SdtModel& m, const RatingCounts& c, const std::vector<Extended>& t, size_t i,
                          size_t j, Extended h) {
  auto D = [&](Extended s) {
    auto at = [&](Extended si, Extended sj) {
      std::vector<Extended> p = t;
      p[i] += si, p[j] += sj;
      return Value(m, c, p);
    };
    return (at(s, s) - at(s, -s) - at(-s, s) + at(-s, -s)) / (4 * s * s);
  };
  return (4 * D(h / 2) - D(h)) / 3;
}

struct DerivativeCase {
  std::string model;
  std::vector<int32_t> noise, signal;
  std::vector<Extended> theta;  // interior: every parameter a step away from its bounds
};

class ComposedDerivatives : public ::testing::TestWithParam<DerivativeCase> {};

TEST_P(ComposedDerivatives, MatchExtrapolatedDifferences) {
  const DerivativeCase& c = GetParam();
  const SdtModel& m = Model(c.model);
  const RatingCounts counts = Counts(c.noise, c.signal);
  const FixedDerivatives d = Composed(m, counts, c.theta);
  ASSERT_TRUE(d.defined);
  const size_t k = c.theta.size();
  ASSERT_EQ(static_cast<int>(k), m.parameterCount(counts.N));
  // Steps of 1e-3 leave an h^4 error near 1e-12 and a rounding error near
  // 1e-19 / 1e-6: 1e-7 relative to the entry's scale holds both.
  const Extended h = 1e-3L;
  for (size_t i = 0; i < k; ++i) {
    const Extended fd = FirstDifference(m, counts, c.theta, i, h);
    EXPECT_EXTENDED_NEAR(d.gradient[i], fd, 1e-7L * (1 + std::fabs(fd))) << "gradient " << i;
    for (size_t j = 0; j < k; ++j) {
      const Extended sd = SecondDifference(m, counts, c.theta, i, j, h);
      EXPECT_EXTENDED_NEAR(d.hessian[i][j], sd, 1e-6L * (1 + std::fabs(sd))) << "hessian " << i << "," << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ComposedDerivatives,
    ::testing::Values(
        DerivativeCase{"ev", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {1.1L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{"uv", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {1.1L, 0.2L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{"mixture", {47, 9, 10, 2, 1}, {4, 1, 2, 10, 28}, {0.8L, 2.9L, 0.4L, 0.8L, 1.6L, 2.2L}},
        DerivativeCase{"mixture", {5, 0, 7}, {1, 9, 3}, {0.3L, 0.6L, -0.2L, 0.9L}},
        DerivativeCase{"mixture", {12, 3}, {4, 11}, {0.5L, 1.5L, 0.4L}},
        DerivativeCase{"dpsd", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {0.3L, 0.9L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{"dpsd-rn", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {0.3L, 0.2L, 0.9L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{"dpsd-uv", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {0.3L, 0.9L, 1.4L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{"dpsd-uv", {5, 0, 7}, {1, 9, 3}, {0.1L, -0.4L, 0.6L, -0.2L, 0.9L}},
        // The proper binormal model on either side of c = 0, with its second
        // term large (d_a small against |c|) and small (c = 0.05).
        DerivativeCase{"proper", {47, 9, 10, 2, 1}, {4, 1, 2, 10, 28}, {2.1L, -0.3L, -0.5L, 0.0L, 0.8L, 1.4L}},
        DerivativeCase{"proper", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {1.5L, 0.4L, -0.8L, -0.2L, 0.3L, 0.7L}},
        DerivativeCase{"proper", {12, 6, 4, 3}, {3, 5, 7, 10}, {0.3L, -0.5L, 0.05L, 0.3L, 0.6L}},
        DerivativeCase{"proper", {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {1.0L, 0.05L, -0.8L, -0.2L, 0.3L, 0.7L}}));

// The composed route and the Gaussian models' own give the same numbers up
// to rounding: two derivations of the same formulas.
TEST(ComposedLikelihood, AgreesWithTheGaussianModelsOwnRoute) {
  const RatingCounts counts = Counts({40, 1, 0, 2, 9}, {3, 2, 8, 60, 20});
  for (const std::string name : {"ev", "uv"}) {
    const SdtModel& m = Model(name);
    std::vector<Extended> theta = {1.3L};
    if (name == "uv") theta.push_back(0.3L);
    for (Extended c : {-0.4L, 0.2L, 0.9L, 1.7L}) theta.push_back(c);
    FixedDerivatives own;
    m.negLogLikInto(counts, theta.data(), true, own);
    const FixedDerivatives composed = Composed(m, counts, theta);
    ASSERT_TRUE(own.defined && composed.defined);
    EXPECT_EXTENDED_NEAR(composed.nll, own.nll, 1e-16L * own.nll);
    for (size_t i = 0; i < theta.size(); ++i) {
      EXPECT_EXTENDED_NEAR(composed.gradient[i], own.gradient[i], 1e-15L * (1 + std::fabs(own.gradient[i])));
      for (size_t j = 0; j < theta.size(); ++j)
        EXPECT_EXTENDED_NEAR(composed.hessian[i][j], own.hessian[i][j], 1e-15L * (1 + std::fabs(own.hessian[i][j])));
    }
  }
}

// The area under the curve (Q_N(x), Q_S(x)), x from +40 down to -40, by
// Simpson's rule in x: the integral of Q_S dQ_N = -Q_S(x) dG_N/dx dx; then
// the straight segment that joins the curve's end to (1, 1) (a noise
// recollection process ends the curve at false-alarm rate 1 - Rn).
Extended IntegratedArea(const SdtModel& m, const std::vector<Extended>& params, Extended a = -40, Extended b = 40) {
  auto integrand = [&](Extended x) {
    Cumulative n, s;
    m.cumulative(false, params.data(), x, true, n);
    m.cumulative(true, params.data(), x, false, s);
    return s.Q * n.d[kCriterionSlot];
  };
  const int steps = 20000;
  const Extended h = (b - a) / steps;
  Extended sum = integrand(a) + integrand(b);
  for (int i = 1; i < steps; ++i) sum += (i % 2 ? 4 : 2) * integrand(a + i * h);
  Cumulative n, s;
  m.cumulative(false, params.data(), a, false, n);
  m.cumulative(true, params.data(), a, false, s);
  return sum * h / 3 + (1 - n.Q) * (s.Q + 1) / 2;
}

struct AreaCase {
  std::string model;
  std::vector<Extended> params;
  // The stretch of the criterion axis the curve is traced over: the proper
  // binormal model's decision axis ends at d_a sqrt(1 + c^2) / (4c).
  Extended from = -40, to = 40;
};

AreaCase Proper(Extended da, Extended c) {
  // A hair inside the end, where rounding could put the point beyond it.
  const Extended end = da * std::sqrt(1 + c * c) / (4 * c) * (1 - 1e-15L);
  return {"proper", {da, c}, c < 0 ? end : -40, c < 0 ? 40 : end};
}

class ModelArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ModelArea, MatchesTheIntegralOfItsRocCurveAndHasItsGradient) {
  const AreaCase& c = GetParam();
  const SdtModel& m = Model(c.model);
  std::vector<Extended> gradient(c.params.size());
  const Extended area = m.area(c.params.data(), gradient.data());
  EXPECT_EXTENDED_NEAR(area, IntegratedArea(m, c.params, c.from, c.to), 1e-12L);
  for (size_t i = 0; i < c.params.size(); ++i) {
    auto at = [&](Extended s) {
      std::vector<Extended> p = c.params;
      p[i] += s;
      return m.area(p.data(), nullptr);
    };
    const Extended h = 1e-3L;
    const Extended fd = (4 * (at(h / 2) - at(-h / 2)) / h - (at(h) - at(-h)) / (2 * h)) / 3;
    EXPECT_EXTENDED_NEAR(gradient[i], fd, 1e-10L) << "area gradient " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelArea,
                         ::testing::Values(AreaCase{"ev", {1.2L}}, AreaCase{"uv", {1.2L, 0.4L}},
                                           AreaCase{"mixture", {0.7L, 2.1L}}, AreaCase{"mixture", {0.2L, 0.5L}},
                                           AreaCase{"dpsd", {0.3L, 0.8L}}, AreaCase{"dpsd-rn", {0.3L, 0.2L, 0.8L}},
                                           AreaCase{"dpsd-uv", {0.25L, 1.1L, 1.6L}},
                                           Proper(2.1255412315L, -0.2980072344L), Proper(0.8L, 0.5L),
                                           Proper(1.5L, -0.02L), Proper(0.4L, 0.9L), Proper(0.2L, -0.7L)));

// Van Dyke's treatment 1, reader 1 table (ratings 1..5, 5 the surest
// abnormal). The published contaminated-binormal fit: mu 3.112787, alpha
// 0.8831465, area 0.929328, NLL 115.9279 without the multinomial constant.
const std::vector<int32_t> kVanDykeNormal = {47, 9, 10, 2, 1};
const std::vector<int32_t> kVanDykeAbnormal = {4, 1, 2, 10, 28};

TEST(MixtureModel, ReproducesThePublishedContaminatedBinormalFit) {
  const SdtModel& m = Model("mixture");
  const NewtonSummary s =
      NewtonFit(m, Counts(kVanDykeNormal, kVanDykeAbnormal), {0.9L, 3, 0.45L, 0.85L, 1.7L, 2.2L});
  ASSERT_TRUE(s.converged) << s.boundaryReason;
  EXPECT_TRUE(s.atBound.empty());
  // The published estimates stop about 2e-6 short of the maximum (a few
  // millionths of a standard error, as a quasi-Newton stop leaves them);
  // their NLL and area agree to every printed digit.
  EXPECT_EXTENDED_NEAR(s.theta[0], 0.8831465L, 3e-6L);
  EXPECT_EXTENDED_NEAR(s.theta[1], 3.112787L, 3e-6L);
  EXPECT_EXTENDED_NEAR(s.nll, 115.9279L, 5e-5L);
  EXPECT_EXTENDED_NEAR(m.area(s.theta.data(), nullptr), 0.929328L, 5e-7L);
}

// With lambda = 1 the mixture is the equal-variance model, criteria and all.
TEST(MixtureModel, AtLambdaOneIsTheEqualVarianceModel) {
  const RatingCounts counts = Counts(kVanDykeNormal, kVanDykeAbnormal);
  const std::vector<Extended> ev = {1.9L, 0.4L, 0.8L, 1.6L, 2.2L};
  std::vector<Extended> mixture = {1};
  mixture.insert(mixture.end(), ev.begin(), ev.end());
  EXPECT_EXTENDED_NEAR(Value(Model("mixture"), counts, mixture), Value(Model("ev"), counts, ev), 1e-15L * 100);
}

// A signal distribution narrower than the noise's (R = 0.8), which no
// mixture with lambda < 1 can give (mixing widens it): the maximum lies on
// lambda = 1, an answer the fit reports as a bound, where the mixture is the
// equal-variance model and so has its fit.
TEST(MixtureModel, RestsOnLambdaOneForANarrowSignalDistribution) {
  // d' = 1, R = 0.8, criteria -0.5, 0.5, 1.5; 10000 trials a row, rounded.
  const RatingCounts counts = Counts({3085, 3829, 2418, 668}, {304, 2356, 4680, 2660});
  const NewtonSummary ev = NewtonFit(Model("ev"), counts, {1, -0.5L, 0.5L, 1.5L});
  const NewtonSummary s = NewtonFit(Model("mixture"), counts, {0.8L, 1.4L, -0.5L, 0.5L, 1.5L});
  ASSERT_EQ(s.atBound, std::vector<int>{0});
  EXPECT_EQ(s.theta[0], 1);
  EXPECT_TRUE(s.converged);
  EXPECT_EXTENDED_NEAR(s.theta[1], ev.theta[0], 1e-9L);
  EXPECT_EXTENDED_NEAR(s.nll, ev.nll, 1e-9L);
}

}  // namespace

namespace {

// The inference of the chosen models on Van Dyke's table: the published
// area's standard error (0.02718903, the delta method), and the test of
// lambda = 1 against the equal-variance model, whose null lies on the
// boundary and so halves the chi-square(1) tail.
TEST(ChosenModels, GiveThePublishedAreaErrorAndTheBoundaryTest) {
  TAnalysisState state;
  state.CategoryCount = 5;
  for (int i = 1; i <= 5; ++i) state.NFreq[i] = kVanDykeNormal[static_cast<size_t>(i - 1)], state.SFreq[i] = kVanDykeAbnormal[static_cast<size_t>(i - 1)];
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = {"ev", "mixture"};
  const Inference inf = ComputeInference(state, options);
  ASSERT_EQ(inf.chosen.models.size(), 2u);
  const ModelInference& mixture = inf.chosen.models[1];
  ASSERT_TRUE(mixture.error.empty()) << mixture.error;
  const ParameterEstimate& area = mixture.estimates.back();
  ASSERT_EQ(area.name, "area");
  ASSERT_TRUE(area.standardError);
  // To 1e-8: the published point lies about 2e-6 short of the maximum.
  EXPECT_EXTENDED_NEAR(*area.standardError, 0.02718903L, 1e-8L);
  ASSERT_EQ(inf.chosen.nestedTests.size(), 1u);
  const NestedTest& t = inf.chosen.nestedTests[0];
  ASSERT_TRUE(t.statistic && t.p);
  EXPECT_TRUE(t.boundaryNull);
  const Extended g2 = 2 * (inf.chosen.models[0].nll - mixture.nll);
  EXPECT_EXTENDED_NEAR(*t.statistic, g2, 1e-12L);
  // Half the chi-square(1) tail: erfc(sqrt(G2 / 2)) / 2.
  EXPECT_EXTENDED_NEAR(*t.p, std::erfc(std::sqrt(g2 / 2)) / 2, 1e-15L);
  Extended weights = 0;
  for (const ModelComparison& c : inf.chosen.comparison) weights += c.akaikeWeight;
  EXPECT_EXTENDED_NEAR(weights, 1, 1e-18L);
}

}  // namespace

namespace {

// P(X <= h, Y <= k) as the integral over x < h of phi(x) Phi((k - rho x) / sqrt(1 - rho^2)),
// by Simpson's rule from x = -40.
Extended IntegratedBivariateCdf(Extended h, Extended k, Extended rho) {
  const Extended s = std::sqrt(1 - rho * rho);
  auto integrand = [&](Extended x) {
    return std::exp(-x * x / 2) / std::sqrt(2 * 3.14159265358979323846264338327950288L) *
           std::erfc(-(k - rho * x) / s / std::sqrt(Extended{2})) / 2;
  };
  const int steps = 40000;
  const Extended a = -40, step = (h - a) / steps;
  Extended sum = integrand(a) + integrand(h);
  for (int i = 1; i < steps; ++i) sum += (i % 2 ? 4 : 2) * integrand(a + i * step);
  return sum * step / 3;
}

struct BivariateCase {
  Extended h, k, rho;
};

class BivariateNormal : public ::testing::TestWithParam<BivariateCase> {};

TEST_P(BivariateNormal, MatchesTheIntegralOfItsConditionalDistribution) {
  const BivariateCase& c = GetParam();
  EXPECT_EXTENDED_NEAR(BivariateNormalCdf(c.h, c.k, c.rho), IntegratedBivariateCdf(c.h, c.k, c.rho), 1e-14L);
}

// The proper binormal area's own case (k = 0, rho = -(1 - c^2) / (1 + c^2),
// near -1 for c near 0), either argument 0, both, mixed signs, and |a| > 1
// where Owen's T is reflected.
INSTANTIATE_TEST_SUITE_P(Cases, BivariateNormal,
                         ::testing::Values(BivariateCase{-1.5029L, 0, -0.8368L}, BivariateCase{-0.3L, 0, -0.9992L},
                                           BivariateCase{0, 0, 0.4L}, BivariateCase{0, -1.2L, 0.3L},
                                           BivariateCase{0.7L, -0.4L, 0.6L}, BivariateCase{-2.2L, 1.3L, -0.5L},
                                           BivariateCase{1.1L, 2.5L, 0.95L}, BivariateCase{-0.5L, -0.6L, 0.1L},
                                           BivariateCase{3.0L, 0, -0.2L}));

// Van Dyke's treatment 1, reader 1 table: the published proper binormal fit,
// c -0.2980072344, d_a 2.1255412315, area 0.9340403616. The published point
// lies 2.5e-12 in NLL short of the maximum (a quasi-Newton stop, a few
// millionths of a standard error away), so the estimates agree to 3e-7; the
// published area differs from the area formula at the published point itself
// by 1.1e-8 (a 30-digit integration of the ROC curve gives the formula's
// 0.93404035079), so the area agrees to 5e-8.
TEST(ProperBinormalModel, ReproducesThePublishedFit) {
  const SdtModel& m = Model("proper");
  const RatingCounts counts = Counts(kVanDykeNormal, kVanDykeAbnormal);
  const NewtonSummary s = NewtonFit(m, counts, {2, -0.2L, -0.6L, -0.1L, 0.7L, 1.3L});
  ASSERT_TRUE(s.converged) << s.boundaryReason;
  EXPECT_TRUE(s.atBound.empty());
  EXPECT_EXTENDED_NEAR(s.theta[0], 2.1255412315L, 5e-7L);
  EXPECT_EXTENDED_NEAR(s.theta[1], -0.2980072344L, 5e-7L);
  EXPECT_EXTENDED_NEAR(m.area(s.theta.data(), nullptr), 0.9340403616L, 5e-8L);
  const Extended published[2] = {2.1255412315L, -0.2980072344L};
  // (The integration took the published values as doubles: 2e-16 from these.)
  EXPECT_EXTENDED_NEAR(m.area(published, nullptr), 0.934040350790931622566L, 1e-15L);
  // The same maximum: with c held at the published value the best NLL lies
  // barely above the free maximum.
  NewtonOptions held;
  held.fixedParameter = 1;
  std::vector<Extended> start = s.theta;
  start[1] = published[1];
  const NewtonSummary h = NewtonFit(m, counts, start, held);
  EXPECT_GE(h.nll, s.nll - 1e-13L);
  EXPECT_LE(h.nll, s.nll + 1e-11L);
}

// At c = 0 the proper binormal model is the equal-variance model on the v
// axis (v = x - d'/2), and it stays continuous as c leaves 0 on either side,
// where its second term first enters.
TEST(ProperBinormalModel, AtCZeroIsTheEqualVarianceModel) {
  const RatingCounts counts = Counts(kVanDykeNormal, kVanDykeAbnormal);
  const std::vector<Extended> ev = {1.9L, 0.4L, 0.8L, 1.6L, 2.2L};
  const Extended evNll = Value(Model("ev"), counts, ev);
  for (const Extended c : {0.0L, 1e-9L, -1e-9L, 2e-3L, -2e-3L}) {
    std::vector<Extended> proper = {ev[0], c};
    for (size_t j = 1; j < ev.size(); ++j) proper.push_back(ev[j] - ev[0] / 2);
    // The nll's slope in c at 0 is of order 100: a step c moves it by about 100 |c|.
    EXPECT_EXTENDED_NEAR(Value(Model("proper"), counts, proper), evNll, 1e-15L * 100 + 200 * std::fabs(c)) << c;
  }
}

// The test of c = 0 against the equal-variance model: an interior null, so
// the plain chi-square(1) tail.
TEST(ProperBinormalModel, IsTestedAgainstTheEqualVarianceModel) {
  TAnalysisState state;
  state.CategoryCount = 5;
  for (int i = 1; i <= 5; ++i)
    state.NFreq[i] = kVanDykeNormal[static_cast<size_t>(i - 1)], state.SFreq[i] = kVanDykeAbnormal[static_cast<size_t>(i - 1)];
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = {"ev", "proper"};
  const Inference inf = ComputeInference(state, options);
  ASSERT_EQ(inf.chosen.models.size(), 2u);
  const ModelInference& proper = inf.chosen.models[1];
  ASSERT_TRUE(proper.error.empty()) << proper.error;
  EXPECT_TRUE(proper.bounds.empty());
  EXPECT_EQ(proper.startsAgreed, proper.starts);
  ASSERT_EQ(inf.chosen.nestedTests.size(), 1u);
  const NestedTest& t = inf.chosen.nestedTests[0];
  EXPECT_EQ(t.hypothesis, "c_proper = 0");
  EXPECT_FALSE(t.boundaryNull);
  ASSERT_TRUE(t.statistic && t.p);
  const Extended g2 = 2 * (inf.chosen.models[0].nll - proper.nll);
  EXPECT_EXTENDED_NEAR(*t.statistic, g2, 1e-12L);
  EXPECT_EXTENDED_NEAR(*t.p, std::erfc(std::sqrt(g2 / 2)), 1e-15L);
  const ParameterEstimate& area = proper.estimates.back();
  ASSERT_EQ(area.name, "area");
  EXPECT_EXTENDED_NEAR(area.value, 0.9340403616L, 5e-8L);
  for (const std::string& flag : proper.flags) EXPECT_EQ(flag.find("not identified"), std::string::npos) << flag;
}

// A table whose signal row is the noise row's but for a trial moved toward
// the "noise" end: its maximum is the chance line, where the proper model's
// d_a and c go to 0 together (at any ratio of the two the curve is the chance
// line) and the mixture's lambda goes to 0 (then no d' changes a
// probability). The parameter left without information is named in plain
// words and gets no standard error or interval; the area is the chance
// line's, which every point of the ridge shares.
struct RidgeCase {
  const char* model;
  const char* unidentified;
};

class ModelOnARidge : public ::testing::TestWithParam<RidgeCase> {};

TEST_P(ModelOnARidge, NamesTheParameterNotIdentifiedAndWithholdsItsIntervals) {
  TAnalysisState state;
  state.CategoryCount = 3;
  const int noise[] = {10, 8, 6}, signal[] = {11, 8, 5};
  for (int i = 1; i <= 3; ++i) state.NFreq[i] = noise[i - 1], state.SFreq[i] = signal[i - 1];
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = {GetParam().model};
  const Inference inf = ComputeInference(state, options);
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  const std::string words = std::string(GetParam().unidentified) + " is not identified";
  EXPECT_TRUE(std::any_of(m.flags.begin(), m.flags.end(),
                          [&](const std::string& f) { return f.find(words) != std::string::npos; }))
      << "no flag says '" << words << "'";
  EXPECT_NE(m.covarianceProblem.find(words), std::string::npos) << m.covarianceProblem;
  EXPECT_TRUE(m.intervalsWithheld);
  EXPECT_TRUE(m.covariance.empty());
  for (const ParameterEstimate& e : m.estimates) {
    if (e.name != GetParam().unidentified) continue;
    EXPECT_FALSE(e.standardError);
    EXPECT_FALSE(e.lower || e.upper || e.profileLower || e.profileUpper);
  }
  EXPECT_EQ(m.estimates.back().name, "area");
  EXPECT_NEAR(static_cast<double>(m.estimates.back().value), 0.5, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelOnARidge,
                         ::testing::Values(RidgeCase{"proper", "c_proper"}, RidgeCase{"mixture", "d_prime"}),
                         [](const auto& info) { return std::string(info.param.model); });

// The ridge may also end with its parameters held on bounds: here the
// mixture's fit rests with d' on 0 and lambda on 1, where lambda has no
// slope at all. Converged or not, it is the ridge: lambda is named as not
// identified and no standard error is given, not even the area's degenerate
// delta-method one (0, with d' and lambda both held); a profile interval of
// lambda, if any, is the whole of [0, 1].
TEST(MixtureModel, AFitHeldOnBoundsAlongTheRidgeIsFlaggedAsOne) {
  const Inference inf = InferChosen({3, 37, 49, 0, 1, 12, 8}, {12, 41, 22, 6, 2, 25, 3}, {"mixture"});
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_TRUE(std::any_of(m.flags.begin(), m.flags.end(),
                          [](const std::string& f) { return f.find("lambda is not identified") != std::string::npos; }));
  EXPECT_TRUE(m.intervalsWithheld);
  for (const ParameterEstimate& e : m.estimates) {
    EXPECT_FALSE(e.standardError || e.lower || e.upper) << e.name;
    if (e.name == "lambda" && e.profileLower) {
      EXPECT_EQ(*e.profileLower, 0);
      ASSERT_TRUE(e.profileUpper);
      EXPECT_EQ(*e.profileUpper, 1);
    }
  }
}

// A table whose proper binormal maximum lies at d_a = 0 with c far from 0
// (c about -0.61): there a shift of every criterion by d_a sqrt(1 + c^2) /
// (4c) makes up for d_a to first order, so the likelihood rises along a flat
// ridge all the way to the bound, and a free fit only creeps toward it. The
// fit is reported on the bound, d_a = 0, with c and the criteria identified
// (standard errors from the information with d_a held), not as a crawl
// stopped somewhere near 0 with standard errors in the thousands. The
// expected maximum is that of an independent program (Nelder-Mead over c
// and the criteria with d_a = 0, the likelihood written out from the model's
// formulas in double precision): nll 210.559331453, c -0.60522228.
TEST(ProperBinormalModel, AMaximumTheRidgeLeadsToIsReportedOnTheBound) {
  const Inference inf = InferChosen({30, 25, 10, 1, 0}, {15, 13, 13, 11, 45}, {"proper"});
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_TRUE(m.converged);
  ASSERT_EQ(m.bounds.size(), 1u);
  EXPECT_EQ(m.bounds[0].rfind("d_a lies on its bound 0", 0), 0u) << m.bounds[0];
  EXPECT_EXTENDED_NEAR(m.nll, 210.559331453L, 1e-8L);
  EXPECT_EQ(m.estimates[0].name, "d_a");
  EXPECT_EQ(m.estimates[0].value, 0);
  ASSERT_EQ(m.estimates[1].name, "c_proper");
  EXPECT_EXTENDED_NEAR(m.estimates[1].value, -0.60522228L, 1e-7L);
  for (size_t i = 1; i + 1 < m.estimates.size(); ++i) {
    ASSERT_TRUE(m.estimates[i].standardError) << m.estimates[i].name;
    EXPECT_LT(*m.estimates[i].standardError, 1) << m.estimates[i].name;  // not the thousands of a crawl
  }
  for (const std::string& flag : m.flags) EXPECT_EQ(flag.find("not identified"), std::string::npos) << flag;
}

}  // namespace

namespace {

const ModelInference& Chosen(const Inference& inf, const std::string& name) {
  for (const ModelInference& m : inf.chosen.models)
    if (m.name == name) return m;
  ADD_FAILURE() << name;
  return inf.chosen.models.front();
}

const ParameterEstimate& Estimate(const ModelInference& m, const std::string& name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return e;
  ADD_FAILURE() << name;
  return m.estimates.front();
}

// Every number a fit reports is finite where it is present.
void ExpectNoNan(const ModelInference& m) {
  EXPECT_TRUE(std::isfinite(m.nll) && std::isfinite(m.aic) && std::isfinite(m.gSquared)) << m.name;
  for (const ParameterEstimate& e : m.estimates) {
    EXPECT_TRUE(std::isfinite(e.value)) << m.name << " " << e.name;
    for (const std::optional<Extended>& x : {e.standardError, e.lower, e.upper, e.profileLower, e.profileUpper}) {
      if (x) {
        EXPECT_TRUE(std::isfinite(*x)) << m.name << " " << e.name;
      }
    }
  }
}

// A signal distribution narrower than the noise's (d' = 1, R = 0.8): no
// recollection can narrow it, so the dual-process fit puts Ro at 0, where it
// is the equal-variance model with d' = F. The bound is an answer with its
// flag, Ro's interval is one-sided from 0, and the test of Ro = 0 finds
// nothing (G2 0, p 1 by the boundary mixture).
TEST(DualProcessModel, RestsOnRoZeroForANarrowSignalDistribution) {
  const Inference inf = InferChosen({3085, 3829, 2418, 668}, {304, 2356, 4680, 2660}, {"ev", "dpsd"});
  const ModelInference& ev = Chosen(inf, "ev");
  const ModelInference& dpsd = Chosen(inf, "dpsd");
  ASSERT_TRUE(dpsd.error.empty()) << dpsd.error;
  ASSERT_EQ(dpsd.bounds.size(), 1u);
  EXPECT_EQ(dpsd.bounds[0].rfind("Ro lies on its bound 0", 0), 0u) << dpsd.bounds[0];
  EXPECT_EQ(Estimate(dpsd, "Ro").value, 0);
  ASSERT_TRUE(Estimate(dpsd, "Ro").profileLower);
  EXPECT_EQ(*Estimate(dpsd, "Ro").profileLower, 0);
  EXPECT_EXTENDED_NEAR(Estimate(dpsd, "F").value, Estimate(ev, "d_prime").value, 1e-9L);
  EXPECT_EXTENDED_NEAR(dpsd.nll, ev.nll, 1e-9L);
  ExpectNoNan(dpsd);
  ASSERT_EQ(inf.chosen.nestedTests.size(), 1u);
  const NestedTest& t = inf.chosen.nestedTests[0];
  EXPECT_TRUE(t.boundaryNull);
  ASSERT_TRUE(t.statistic && t.p);
  EXPECT_EQ(*t.statistic, 0);
  EXPECT_EQ(*t.p, 1);
}

// The shipped five-category example: the noise-recollection model puts Rn at
// 0 (it is then the dual-process model, and has its fit), and the dual-process
// model with free familiarity variance puts Ro at 0, where it is the
// unequal-variance model (F = d', sigma_F = R). There its area's profile
// interval, found as the extreme areas at the cut-off deviance, is the
// unequal-variance model's Az interval, found by profiling d'/sqrt(1 + R^2).
TEST(DualProcessModel, RestsOnRnZeroAndOnTheUnequalVarianceModel) {
  const Inference inf = InferChosen({58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}, {"uv", "dpsd", "dpsd-rn", "dpsd-uv"});
  const ModelInference& uv = Chosen(inf, "uv");
  const ModelInference& dpsd = Chosen(inf, "dpsd");
  const ModelInference& rn = Chosen(inf, "dpsd-rn");
  const ModelInference& fam = Chosen(inf, "dpsd-uv");
  for (const ModelInference* m : {&uv, &dpsd, &rn, &fam}) {
    ASSERT_TRUE(m->error.empty()) << m->error;
    ExpectNoNan(*m);
  }
  ASSERT_EQ(rn.bounds.size(), 1u);
  EXPECT_EQ(rn.bounds[0].rfind("Rn lies on its bound 0", 0), 0u) << rn.bounds[0];
  EXPECT_EQ(Estimate(rn, "Rn").value, 0);
  EXPECT_EXTENDED_NEAR(rn.nll, dpsd.nll, 1e-9L);
  EXPECT_EXTENDED_NEAR(Estimate(rn, "Ro").value, Estimate(dpsd, "Ro").value, 1e-7L);

  ASSERT_EQ(fam.bounds.size(), 1u);
  EXPECT_EQ(fam.bounds[0].rfind("Ro lies on its bound 0", 0), 0u) << fam.bounds[0];
  EXPECT_EXTENDED_NEAR(Estimate(fam, "F").value, Estimate(uv, "d_prime").value, 1e-8L);
  EXPECT_EXTENDED_NEAR(Estimate(fam, "sigma_F").value, Estimate(uv, "R").value, 1e-8L);
  const ParameterEstimate& area = Estimate(fam, "area");
  const ParameterEstimate& az = Estimate(uv, "Az");
  ASSERT_TRUE(area.profileLower && area.profileUpper && az.profileLower && az.profileUpper);
  EXPECT_EXTENDED_NEAR(*area.profileLower, *az.profileLower, 1e-9L);
  EXPECT_EXTENDED_NEAR(*area.profileUpper, *az.profileUpper, 1e-9L);
}

// A three-category table that the noise-recollection model fits exactly with
// Ro at 0 and one parameter to spare: every profile is flat at the maximum
// for a stretch, where the constrained fits' deviance rounds to a hair below
// 0. That is a flat profile, not a fault. The fit is the saturated one (the
// nll of the observed proportions, by hand 152.566142728592), not above the
// equal-variance fit that it nests with Ro = Rn = 0, and Ro's bound is named.
TEST(DualProcessModel, AFlatProfileOnASaturatedTableKeepsTheFit) {
  const Inference inf = InferChosen({83, 39, 6}, {2, 21, 49}, {"ev", "dpsd-rn"});
  const ModelInference& ev = Chosen(inf, "ev");
  const ModelInference& rn = Chosen(inf, "dpsd-rn");
  ASSERT_TRUE(rn.error.empty()) << rn.error;
  ExpectNoNan(rn);
  EXPECT_EXTENDED_NEAR(rn.nll, 152.566142728592L, 1e-9L);
  EXPECT_LE(rn.nll, ev.nll);
  ASSERT_EQ(rn.bounds.size(), 1u);
  EXPECT_EQ(rn.bounds[0].rfind("Ro lies on its bound 0", 0), 0u) << rn.bounds[0];
  const ParameterEstimate& ro = Estimate(rn, "Ro");
  ASSERT_TRUE(ro.profileLower && ro.profileUpper);
  EXPECT_EQ(*ro.profileLower, 0);
  EXPECT_GT(*ro.profileUpper, 0);
}

// A table whose constrained fits near F's lower bound let a criterion creep
// off toward infinity, so that some end unconverged and are rerun from the
// last maximum; a rerun that stalls lower on the ridge must not replace the
// higher maximum. F's lower profile bound from an independent fit of the same
// likelihood (R's nlminb polished by L-BFGS-B: maximum at nll 440.93045737,
// deviance 3.841461 at the bound against the cut-off 3.841459, slope -18 per
// unit of F) is 1.3765888; the bound that kept the worse reruns lay 1.0e-4
// above it, where that fit's deviance is 3.8396.
TEST(DualProcessModel, ProfileBoundKeepsTheHigherOfARunAndItsRerun) {
  const Inference inf = InferChosen({29, 6, 5, 18, 6, 6, 6, 5, 7, 6, 4, 3, 0, 1, 0},
                                    {0, 0, 1, 0, 1, 0, 4, 3, 6, 11, 15, 11, 19, 8, 17}, {"dpsd-rn"});
  const ModelInference& rn = Chosen(inf, "dpsd-rn");
  ASSERT_TRUE(rn.error.empty()) << rn.error;
  EXPECT_EXTENDED_NEAR(rn.nll, 440.93045737L, 1e-7L);
  const ParameterEstimate& f = Estimate(rn, "F");
  ASSERT_TRUE(f.profileLower);
  EXPECT_EXTENDED_NEAR(*f.profileLower, 1.3765888L, 1e-6L);
}

}  // namespace

namespace {

// sigma_F of the dual-process model with unequal familiarity can have a
// standard error larger than itself, so its Wald bound, where the profile
// search starts, lies below 0 where no fit has a value. The bound is left
// open there and every other number stands.
TEST(DualProcessModel, ASigmaFWhoseWaldBoundLiesBelowZeroKeepsItsFit) {
  TAnalysisState state;
  state.CategoryCount = 6;
  const int noise[] = {25, 9, 9, 10, 9, 8}, signal[] = {10, 6, 6, 16, 15, 37};
  for (int i = 1; i <= 6; ++i) state.NFreq[i] = noise[i - 1], state.SFreq[i] = signal[i - 1];
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = {"dpsd-uv"};
  const Inference inf = ComputeInference(state, options);
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  const ParameterEstimate& sigma = m.estimates[2];
  ASSERT_EQ(sigma.name, "sigma_F");
  ASSERT_TRUE(sigma.standardError);
  EXPECT_LT(sigma.value - kNormalQuantile975 * *sigma.standardError, 0);
  EXPECT_FALSE(sigma.profileLower);
  ASSERT_TRUE(sigma.profileUpper);
  EXPECT_GT(*sigma.profileUpper, sigma.value);
  for (const ParameterEstimate& e : m.estimates)
    for (const std::optional<Extended>& b : {e.profileLower, e.profileUpper})
      if (b) {
        EXPECT_TRUE(std::isfinite(*b)) << e.name;
      }
}


// Profile bounds the search once got wrong. sigma_F is stepped as its
// logarithm and c_proper as its inverse hyperbolic tangent, and the search's
// slope must be taken along the parameter itself: it once missed the first
// bound and stopped the second at 0.4888, where the profile deviance is 3.31.
// The mixture's lambda: a constrained
// fit that stalled at lambda = 0.318 looked outside the interval, and the
// bracket closed on it (the deviance there is 3.01); the bound was once
// reported at 0.3712 (deviance 2.16). The proper binormal area's lower
// bound on two tables whose maximum lies near the ridge d_a -> 0 (d_a about
// 2e-4 on the second): tilted fits near it stall in one precision or the
// other, and each table's bound was once missing. The area's root is that of
// the minimum nll at a given area (d_a solved from the area's closed form
// with Owen's T, Nelder-Mead over c and the criteria).
// Each expected bound is the root of the
// profile deviance = 3.841459 found by bisection in an independent program
// (Nelder-Mead over the other parameters, on the likelihood written out from
// the models' formulas in double precision).
struct ProfileRootCase {
  std::vector<int32_t> noise, signal;
  std::string model, parameter;
  int side;         // -1: the lower bound, +1: the upper
  double expected;
};

void PrintTo(const ProfileRootCase& c, std::ostream* os) { *os << c.model << ' ' << c.parameter; }

class ProfileBound : public ::testing::TestWithParam<ProfileRootCase> {};

TEST_P(ProfileBound, FindsTheRootOfTheProfileDeviance) {
  const ProfileRootCase& p = GetParam();
  const Inference inf = InferChosen(p.noise, p.signal, {p.model});
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  const auto e = std::find_if(m.estimates.begin(), m.estimates.end(),
                              [&](const ParameterEstimate& x) { return x.name == p.parameter; });
  ASSERT_NE(e, m.estimates.end());
  const std::optional<Extended>& bound = p.side < 0 ? e->profileLower : e->profileUpper;
  ASSERT_TRUE(bound) << p.parameter;
  EXPECT_NEAR(static_cast<double>(*bound), p.expected, 2e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileBound,
    ::testing::Values(ProfileRootCase{{43, 14, 16, 22, 9}, {16, 4, 6, 15, 24}, "dpsd-uv", "sigma_F", -1,
                                             0.68866723281},
                      ProfileRootCase{{48, 36, 17, 32, 5, 3}, {0, 3, 9, 30, 8, 21}, "proper", "c_proper", +1,
                                             0.62658855684},
                      ProfileRootCase{{20, 5, 5, 14, 19, 6, 4, 3, 4, 5}, {6, 2, 3, 5, 11, 10, 5, 4, 1, 18},
                                      "mixture", "lambda", -1, 0.27373164973},
                      ProfileRootCase{{26, 9, 18, 7, 8}, {2, 2, 25, 15, 28}, "proper", "area", -1, 0.71499485847},
                      ProfileRootCase{{58, 29, 18, 25, 16}, {29, 14, 12, 15, 40}, "proper", "area", -1, 0.59865669522},
                      // The maximum at d_a = 0 that a ridge leads to (the table of
                      // AMaximumTheRidgeLeadsToIsReportedOnTheBound): the one-sided
                      // interval of d_a, and c's upper bound, where constrained fits
                      // started at d_a = 0 once stayed there (a saddle) and put the
                      // bound at -0.4915, where the deviance is 0.18.
                      ProfileRootCase{{30, 25, 10, 1, 0}, {15, 13, 13, 11, 45}, "proper", "d_a", +1, 1.63160307106},
                      ProfileRootCase{{30, 25, 10, 1, 0}, {15, 13, 13, 11, 45}, "proper", "c_proper", +1,
                                      -0.25136630806},
                      // Its area's lower bound, and another such table's: the tilted
                      // fits from d_a = 0 once stepped off the bound on what was left
                      // of a vanishing slope and drifted along the ridge.
                      ProfileRootCase{{30, 25, 10, 1, 0}, {15, 13, 13, 11, 45}, "proper", "area", -1,
                                      0.79084759597},
                      ProfileRootCase{{56, 33, 25, 17, 2}, {23, 11, 16, 26, 52}, "proper", "area", -1,
                                      0.73758126855},
                      // The mixture's area with lambda on its bound 1: the first tilt
                      // was too far for the fits (they ran off toward lambda's ridge)
                      // and the bound was missing until a tilt too far is halved.
                      ProfileRootCase{{56, 38, 10, 5, 0}, {0, 1, 11, 40, 41}, "mixture", "area", -1,
                                      0.96450970296}),
    [](const ::testing::TestParamInfo<ProfileRootCase>& info) {
      return info.param.parameter + std::to_string(info.index);
    });

// The area's tilted fits can jump over the cut-off: on this table the
// mixture's fits that lower the area stay at lambda = 1 until, past one tilt,
// they leave it for lambda near 0.95, and the deviance of the points they
// reach goes from 1.77^2 to 2.18^2 with nothing between. The search's
// bracket closes on the tilt where that happens; the bound was once reported
// there, at an area whose deviance is 3.14, not 3.84. No point at the
// cut-off is reached, so no lower bound is given.
TEST(AreaProfile, GivesNoBoundWhereTheTiltedFitsJumpOverTheCutOff) {
  const Inference inf = InferChosen({28, 22, 12, 0, 0}, {0, 3, 18, 21, 35}, {"mixture"});
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  const ParameterEstimate& area = m.estimates.back();
  ASSERT_EQ(area.name, "area");
  ASSERT_TRUE(area.standardError);
  EXPECT_FALSE(area.profileLower) << static_cast<double>(*area.profileLower);
}

// The models' constrained fits take the double route where they reach an
// interior maximum: every profile bound agrees with the Extended fits' to
// far below the ten digits printed, and the double likelihood is the
// Extended one to double's rounding.
TEST(ModelDoubleRoute, ProfileBoundsAgreeWithTheExtendedFits) {
  const std::vector<int32_t> noise = {48, 36, 17, 32, 5, 3}, signal = {4, 3, 9, 30, 8, 21};
  for (const std::string name : {"dpsd", "dpsd-rn", "dpsd-uv", "mixture", "proper"}) {
    const Inference fast = InferChosen(noise, signal, {name});
    const Inference slow = InferChosen(noise, signal, {name}, false);
    const ModelInference &a = fast.chosen.models.at(0), &b = slow.chosen.models.at(0);
    ASSERT_EQ(a.estimates.size(), b.estimates.size()) << name;
    int bounds = 0;
    for (size_t i = 0; i < a.estimates.size(); ++i) {
      const ParameterEstimate &x = a.estimates[i], &y = b.estimates[i];
      ASSERT_EQ(x.profileLower.has_value(), y.profileLower.has_value()) << name << ' ' << x.name;
      ASSERT_EQ(x.profileUpper.has_value(), y.profileUpper.has_value()) << name << ' ' << x.name;
      for (const auto& [u, v] : {std::pair{x.profileLower, y.profileLower}, std::pair{x.profileUpper, y.profileUpper}})
        if (u) {
          EXPECT_NEAR(static_cast<double>(*u), static_cast<double>(*v), 1e-10 * (1 + std::fabs(static_cast<double>(*v))))
              << name << ' ' << x.name;
          ++bounds;
        }
    }
    EXPECT_GE(bounds, 4) << name;

    const SdtModel& model = Model(name);
    const RatingCounts counts = Counts(noise, signal);
    std::vector<Extended> theta;
    for (const ParameterEstimate& e : b.estimates)
      if (e.name != "area") theta.push_back(e.value);
    std::vector<double> thetaD(theta.begin(), theta.end());
    for (size_t i = 0; i < theta.size(); ++i) theta[i] = thetaD[i];  // the same point in both
    FixedDerivatives extended;
    FixedDerivativesOf<double> inDouble;
    ComposedNegLogLikInto(model, counts, theta.data(), true, extended);
    ComposedNegLogLikInto(model, counts, thetaD.data(), true, inDouble);
    ASSERT_TRUE(extended.defined && inDouble.defined) << name;
    EXPECT_NEAR(inDouble.nll, static_cast<double>(extended.nll), 1e-13 * static_cast<double>(extended.nll)) << name;
    for (size_t a2 = 0; a2 < theta.size(); ++a2) {
      EXPECT_NEAR(inDouble.gradient[a2], static_cast<double>(extended.gradient[a2]), 1e-10) << name;
      for (size_t b2 = 0; b2 < theta.size(); ++b2)
        EXPECT_NEAR(inDouble.hessian[a2][b2], static_cast<double>(extended.hessian[a2][b2]),
                    1e-12 * (1 + std::fabs(static_cast<double>(extended.hessian[a2][b2]))))
            << name;
    }
  }
}

// The double composition gathers the sums per criterion, the Extended one
// per category: on tables with categories empty in one row (at either end
// and inside) and at a point away from the maximum, where every weight
// counts, the two agree to double's rounding for every model.
TEST(ModelDoubleRoute, PerCriterionCompositionAgreesWithPerCategory) {
  const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> tables = {
      {{0, 12, 30, 7, 4}, {5, 9, 0, 22, 0}},
      {{40, 0, 3}, {2, 11, 0}},
      {{3, 8, 0, 14, 9, 6, 1}, {0, 2, 6, 0, 10, 15, 20}},
  };
  for (const std::string name : {"dpsd", "dpsd-rn", "dpsd-uv", "mixture", "proper"}) {
    const SdtModel& model = Model(name);
    for (const auto& [noise, signal] : tables) {
      const RatingCounts counts = Counts(noise, signal);
      std::vector<double> thetaD;
      for (const ModelParameter& p : model.parameters())
        thetaD.push_back(p.domain == Domain::UnitInterval ? 0.3 : p.domain == Domain::OpenUnit ? -0.2 : 0.8);
      for (int j = 1; j < counts.N; ++j) thetaD.push_back(-1.0 + 0.7 * j);
      const std::vector<Extended> theta(thetaD.begin(), thetaD.end());
      FixedDerivatives extended;
      FixedDerivativesOf<double> inDouble;
      ComposedNegLogLikInto(model, counts, theta.data(), true, extended);
      ComposedNegLogLikInto(model, counts, thetaD.data(), true, inDouble);
      ASSERT_TRUE(extended.defined && inDouble.defined) << name;
      const auto near = [](double x, Extended y) { return std::fabs(x - static_cast<double>(y)) <= 1e-11 * (1 + std::fabs(x)); };
      EXPECT_TRUE(near(inDouble.nll, extended.nll)) << name;
      for (size_t a = 0; a < theta.size(); ++a) {
        EXPECT_TRUE(near(inDouble.gradient[a], extended.gradient[a])) << name << " gradient " << a;
        for (size_t b = 0; b < theta.size(); ++b)
          EXPECT_TRUE(near(inDouble.hessian[a][b], extended.hessian[a][b])) << name << " hessian " << a << ' ' << b;
      }
    }
  }
}

// The proper binormal cumulative in double against Extended's, values and
// derivatives, on both rows: either side of c = 0, near it (where the second
// term, about phi(k / c), is far below Extended's 1 but lost in double, or
// not formed at all), and beside the end of the decision axis v = k / (2c).
// None of them may raise a floating-point fault in double: the double route
// takes a raised flag for a failure.
struct ProperPoint {
  Extended da, c, v;
};

void PrintTo(const ProperPoint& p, std::ostream* os) {
  *os << static_cast<double>(p.da) << ", " << static_cast<double>(p.c) << ", " << static_cast<double>(p.v);
}

// The end of the decision axis, moved by the offset into the axis.
ProperPoint BesideTheEnd(Extended da, Extended c, Extended offset) {
  const Extended end = da * std::sqrt(1 + c * c) / (4 * c);
  return {da, c, c < 0 ? end + offset : end - offset};
}

class ProperInDouble : public ::testing::TestWithParam<ProperPoint> {};

TEST_P(ProperInDouble, AgreesWithExtendedToDoublesRounding) {
  const ProperPoint& q = GetParam();
  const SdtModel& model = Model("proper");
  ASSERT_TRUE(model.hasDoubleRoute());
  const double da = static_cast<double>(q.da), c = static_cast<double>(q.c), v = static_cast<double>(q.v);
  const Extended pe[2] = {da, c};  // the same point in both precisions
  const double pd[2] = {da, c};
  const int slot[3] = {0, 1, kCriterionSlot};
  for (bool signalRow : {false, true}) {
    Cumulative e;
    CumulativeOf<double> d;
    std::feclearexcept(FE_ALL_EXCEPT);
    model.cumulativeInDouble(signalRow, pd, v, true, d);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID)) << signalRow;
    model.cumulative(signalRow, pe, v, true, e);
    auto agree = [&](double x, Extended y, const char* what) {
      EXPECT_NEAR(x, static_cast<double>(y), 1e-13 * std::fabs(static_cast<double>(y)) + 1e-300)
          << what << (signalRow ? " signal" : " noise");
    };
    agree(d.G, e.G, "G");
    agree(d.Q, e.Q, "Q");
    for (int i : slot) {
      agree(d.d[i], e.d[i], "d");
      for (int j : slot) agree(d.dd[i][j], e.dd[i][j], "dd");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Points, ProperInDouble,
                         ::testing::Values(ProperPoint{2.1L, -0.3L, -0.5L}, ProperPoint{2.1L, -0.3L, 1.4L},
                                           ProperPoint{1.5L, 0.4L, 0.3L}, ProperPoint{1.5L, 0.4L, -2.0L},
                                           ProperPoint{0.8L, 0.95L, 0.1L}, ProperPoint{1.0L, 0.01L, 0.2L},
                                           ProperPoint{1.0L, -0.01L, -0.7L}, ProperPoint{1.2L, 1e-5L, 0.4L},
                                           ProperPoint{0.0L, 0.2L, 0.5L}, BesideTheEnd(2.1L, -0.3L, 0.01L),
                                           BesideTheEnd(1.5L, 0.4L, 0.01L), BesideTheEnd(1.5L, 0.4L, -0.01L)));

// Every number of the models with a double route, main fit and profiles
// alike, against the inference taken wholly in Extended: the main fits go on
// in Extended from the double fit's maximum, so their nll is Extended's to
// its rounding (double's own would be off by 1e-16 of it) and their
// estimates agree to the last few digits of double (the standard errors of
// an ill-conditioned fit less closely); the constrained and tilted fits'
// bounds agree far below the ten digits printed. The tables hold interior
// maxima and maxima on a bound (Rn and Ro at 0 on the five-category example),
// a table with empty cells whose fits try the criteria's limits, one with a
// middle category empty in both rows (merged before the fits start), and a
// three-category table whose constrained fits drift toward a limit (there
// dpsd-uv reaches no maximum: where it stops drifting follows the rounding
// of the Gaussian fits it starts from, so it is left out).
struct RouteCase {
  std::vector<int32_t> noise, signal;
  std::vector<std::string> names = {"dpsd", "dpsd-rn", "dpsd-uv", "mixture"};
};
class DoubleRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DoubleRoute, AgreesWithTheExtendedRoute) {
  const RouteCase& t = GetParam();
  const Inference fast = InferChosen(t.noise, t.signal, t.names);
  const Inference slow = InferChosen(t.noise, t.signal, t.names, false);
  ASSERT_EQ(fast.chosen.models.size(), slow.chosen.models.size());
  auto near = [](const std::optional<Extended>& a, const std::optional<Extended>& b, Extended tolerance) {
    if (a.has_value() != b.has_value()) return ::testing::AssertionFailure() << "present in one route only";
    if (!a || std::fabs(*a - *b) <= tolerance * (1 + std::fabs(*b))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << static_cast<double>(*a) << " against " << static_cast<double>(*b);
  };
  for (size_t m = 0; m < fast.chosen.models.size(); ++m) {
    const ModelInference &a = fast.chosen.models[m], &b = slow.chosen.models[m];
    const std::string& name = b.name;
    ASSERT_TRUE(a.error.empty() && b.error.empty()) << name << ": " << a.error << b.error;
    EXPECT_EQ(a.converged, b.converged) << name;
    EXPECT_EQ(a.flags, b.flags) << name;
    EXPECT_EQ(a.bounds, b.bounds) << name;
    EXPECT_TRUE(near(a.nll, b.nll, 1e-18L)) << name;
    ASSERT_EQ(a.estimates.size(), b.estimates.size()) << name;
    for (size_t i = 0; i < a.estimates.size(); ++i) {
      const ParameterEstimate &x = a.estimates[i], &y = b.estimates[i];
      EXPECT_TRUE(near(x.value, y.value, 1e-14L)) << name << ' ' << y.name;
      EXPECT_TRUE(near(x.standardError, y.standardError, 1e-13L)) << name << ' ' << y.name;
      EXPECT_TRUE(near(x.lower, y.lower, 1e-13L)) << name << ' ' << y.name;
      EXPECT_TRUE(near(x.profileLower, y.profileLower, 1e-10L)) << name << ' ' << y.name << " profile lower";
      EXPECT_TRUE(near(x.profileUpper, y.profileUpper, 1e-10L)) << name << ' ' << y.name << " profile upper";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, DoubleRoute,
                         ::testing::Values(RouteCase{{58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}},
                                           RouteCase{{25, 9, 9, 10, 9, 8}, {10, 6, 6, 16, 15, 37}},
                                           RouteCase{{43, 14, 16, 22, 9}, {16, 4, 6, 15, 24}},
                                           RouteCase{{20, 5, 5, 14, 19, 6, 4, 3, 4, 5}, {6, 2, 3, 5, 11, 10, 5, 4, 1, 18}},
                                           RouteCase{{56, 39, 18, 1, 1}, {0, 3, 15, 26, 41}},
                                           RouteCase{{83, 39, 6}, {2, 21, 49}, {"dpsd", "dpsd-rn", "mixture"}},
                                           RouteCase{{30, 12, 0, 9, 5, 2}, {4, 6, 0, 12, 20, 35}}));

}  // namespace
