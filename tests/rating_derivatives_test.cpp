// The analytic gradient and Hessian of both negative log-likelihoods, checked
// against Richardson-extrapolated central differences of the value at several
// points, the value against the window's objectives, and the inverse Hessian
// at closed-form maxima against the binomial and multinomial variances
// propagated by hand (two categories, equal variances; three categories,
// unequal variances: both models saturate the table there).
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/likelihood.h"
#include "model/rating_derivatives.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"
#include "saturated_fit.h"

using namespace marquelin;
using marquelin::testing::ExactDensity;
using marquelin::testing::Counts;
using marquelin::testing::InversePhi;
using marquelin::testing::SaturatedFit;
using marquelin::testing::SaturatedThreeCategoryFit;

namespace {

Extended Value(RatingModel model, const RatingCounts& counts, std::vector<Extended> theta) {
  const LikelihoodDerivatives v = NegLogLikDerivatives(model, counts, theta, false);
  EXPECT_TRUE(v.defined);
  return v.nll;
}

// Richardson extrapolation of central differences with steps h and h/2:
// (4 D(h/2) - D(h)) / 3 cancels the h^2 term of both.
Extended FirstDifference(RatingModel m, const RatingCounts& c, const std::vector<Extended>& t, size_t i, Extended h) {
  auto D = [&](Extended step) {
    std::vector<Extended> up = t, down = t;
    up[i] += step, down[i] -= step;
    return (Value(m, c, up) - Value(m, c, down)) / (2 * step);
  };
  return (4 * D(h / 2) - D(h)) / 3;
}

Extended SecondDifference(RatingModel m, const RatingCounts& c, const std::vector<Extended>& t, size_t i, size_t j,
                          Extended h) {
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
  RatingModel model;
  std::vector<int32_t> noise, signal;
  std::vector<Extended> theta;
};

class DerivativesMatchDifferences : public ::testing::TestWithParam<DerivativeCase> {};

}  // namespace

TEST_P(DerivativesMatchDifferences, GradientAndHessianAgreeWithRichardsonDifferences) {
  const DerivativeCase& tc = GetParam();
  const RatingCounts counts = Counts(tc.noise, tc.signal);
  const LikelihoodDerivatives d = NegLogLikDerivatives(tc.model, counts, tc.theta);
  ASSERT_TRUE(d.defined);
  // Step 1e-4 with one Richardson stage: the truncation, of order (h / w)^4
  // for categories of width w >= 0.1, stays near 1e-12, and rounding of the
  // value (~1e-17) divided by h^2 near 1e-9 of the entries' scale.
  const Extended h = 1e-4L;
  Extended scale = 1;
  for (const auto& row : d.hessian)
    for (Extended v : row) scale = std::max(scale, std::fabs(v));
  for (size_t i = 0; i < tc.theta.size(); ++i) {
    EXPECT_EXTENDED_NEAR(d.gradient[i], FirstDifference(tc.model, counts, tc.theta, i, h), 1e-9L * scale) << i;
    for (size_t j = 0; j < tc.theta.size(); ++j) {
      EXPECT_EXTENDED_NEAR(d.hessian[i][j], SecondDifference(tc.model, counts, tc.theta, i, j, h), 1e-9L * scale)
          << i << "," << j;
    }
  }
}

// The third derivatives contracted with two directions (a generic one and the
// shift of every criterion) against Richardson differences of the closed-form
// Hessian, itself checked against the value above.
TEST_P(DerivativesMatchDifferences, ThirdDerivativesAlongDirectionsAgreeWithDifferencesOfTheHessian) {
  const DerivativeCase& tc = GetParam();
  const RatingCounts counts = Counts(tc.noise, tc.signal);
  const size_t k = tc.theta.size();
  const size_t first = tc.model == RatingModel::UnequalVariance ? 2 : 1;
  std::array<std::array<Extended, kMaxParameters>, 2> m{};
  for (size_t a = 0; a < k; ++a) {
    m[0][a] = 0.3L - 0.17L * static_cast<Extended>(a) + (a % 2 ? 0.25L : 0);
    m[1][a] = a >= first ? 1 : 0;
  }
  std::array<Extended, kMaxParameters> third{};
  ASSERT_TRUE(NegLogLikThirdAlong(tc.model, counts, tc.theta.data(), m.data(), 2, third.data()));
  auto contracted = [&](const std::vector<Extended>& theta) {
    const LikelihoodDerivatives d = NegLogLikDerivatives(tc.model, counts, theta);
    EXPECT_TRUE(d.defined);
    Extended sum = 0;
    for (const auto& dir : m)
      for (size_t a = 0; a < k; ++a)
        for (size_t c = 0; c < k; ++c) sum += dir[a] * d.hessian[a][c] * dir[c];
    return sum;
  };
  Extended scale = 1;
  for (size_t l = 0; l < k; ++l) scale = std::max(scale, std::fabs(third[l]));
  const Extended h = 1e-4L;
  for (size_t l = 0; l < k; ++l) {
    auto D = [&](Extended step) {
      std::vector<Extended> up = tc.theta, down = tc.theta;
      up[l] += step, down[l] -= step;
      return (contracted(up) - contracted(down)) / (2 * step);
    };
    EXPECT_EXTENDED_NEAR(third[l], (4 * D(h / 2) - D(h)) / 3, 1e-9L * scale) << l;
  }
}

namespace {

const std::vector<DerivativeCase> kSeveralPoints = {
        DerivativeCase{RatingModel::UnequalVariance, {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {1.1L, 0.2L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{RatingModel::UnequalVariance, {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {-0.4L, -0.7L, 0.3L, 0.35L, 2.1L, 2.2L}},
        DerivativeCase{RatingModel::UnequalVariance, {5, 0, 7}, {1, 9, 3}, {2.5L, 0.9L, 1.5L, 3.0L}},
        DerivativeCase{RatingModel::UnequalVariance, {12, 3}, {4, 11}, {0.8L, 0.1L, 0.2L}},
        DerivativeCase{RatingModel::EqualVariance, {30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}, {1.1L, -0.6L, 0.1L, 0.7L, 1.3L}},
        DerivativeCase{RatingModel::EqualVariance, {40, 1, 0, 2}, {3, 2, 8, 60}, {3.0L, 0.9L, 1.0L, 4.5L}},
        DerivativeCase{RatingModel::EqualVariance, {12, 3}, {4, 11}, {-1.0L, 0.3L}}};

class DoubleRoute : public ::testing::TestWithParam<DerivativeCase> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(SeveralPoints, DerivativesMatchDifferences, ::testing::ValuesIn(kSeveralPoints));

// The double route against Extended, whose rounding is 2^11 times finer:
// value, gradient and Hessian agree to double's rounding, 1e-13 of the
// entries' scale (room for the sums of a 24-category table), times 1 + z^2
// for the farthest boundary z: out in a tail the rounding of erfc's argument
// moves Phi(z) and phi(z) by z^2 ulps (checked with boundaries 8 and 9
// standard deviations out).
TEST_P(DoubleRoute, GivesTheExtendedNumbersToDoublesRounding) {
  const DerivativeCase& tc = GetParam();
  const RatingCounts counts = Counts(tc.noise, tc.signal);
  FixedDerivatives exact;
  NegLogLikDerivativesInto(tc.model, counts, tc.theta.data(), exact);
  std::vector<double> theta(tc.theta.begin(), tc.theta.end());
  FixedDerivativesOf<double> fast;
  NegLogLikDerivativesInto(tc.model, counts, theta.data(), fast);
  ASSERT_TRUE(exact.defined);
  ASSERT_TRUE(fast.defined);
  // The point itself is rounded to double: the Extended numbers are taken there too.
  const std::vector<Extended> rounded(theta.begin(), theta.end());
  NegLogLikDerivativesInto(tc.model, counts, rounded.data(), exact);
  Extended scale = 1;
  for (size_t i = 0; i < tc.theta.size(); ++i)
    for (size_t j = 0; j < tc.theta.size(); ++j) scale = std::max(scale, std::fabs(exact.hessian[i][j]));
  const size_t first = tc.model == RatingModel::UnequalVariance ? 2 : 1;
  const Extended R = tc.model == RatingModel::UnequalVariance ? std::exp(tc.theta[1]) : 1;
  Extended farthest = 0;
  for (size_t j = first; j < tc.theta.size(); ++j)
    farthest = std::max({farthest, std::fabs(tc.theta[j]), std::fabs((tc.theta[j] - tc.theta[0]) / R)});
  scale *= 1 + farthest * farthest;
  EXPECT_EXTENDED_NEAR(fast.nll, exact.nll, 1e-15L * exact.nll);
  for (size_t i = 0; i < tc.theta.size(); ++i) {
    EXPECT_EXTENDED_NEAR(fast.gradient[i], exact.gradient[i], 1e-13L * scale) << i;
    for (size_t j = 0; j < tc.theta.size(); ++j)
      EXPECT_EXTENDED_NEAR(fast.hessian[i][j], exact.hessian[i][j], 1e-13L * scale) << i << "," << j;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SeveralPoints, DoubleRoute,
    ::testing::ValuesIn([] {
      std::vector<DerivativeCase> cases = kSeveralPoints;
      // Boundaries 8 and 9 standard deviations out, each holding trials.
      cases.push_back({RatingModel::UnequalVariance, {3, 10, 5, 3, 2}, {4, 6, 10, 12, 1}, {1.1L, 0.2L, -8, 0.1L, 0.7L, 9}});
      cases.push_back({RatingModel::EqualVariance, {2, 10, 5}, {4, 6, 3}, {0.5L, -8.5L, 8}});
      return cases;
    }()));

TEST(RatingDerivatives, DoubleRouteHasNoValueWhereACategoryWithTrialsIsBelow1eMinus100) {
  // Phi(-22) = 1.4e-107 (phi(22)/22 to 0.2%): a count there has a value in
  // Extended, none in double.
  const RatingCounts counts = Counts({1, 10, 5}, {0, 6, 3});
  const std::vector<Extended> theta = {0.5L, -22, 0.5L};
  FixedDerivatives exact;
  NegLogLikDerivativesInto(RatingModel::EqualVariance, counts, theta.data(), exact);
  EXPECT_TRUE(exact.defined);
  const std::vector<double> near = {0.5, -22, 0.5};
  FixedDerivativesOf<double> fast;
  NegLogLikDerivativesInto(RatingModel::EqualVariance, counts, near.data(), fast);
  EXPECT_FALSE(fast.defined);
  // Phi(-21) = 3.3e-98 still has one.
  const std::vector<double> nearer = {0.5, -21, 0.5};
  NegLogLikDerivativesInto(RatingModel::EqualVariance, counts, nearer.data(), fast);
  EXPECT_TRUE(fast.defined);
}

TEST(RatingDerivatives, ValueIsTheWindowObjectiveAtTheSamePoint) {
  SetExtendedPrecision();
  marquelin::testing::SetFrequencies({30, 10, 5, 3, 2}, {4, 6, 10, 12, 18});
  TParamVector x;
  const Extended xs[] = {1.1L, 0.8L, -0.6L, 0.5L, 0.9L, 0.3L};
  for (int i = 1; i <= 6; ++i) x[i] = xs[i - 1];
  const Extended plain = NegLogLikNE(x, 6);
  std::vector<Extended> theta = {Analysis.DPrimeNE, std::log(Analysis.RNE)};
  for (int j = 1; j <= 4; ++j) theta.push_back(Analysis.CritNE[j]);
  // NormalCDF and the complementary error function agree to about 1e-16 of Phi.
  EXPECT_EXTENDED_NEAR(Value(RatingModel::UnequalVariance, CountsOf(Analysis), theta), plain, 1e-13L * plain);
  ClearFpFaults();
}

TEST(RatingDerivatives, TwoCategoryEqualVarianceInverseHessianIsTheBinomialVariances) {
  // Saturated: Phi(c) = pn and Phi(c - d') = ps exactly at the maximum, so
  // var(c) = pn(1-pn) / (TN phi(c)^2) and var(d') adds the signal row's share.
  const RatingCounts counts = Counts({30, 10}, {12, 28});
  const Extended pn = 0.75L, ps = 0.30L, TN = 40, TS = 40;
  const Extended c = InversePhi(pn), cs = InversePhi(ps);
  const std::vector<Extended> theta = {c - cs, c};
  const LikelihoodDerivatives d = NegLogLikDerivatives(RatingModel::EqualVariance, counts, theta);
  EXPECT_EXTENDED_NEAR(d.gradient[0], 0, 1e-14L);
  EXPECT_EXTENDED_NEAR(d.gradient[1], 0, 1e-14L);
  const Extended varC = pn * (1 - pn) / (TN * ExactDensity(c) * ExactDensity(c));
  const Extended varCs = ps * (1 - ps) / (TS * ExactDensity(cs) * ExactDensity(cs));
  // Inverse of the 2 x 2 Hessian (d', c).
  const Matrix& H = d.hessian;
  const Extended det = H[0][0] * H[1][1] - H[0][1] * H[1][0];
  EXPECT_EXTENDED_NEAR(H[1][1] / det, varC + varCs, 1e-15L);   // var(d') = var(c) + var(c - d')
  EXPECT_EXTENDED_NEAR(H[0][0] / det, varC, 1e-15L);           // var(c)
  EXPECT_EXTENDED_NEAR(-H[0][1] / det, varC, 1e-15L);          // cov(d', c) = var(c)
}

TEST(RatingDerivatives, ThreeCategoryUnequalVarianceInverseHessianIsTheMultinomialDeltaMethod) {
  const std::vector<int32_t> noise = {25, 10, 5}, signal = {6, 12, 22};
  const RatingCounts counts = Counts(noise, signal);
  const Extended TN = 40, TS = 40;
  // Cumulative shares and their normal quantiles: c_j and z_j = (c_j - d')/R.
  const Extended F[2] = {25 / TN, 35 / TN}, G[2] = {6 / TS, 18 / TS};
  const SaturatedFit fit = SaturatedThreeCategoryFit(F, G, TN, TS);
  const std::vector<Extended> theta = {fit.dprime, std::log(fit.R), fit.c[0], fit.c[1]};
  const LikelihoodDerivatives d = NegLogLikDerivatives(RatingModel::UnequalVariance, counts, theta);
  for (Extended g : d.gradient) EXPECT_EXTENDED_NEAR(g, 0, 1e-13L);
  const auto& V = fit.V;

  // H V must be the identity.
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      Extended s = 0;
      for (int m = 0; m < 4; ++m) s += d.hessian[static_cast<size_t>(a)][static_cast<size_t>(m)] * V[m][b];
      EXPECT_EXTENDED_NEAR(s, a == b ? 1 : 0, 1e-13L) << a << "," << b;
    }
}

TEST(RatingDerivatives, ACategoryWithTrialsAndNoProbabilityLeavesTheValueUndefined) {
  const RatingCounts counts = Counts({3, 2, 5}, {1, 4, 6});
  EXPECT_FALSE(NegLogLikDerivatives(RatingModel::EqualVariance, counts, {1, 0.5L, 0.5L}).defined);
  EXPECT_FALSE(NegLogLikDerivatives(RatingModel::EqualVariance, counts, {1, 0.5L, 0.4L}).defined);  // out of order
  EXPECT_TRUE(NegLogLikDerivatives(RatingModel::EqualVariance, Counts({3, 0, 5}, {1, 0, 6}), {1, 0.5L, 0.5L}).defined);
}
