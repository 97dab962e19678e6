// DeLong's standard error of an empirical area against the placement values
// written out by hand, the unpaired test against the two standard errors
// combined, and the paired test against the placement values' covariances by hand.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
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

}  // namespace
