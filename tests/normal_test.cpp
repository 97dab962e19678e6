// The normal distribution function against the exact one, Phi(x) =
// erfc(-x / sqrt 2) / 2 from glibc, over the whole axis and at its switch
// point, tails and special values.
#include <cfenv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "extended_compare.h"
#include "model/normal.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"

using namespace marquelin;
using marquelin::testing::ExactPhi;

namespace {

class Normal : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
  }
};

}  // namespace

TEST_F(Normal, AgreesWithTheExactDistributionFunctionOverTheWholeAxis) {
  // Both branches are accurate to about 1e-16 in absolute terms; 2e-16 leaves
  // room for the last bits of the reference itself.
  Extended worst = 0;
  for (int k = -4000; k <= 4000; ++k) {
    const Extended x = k * 0.01L;
    const Extended error = std::fabs(NormalCDF(x) - ExactPhi(x));
    if (error > worst) worst = error;
    ASSERT_LE(error, 2e-16L) << "x = " << static_cast<double>(x);
  }
  EXPECT_GT(worst, 0);  // the comparison is not vacuous
}

TEST_F(Normal, IsSymmetricAndStaysWithinZeroAndOne) {
  for (int k = 1; k <= 1000; ++k) {
    const Extended x = k * 0.037L;
    EXPECT_EQ(NormalHalfArea(-x), NormalHalfArea(x));
    EXPECT_EXTENDED_NEAR(NormalCDF(-x), 1 - NormalCDF(x), 2e-16L);
    EXPECT_GE(NormalCDF(-x), 0);
    EXPECT_LE(NormalCDF(x), 1);
  }
}

TEST_F(Normal, ZeroGivesExactlyOneHalf) {
  EXPECT_EQ(NormalCDF(0), 0.5L);
  EXPECT_EQ(NormalCDF(-0.0L), 0.5L);
  EXPECT_EQ(NormalHalfArea(0), 0);
}

TEST_F(Normal, BranchesMeetAtTheSwitchPointWithoutAJump) {
  const Extended atSwitch = NormalHalfArea(6.8L);  // the series
  const Extended above = NormalHalfArea(std::nextafter(6.8L, 7.0L));  // the tail formula
  // Both are 0.5 less a tail of about 5.3e-12 (erfc(6.8 / sqrt 2) / 2).
  EXPECT_EXTENDED_NEAR(0.5L - atSwitch, 0.5L * std::erfc(6.8L / std::sqrt(2.0L)), 1e-17L);
  // The tail formula's own error at 6.8 is a few 1e-17: no visible jump.
  EXPECT_EXTENDED_NEAR(above, atSwitch, 1e-16L);
}

TEST_F(Normal, FarTailsRoundToZeroAndOne) {
  EXPECT_EQ(NormalCDF(40), 1);
  EXPECT_EQ(NormalCDF(-40), 0);
  EXPECT_EQ(NormalCDF(1e300L), 1);
  EXPECT_EQ(NormalCDF(-1e300L), 0);
}

TEST_F(Normal, ANotANumberArgumentIsAnInvalidOperation) {
  NormalCDF(std::numeric_limits<Extended>::quiet_NaN());
  try {
    CheckFpFaults();
    FAIL() << "no fault";
  } catch (const FloatingPointFault& fault) {
    EXPECT_EQ(fault.kind(), FloatingPointFault::Kind::Invalid);
  }
}

TEST_F(Normal, AnArgumentWhoseSquareOverflowsIsAnOverflow) {
  NormalCDF(1e2470L);
  EXPECT_THROW(CheckFpFaults(), FloatingPointFault);
}

// The closed-form quantile against published table values of Phi^-1 (to 16
// digits), and against the bisection of glibc's erfc over the whole range of
// doubles it is used on: AS 241 is good to about 1e-16 relative, so 2e-15
// leaves room for the rounding of the rational functions' dozen operations.
TEST_F(Normal, ClosedFormQuantileMatchesPublishedValuesAndTheBisectedInverse) {
  const struct {
    double p, x;
  } table[] = {
      {0.975, 1.959963984540054}, {0.025, -1.959963984540054}, {0.9, 1.2815515655446004},
      {0.99, 2.3263478740408408}, {0.999, 3.090232306167813},  {1e-10, -6.361340902404056},
      {0.5, 0.0},
  };
  for (const auto& t : table) EXPECT_NEAR(NormalQuantileAS241(t.p), t.x, 1e-15 * (1 + std::fabs(t.x))) << t.p;

  for (const double p : {1e-300, 1e-100, 1e-20, 1.4e-11, 1e-11, 1e-5, 0.0123, 0.075, 0.0751, 0.3, 0.4999, 0.5001,
                         0.7, 0.924, 0.926, 0.99999, 1 - 1e-12}) {
    // Above 1/2 through the smaller tail area 1 - p (exact in Extended), where
    // the reference keeps its relative precision.
    const Extended tail = p > 0.5 ? 1 - static_cast<Extended>(p) : p;
    const Extended exact = p > 0.5 ? -marquelin::testing::InversePhi(tail) : marquelin::testing::InversePhi(tail);
    const double x = NormalQuantileAS241(p);
    EXPECT_LE(std::fabs(x - exact), 2e-15L * std::fabs(exact) + 1e-300L) << p;
    // The round trip: Phi of the quantile gives the tail area back, to the
    // quantile's error times the density's slope (relative, about |x| per unit of x).
    const Extended back = ExactPhi(p > 0.5 ? -x : x);
    EXPECT_LE(std::fabs(back - tail), 2e-15L * tail * (1 + exact * exact)) << p;
  }
}

// The polished quantile against the bisected inverse of glibc's erfc to a
// few units in the last place of Extended: a tail area's rounding moves x by
// about that much relative to 1 + x^2 (the density's slope), the centre by
// 1e-19 absolute. Tail areas below double's range go by bisection.
TEST_F(Normal, PolishedQuantileHasExtendedPrecisionOverTheWholeRange) {
  for (const Extended p : {1e-340L, 1e-320L, 1e-300L, 1e-100L, 1e-20L, 1e-11L, 1e-5L, 0.0123L, 0.075L, 0.0751L, 0.3L,
                           0.4999L, 0.5L, 0.5001L, 0.7L, 0.924L, 0.926L, 0.99999L, 1 - 1e-12L, 1 - 1e-18L}) {
    const Extended tail = p > 0.5L ? 1 - p : p;
    const Extended exact = p > 0.5L ? -marquelin::testing::InversePhi(tail) : marquelin::testing::InversePhi(tail);
    const Extended x = NormalQuantilePolished(p);
    EXPECT_LE(std::fabs(x - exact), 1e-18L * (1 + std::fabs(exact))) << static_cast<double>(p);
  }
  // Published to 40 digits: Phi^-1(0.975); 0.975L is 0.975 to 6e-20, which moves x by 1e-18.
  EXPECT_LE(std::fabs(NormalQuantilePolished(0.975L) - kNormalQuantile975), 2e-18L);
  EXPECT_EQ(NormalQuantilePolished(0.5L), 0);
  EXPECT_EQ(NormalQuantilePolished(0.25L), -NormalQuantilePolished(0.75L));  // odd to the bit where 1 - p is exact
  EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
}

TEST_F(Normal, ClosedFormQuantileEndsAndNonProbabilities) {
  EXPECT_EQ(NormalQuantileAS241(0.0), -HUGE_VAL);
  EXPECT_EQ(NormalQuantileAS241(1.0), HUGE_VAL);
  EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
  for (const double p : {-0.1, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
    ClearFpFaults();
    EXPECT_TRUE(std::isnan(NormalQuantileAS241(p))) << p;
    EXPECT_NE(std::fetestexcept(FE_INVALID), 0) << p;
  }
}
