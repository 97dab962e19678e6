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
