// DeLong's standard error of an empirical area against the placement values
// written out by hand, the unpaired test against the two standard errors
// combined, and the paired test against the placement values' covariances by hand.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "common/errors.h"
#include "model/empirical_area.h"

using namespace marquelin;
using marquelin::testing::Counts;

namespace {

// Noise trials rated 1, 1, 2, 3; signal trials rated 2, 3, 3.
// Signal placements: y = 2: (1 + 1 + 1/2 + 0) / 4 = 15/24; y = 3: 21/24 (twice); area 19/24.
// Noise placements: x = 1: 3/3 (twice); x = 2: 5/6; x = 3: 1/3.
// S10 = ((1/6)^2 + 2 (1/12)^2) / 2 = 1/48; S01 = ((5/24)^2 2 + (1/24)^2 + (11/24)^2) / 3 = 43/432;
// variance = S10 / 3 + S01 / 4 = 55/1728.
TEST(EmpiricalArea, DeLongVarianceIsThePlacementValuesByHand) {
  const EmpiricalArea a = DeLongArea(Counts({2, 1, 1}, {0, 1, 2}));
  EXPECT_EXTENDED_NEAR(a.area, 19.0L / 24, 1e-18L);
  EXPECT_EXTENDED_NEAR(a.variance, 55.0L / 1728, 1e-18L);
}

TEST(EmpiricalArea, UnpairedTestCombinesTheTwoStandardErrors) {
  const EmpiricalArea a = DeLongArea(Counts({2, 1, 1}, {0, 1, 2}));
  const EmpiricalArea b = DeLongArea(Counts({40, 28, 17, 10, 5}, {8, 14, 20, 31, 27}));
  const EmpiricalAreaTest t = DeLongUnpaired(a, b);
  const Extended se = std::sqrt(55.0L / 1728 + b.variance);
  EXPECT_EXTENDED_NEAR(t.difference, b.area - 19.0L / 24, 1e-18L);
  EXPECT_EXTENDED_NEAR(t.standardError, se, 1e-18L);
  EXPECT_EXTENDED_NEAR(t.p, std::erfc(std::fabs(t.difference / se) / std::sqrt(2.0L)), 1e-17L);
  EXPECT_EXTENDED_NEAR(DeLongUnpaired(a, a).p, 1, 0);
}

// Three signal cases rated (3, 3), (2, 1), (3, 2) in the two conditions,
// two noise cases (1, 1), (2, 2).
// First: signal placements 1, 3/4, 1 (area 11/12); noise placements 1, 5/6.
// Second: signal placements 1, 1/4, 3/4 (area 2/3); noise placements 5/6, 1/2.
// Signal deviations (1, -2, 1)/12 and (4, -5, 1)/12: S11 = 3/144, S22 = 21/144,
// S12 = 7.5/144, so (S11 + S22 - 2 S12) / 3 = 1/48. Noise deviations (1, -1)/12
// and (2, -2)/12: (2 + 8 - 8)/144 / 2 = 1/144. Variance 1/36: SE 1/6, z = -1.5.
// Unpaired, the variances would be 2/144 + 11/144: the pairing matters here.
TEST(EmpiricalArea, PairedTestIsThePlacementCovariancesByHand) {
  const std::vector<PairedCase> cases = {{true, 3, 3}, {true, 2, 1}, {true, 3, 2}, {false, 1, 1}, {false, 2, 2}};
  const EmpiricalAreaTest t = DeLongPaired(cases);
  EXPECT_EXTENDED_NEAR(t.difference, -0.25L, 1e-18L);
  EXPECT_EXTENDED_NEAR(t.standardError, 1.0L / 6, 1e-18L);
  EXPECT_EXTENDED_NEAR(t.z, -1.5L, 1e-17L);
  EXPECT_EXTENDED_NEAR(t.p, std::erfc(1.5L / std::sqrt(2.0L)), 1e-17L);
  // Cases rated alike in both conditions: no difference, p = 1.
  EXPECT_EXTENDED_NEAR(DeLongPaired({{true, 3, 3}, {true, 2, 2}, {false, 1, 1}, {false, 2, 2}}).p, 1, 0);
}

// DeLong's paired variance by its definition, one pair of cases at a time:
// each case's placement value among the other row's cases in each condition.
Extended pairedVarianceByDefinition(const std::vector<PairedCase>& cases, Extended& difference) {
  Extended n = 0, m = 0;
  for (const PairedCase& c : cases) (c.signal ? n : m) += 1;
  std::vector<Extended> v1, v2;
  for (const PairedCase& c : cases) {
    Extended beaten1 = 0, beaten2 = 0;
    for (const PairedCase& o : cases) {
      if (o.signal == c.signal) continue;
      const auto beats = [&](int mine, int theirs) -> Extended {
        if (mine == theirs) return 0.5L;
        return (c.signal ? mine > theirs : mine < theirs) ? 1 : 0;
      };
      beaten1 += beats(c.first, o.first);
      beaten2 += beats(c.second, o.second);
    }
    v1.push_back(beaten1 / (c.signal ? m : n));
    v2.push_back(beaten2 / (c.signal ? m : n));
  }
  Extended a1 = 0, a2 = 0;
  for (size_t i = 0; i < cases.size(); ++i)
    if (cases[i].signal) a1 += v1[i] / n, a2 += v2[i] / n;
  Extended s10 = 0, s01 = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Extended d = (v2[i] - a2) - (v1[i] - a1);
    (cases[i].signal ? s10 : s01) += d * d;
  }
  difference = a2 - a1;
  return s10 / (n - 1) / n + s01 / (m - 1) / m;
}

// 700 cases on 6 categories, the second condition's rating drawn near the
// first's so that the pairing carries weight.
TEST(EmpiricalArea, PairedTestByCategoryEqualsTheDefinitionCaseByCase) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> rating(1, 6), shift(-1, 1);
  std::vector<PairedCase> cases;
  for (int i = 0; i < 700; ++i) {
    PairedCase c;
    c.signal = i % 3 != 0;
    c.first = std::min(6, rating(random) + (c.signal ? 1 : 0));
    c.second = std::clamp(c.first + shift(random), 1, 6);
    cases.push_back(c);
  }
  Extended difference = 0;
  const Extended variance = pairedVarianceByDefinition(cases, difference);
  const EmpiricalAreaTest t = DeLongPaired(TallyPairedCases(cases, 6));
  EXPECT_EXTENDED_NEAR(t.difference, difference, 1e-16L);
  EXPECT_EXTENDED_NEAR(t.standardError * t.standardError, variance, 1e-16L);
  // The ratings agree closely across the conditions: pairing shrinks the variance.
  std::vector<int32_t> noise1(6), signal1(6), noise2(6), signal2(6);
  for (const PairedCase& c : cases) ++(c.signal ? signal1 : noise1)[c.first - 1], ++(c.signal ? signal2 : noise2)[c.second - 1];
  const EmpiricalAreaTest unpaired = DeLongUnpaired(DeLongArea(marquelin::testing::Counts(noise1, signal1)),
                                                    DeLongArea(marquelin::testing::Counts(noise2, signal2)));
  EXPECT_EXTENDED_NEAR(unpaired.difference, difference, 1e-16L);
  EXPECT_LT(t.standardError, unpaired.standardError / 2);
}

TEST(EmpiricalArea, PairedTallyRefusesARatingOutsideTheCategories) {
  EXPECT_THROW(TallyPairedCases({{true, 1, 4}}, 3), InvalidArgument);
  EXPECT_THROW(TallyPairedCases({{false, 0, 1}}, 3), InvalidArgument);
}

}  // namespace
