// meta-d': the type-2 likelihood's gradient and Hessian against
// Richardson-extrapolated differences, the published example of the
// method, a large table simulated from the equal-variance model (where
// meta-d' = d'1), the profile interval against the likelihood-ratio cut-off,
// and the tables the method cannot take: each ends in words, never a NaN.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extended_compare.h"
#include "model/meta_d.h"
#include "model/normal.h"

using namespace marquelin;

namespace {

RatingCounts Table(const std::vector<Extended>& noise, const std::vector<Extended>& signal, Extended add = 0) {
  RatingCounts c;
  c.N = static_cast<int32_t>(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) {
    c.noise[i + 1] = noise[i] + add;
    c.signal[i + 1] = signal[i] + add;
  }
  return c;
}

// The published example (nR_S1, nR_S2 from "surely S1" to "surely S2"),
// every cell padded by 1/8 as the method's own tools do.
RatingCounts Published() {
  return Table({52, 32, 35, 37, 26, 12, 4, 2}, {2, 5, 15, 22, 33, 38, 40, 45}, 0.125L);
}

Extended Value(const RatingCounts& c, Extended ratio, const std::vector<Extended>& t) {
  FixedDerivatives out;
  MetaDNegLogLikInto(c, ratio, t.data(), false, out);
  EXPECT_TRUE(out.defined);
  return out.nll;
}

struct DerivativeCase {
  const char* name;
  std::vector<Extended> noise, signal;
  Extended ratio;                 // c1/d'1
  std::vector<Extended> theta;    // m, then the criteria relative to the type-1 one
};

class TypeTwoDerivatives : public ::testing::TestWithParam<DerivativeCase> {};

TEST_P(TypeTwoDerivatives, MatchExtrapolatedDifferences) {
  const DerivativeCase& p = GetParam();
  const RatingCounts c = Table(p.noise, p.signal);
  FixedDerivatives d;
  MetaDNegLogLikInto(c, p.ratio, p.theta.data(), true, d);
  ASSERT_TRUE(d.defined);
  const size_t k = p.theta.size();
  const Extended h = 1e-3L;
  // (4 D(h/2) - D(h)) / 3 cancels the h^2 term of central differences.
  auto first = [&](size_t i) {
    auto D = [&](Extended s) {
      std::vector<Extended> up = p.theta, down = p.theta;
      up[i] += s, down[i] -= s;
      return (Value(c, p.ratio, up) - Value(c, p.ratio, down)) / (2 * s);
    };
    return (4 * D(h / 2) - D(h)) / 3;
  };
  auto second = [&](size_t i, size_t j) {
    auto D = [&](Extended s) {
      auto at = [&](Extended si, Extended sj) {
        std::vector<Extended> q = p.theta;
        q[i] += si, q[j] += sj;
        return Value(c, p.ratio, q);
      };
      return (at(s, s) - at(s, -s) - at(-s, s) + at(-s, -s)) / (4 * s * s);
    };
    return (4 * D(h / 2) - D(h)) / 3;
  };
  // The extrapolated differences keep an h^4 error of a few 1e-12 here.
  for (size_t i = 0; i < k; ++i) {
    EXPECT_EXTENDED_NEAR(d.gradient[i], first(i), 1e-8L * (1 + std::fabs(d.gradient[i]))) << "gradient " << i;
    for (size_t j = 0; j < k; ++j)
      EXPECT_EXTENDED_NEAR(d.hessian[i][j], second(i, j), 1e-6L * (1 + std::fabs(d.hessian[i][j])))
          << "hessian " << i << "," << j;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, TypeTwoDerivatives,
    ::testing::Values(
        DerivativeCase{"four_categories_unbiased", {40, 25, 20, 15}, {12, 18, 30, 40}, 0, {1.2L, -0.6L, 0.7L}},
        DerivativeCase{"eight_categories_liberal",
                       {52, 32, 35, 37, 26, 12, 4, 2},
                       {2, 5, 15, 22, 33, 38, 40, 45},
                       -0.3L,
                       {1.6L, -2.1L, -1.2L, -0.4L, 0.5L, 1.1L, 1.9L}},
        DerivativeCase{"six_categories_conservative_far_tail",
                       {80, 10, 5, 3, 1, 1},
                       {1, 2, 4, 10, 30, 53},
                       0.8L,
                       {3.5L, -2.5L, -0.2L, 0.3L, 4.0L}},
        DerivativeCase{"below_chance", {10, 20, 30, 40}, {30, 30, 20, 20}, 1.5L, {-0.4L, -0.9L, 0.6L}}),
    [](const ::testing::TestParamInfo<DerivativeCase>& info) { return std::string(info.param.name); });

TEST(MetaD, ReproducesThePublishedExample) {
  const MetaDFit fit = FitMetaD(Published());
  ASSERT_TRUE(fit.error.empty()) << fit.error;
  EXPECT_TRUE(fit.converged);
  EXPECT_TRUE(fit.flags.empty());
  // Published to three decimals.
  EXPECT_NEAR(static_cast<double>(fit.typeOne.d), 1.535, 5e-4);
  EXPECT_NEAR(static_cast<double>(fit.metaD), 1.634, 5e-4);
  EXPECT_NEAR(static_cast<double>(fit.mDiff), 0.099, 5e-4);
  ASSERT_TRUE(fit.mRatio.has_value());
  EXPECT_NEAR(static_cast<double>(*fit.mRatio), 1.064, 5e-4);
  EXPECT_EQ(fit.criteria.size(), 6u);
  EXPECT_EQ(fit.df, 5);
}

// The type-1 split by hand: H = 30/100, F = 70/100.
TEST(MetaD, SplitsTheTableInTheMiddle) {
  const RatingCounts c = Table({10, 20, 30, 40}, {40, 30, 20, 10});
  const TypeOneSplit s = SplitTypeOne(c);
  EXPECT_EXTENDED_NEAR(s.hitRate, 0.3L, 1e-18L);
  EXPECT_EXTENDED_NEAR(s.falseAlarmRate, 0.7L, 1e-18L);
  // z(0.3) = -0.524400512708041..., so d'1 = 2 z(0.3) and c1 = 0.
  EXPECT_EXTENDED_NEAR(s.d, -1.0488010254160819L, 1e-15L);
  EXPECT_EXTENDED_NEAR(s.c, 0.0L, 1e-18L);
}

// Box-Muller on a fixed generator, so the table is the same on every platform.
RatingCounts SimulatedEqualVariance(Extended d, const std::vector<Extended>& criteria, long trials, unsigned seed) {
  std::mt19937_64 random(seed);
  auto uniform = [&] { return (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53; };
  RatingCounts c;
  c.N = static_cast<int32_t>(criteria.size() + 1);
  for (const bool signalRow : {false, true}) {
    for (long t = 0; t < trials; ++t) {
      const double z = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
      const Extended x = z + (signalRow ? d / 2 : -d / 2);
      int category = 1;
      while (category < c.N && x > criteria[static_cast<size_t>(category - 1)]) ++category;
      (signalRow ? c.signal : c.noise)[static_cast<size_t>(category)] += 1;
    }
  }
  return c;
}

TEST(MetaD, EqualsDPrimeOnALargeTableFromTheEqualVarianceModel) {
  const RatingCounts c = SimulatedEqualVariance(1.5L, {-1.6L, -0.9L, -0.3L, 0.2L, 0.8L, 1.3L, 2.0L}, 1000000, 20240521);
  const MetaDFit fit = FitMetaD(c);
  ASSERT_TRUE(fit.error.empty()) << fit.error;
  EXPECT_TRUE(fit.converged);
  ASSERT_TRUE(fit.mRatio.has_value());
  EXPECT_NEAR(static_cast<double>(*fit.mRatio), 1.0, 0.01);
  // The fitted criteria are the simulated ones (in the simulation's own axis,
  // centred between the distributions), to the sampling error of 1e6 trials.
  const std::vector<Extended> truth = {-1.6L, -0.9L, -0.3L, 0.8L, 1.3L, 2.0L};
  for (size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(static_cast<double>(fit.criteria[i]), static_cast<double>(truth[i]), 0.02) << i;
  // The observed type-2 rates lie close to the fitted ones.
  for (const TypeTwoRate& r : fit.rates) {
    EXPECT_NEAR(static_cast<double>(r.observedHit), static_cast<double>(r.expectedHit), 0.005);
    EXPECT_NEAR(static_cast<double>(r.observedFalseAlarm), static_cast<double>(r.expectedFalseAlarm), 0.005);
  }
}

// At each end of the profile interval the likelihood-ratio statistic of m
// equals chi2(1, 0.95) = 1.959964^2: checked by maximising over the
// criteria with m held there by a plain coordinate search, apart from the engine.
TEST(MetaD, ProfileBoundsSitAtTheLikelihoodRatioCutOff) {
  const RatingCounts c = Published();
  const MetaDFit fit = FitMetaD(c);
  ASSERT_TRUE(fit.profileLower && fit.profileUpper);
  ASSERT_TRUE(fit.metaDStandardError);
  EXPECT_LT(*fit.profileLower, fit.metaD);
  EXPECT_GT(*fit.profileUpper, fit.metaD);
  const Extended ratio = fit.typeOne.c / fit.typeOne.d;
  std::vector<Extended> hat = {fit.metaD};
  for (Extended t : fit.criteria) hat.push_back(t - fit.typeOneCriterion);
  for (const Extended bound : {*fit.profileLower, *fit.profileUpper}) {
    std::vector<Extended> t = hat;
    t[0] = bound;
    Extended best = Value(c, ratio, t);
    for (Extended step = 0.1L; step > 1e-9L; step /= 2) {
      for (bool moved = true; moved;) {
        moved = false;
        for (size_t i = 1; i < t.size(); ++i)
          for (const Extended s : {step, -step}) {
            std::vector<Extended> q = t;
            q[i] += s;
            FixedDerivatives out;
            MetaDNegLogLikInto(c, ratio, q.data(), false, out);
            if (out.defined && out.nll < best) best = out.nll, t = q, moved = true;
          }
      }
    }
    EXPECT_NEAR(static_cast<double>(2 * (best - fit.nll)), 1.959963984540054 * 1.959963984540054, 1e-6);
  }
}

// Tables the method cannot take, or takes only with flags: the message names
// why (and the remedy where there is one); no number is NaN.
struct SparseCase {
  const char* name;
  std::vector<Extended> noise, signal;
  const char* errorPart;            // expected in the error, or nullptr: a fit with flags
  const char* flagPart = nullptr;   // expected in a flag, when there is no error
};

class MetaDSparse : public ::testing::TestWithParam<SparseCase> {};

TEST_P(MetaDSparse, EndsInWords) {
  const SparseCase& p = GetParam();
  const MetaDFit fit = FitMetaD(Table(p.noise, p.signal));
  if (p.errorPart) {
    EXPECT_NE(fit.error.find(p.errorPart), std::string::npos) << fit.error;
    return;
  }
  ASSERT_TRUE(fit.error.empty()) << fit.error;
  ASSERT_FALSE(fit.flags.empty());
  bool named = false;
  for (const std::string& f : fit.flags) named = named || (f.find(p.flagPart) != std::string::npos && f.find("--add") != std::string::npos);
  EXPECT_TRUE(named) << fit.flags[0];
  EXPECT_TRUE(std::isfinite(fit.metaD));
  EXPECT_TRUE(std::isfinite(fit.nll));
  for (Extended t : fit.criteria) EXPECT_FALSE(std::isnan(t));
  EXPECT_FALSE(fit.profileLower.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MetaDSparse,
    ::testing::Values(
        SparseCase{"hit_rate_one", {20, 10, 5, 5}, {0, 0, 10, 30}, "the type-1 hit rate is 1 (every signal trial in categories 3..4)"},
        SparseCase{"false_alarm_rate_zero", {20, 20, 0, 0}, {5, 5, 10, 30}, "the type-1 false-alarm rate is 0"},
        SparseCase{"false_alarm_rate_one_remedy", {0, 0, 20, 10}, {0, 5, 10, 30}, "--add 0.2500"},
        SparseCase{"odd_categories", {10, 10, 10, 10, 10}, {5, 5, 10, 10, 20}, "needs an even number of categories"},
        SparseCase{"one_level_a_side", {30, 10}, {10, 30}, "at least two confidence levels"},
        SparseCase{"empty_confidence_level",
                   {30, 20, 0, 15, 10, 5},
                   {5, 10, 0, 20, 25, 30},
                   nullptr,
                   "category 3 is empty in both rows, so the criterion between categories 2 and 3 and the criterion between categories 3 and 4 merge"},
        SparseCase{"surest_level_empty", {0, 20, 30, 15, 10, 5}, {0, 10, 10, 20, 25, 30}, nullptr, "category 1 is empty in both rows, so the criterion between categories 1 and 2 runs off the scale toward -infinity"}),
    [](const ::testing::TestParamInfo<SparseCase>& info) { return std::string(info.param.name); });

TEST(MetaD, WithholdsTheRatioWhereDPrimeIsNearZero) {
  // H = 0.52, F = 0.5 on 100 trials a row: d'1 = 0.05, its standard error 0.18.
  const MetaDFit fit = FitMetaD(Table({20, 30, 30, 20}, {18, 30, 32, 20}));
  ASSERT_TRUE(fit.error.empty()) << fit.error;
  EXPECT_FALSE(fit.mRatio.has_value());
  EXPECT_NE(fit.mRatioWithheld.find("within 1.96 standard errors"), std::string::npos) << fit.mRatioWithheld;
  EXPECT_TRUE(std::isfinite(fit.mDiff));
}

TEST(MetaD, RefusesATableWithEqualRates) {
  const MetaDFit fit = FitMetaD(Table({20, 30, 30, 20}, {10, 40, 40, 10}));
  EXPECT_NE(fit.error.find("d'1 is 0"), std::string::npos) << fit.error;
}

}  // namespace
