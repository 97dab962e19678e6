// Eigenvalues of symmetric matrices against closed forms: 1 x 1 and diagonal
// matrices, the 2 x 2 formula, the second-difference matrix (2 - 2 cos(j pi /
// (n + 1))), and dense matrices Q D Q' whose reflection Q = I - 2 v v' / v'v
// and entries are exact in binary, so D is their spectrum to the last bit.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extended_compare.h"
#include "model/symmetric_eigenvalues.h"

using namespace marquelin;

namespace {

using Matrix = std::vector<std::vector<Extended>>;

struct EigenCase {
  const char* name;
  Matrix A;
  std::vector<Extended> eigenvalues;
};

// Q D Q' with Q = I - (2 / n) 1 1' (n a power of two: every entry exact).
Matrix reflected(const std::vector<Extended>& D) {
  const size_t n = D.size();
  Matrix Q(n, std::vector<Extended>(n, -2.0L / n)), A(n, std::vector<Extended>(n, 0));
  for (size_t i = 0; i < n; ++i) Q[i][i] += 1;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) A[i][j] += Q[i][k] * D[k] * Q[j][k];
  return A;
}

Matrix secondDifference(size_t n) {
  Matrix A(n, std::vector<Extended>(n, 0));
  for (size_t i = 0; i < n; ++i) {
    A[i][i] = 2;
    if (i + 1 < n) A[i][i + 1] = A[i + 1][i] = -1;
  }
  return A;
}

std::vector<Extended> secondDifferenceEigenvalues(size_t n) {
  std::vector<Extended> values;
  const Extended pi = 3.141592653589793238462643383279502884L;
  for (size_t j = 1; j <= n; ++j) values.push_back(2 - 2 * std::cos(j * pi / (n + 1)));
  return values;
}

class SymmetricEigenvaluesTest : public ::testing::TestWithParam<EigenCase> {};

// Each eigenvalue to within 8 units of the last place times the largest, in
// Extended and in double: the entries' rounding to double moves each
// eigenvalue by at most a unit of double's last place times the largest
// (Weyl), and the iteration adds a few more.
template <typename Real>
void ExpectSpectrum(const std::optional<std::vector<Real>>& found, std::vector<Extended> want) {
  ASSERT_TRUE(found);
  std::vector<Real> got = *found;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size());
  Extended largest = 0;
  for (Extended v : want) largest = std::max(largest, std::fabs(v));
  const Extended tolerance = 8 * std::numeric_limits<Real>::epsilon() * largest;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(std::fabs(got[i] - want[i]), tolerance) << "eigenvalue " << i << ": " << static_cast<double>(got[i]);
}

TEST_P(SymmetricEigenvaluesTest, FindsTheSpectrumToTheLargestEigenvaluesPrecision) {
  const EigenCase& c = GetParam();
  ExpectSpectrum(SymmetricEigenvalues(c.A), c.eigenvalues);
  std::vector<std::vector<double>> rounded;
  for (const auto& row : c.A) rounded.emplace_back(row.begin(), row.end());
  ExpectSpectrum(SymmetricEigenvaluesInDouble(rounded), c.eigenvalues);
}

// The range alone is the spectrum's ends, within the same tolerance.
TEST_P(SymmetricEigenvaluesTest, GivesTheSmallestAndLargestEigenvalue) {
  const EigenCase& c = GetParam();
  const Extended lo = *std::min_element(c.eigenvalues.begin(), c.eigenvalues.end());
  const Extended hi = *std::max_element(c.eigenvalues.begin(), c.eigenvalues.end());
  const Extended largest = std::max(std::fabs(lo), std::fabs(hi));
  const std::optional<EigenvalueRange<Extended>> range = SymmetricEigenvalueRange(c.A);
  ASSERT_TRUE(range);
  const Extended tolerance = 8 * std::numeric_limits<Extended>::epsilon() * largest;
  EXPECT_LE(std::fabs(range->smallest - lo), tolerance);
  EXPECT_LE(std::fabs(range->largest - hi), tolerance);
  const std::optional<EigenvalueRange<double>> inDouble = SymmetricEigenvalueRangeInDouble(c.A);
  ASSERT_TRUE(inDouble);
  const Extended doubleTolerance = 8 * std::numeric_limits<double>::epsilon() * largest;
  EXPECT_LE(std::fabs(inDouble->smallest - lo), doubleTolerance);
  EXPECT_LE(std::fabs(inDouble->largest - hi), doubleTolerance);
}

const Extended kTiny = std::ldexp(1.0L, -20);

INSTANTIATE_TEST_SUITE_P(
    Eigen, SymmetricEigenvaluesTest,
    ::testing::Values(
        EigenCase{"OneByOne", {{-3.5L}}, {-3.5L}},
        EigenCase{"Diagonal", {{4, 0, 0}, {0, -1, 0}, {0, 0, 2}}, {4, -1, 2}},
        // (a + c)/2 +- sqrt(((a - c)/2)^2 + b^2) = 5 +- 5 for a = 8, c = 2, b = 4.
        EigenCase{"TwoByTwo", {{8, 4}, {4, 2}}, {10, 0}},
        EigenCase{"SecondDifferenceSeven", secondDifference(7), secondDifferenceEigenvalues(7)},
        EigenCase{"SecondDifferenceTwentyFive", secondDifference(25), secondDifferenceEigenvalues(25)},
        EigenCase{"DenseFourWideSpread", reflected({1024, 3, 0.5L, kTiny}), {1024, 3, 0.5L, kTiny}},
        EigenCase{"DenseEightRepeatedAndNegative", reflected({7, 7, 7, -2, 0, 0.25L, 1e-3L, 96}),
                  {7, 7, 7, -2, 0, 0.25L, 1e-3L, 96}}),
    [](const ::testing::TestParamInfo<EigenCase>& info) { return std::string(info.param.name); });

TEST(SymmetricEigenvalues, AnEmptyMatrixHasNoneAndANanEntryNoAnswer) {
  EXPECT_TRUE(SymmetricEigenvalues({})->empty());
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  EXPECT_FALSE(SymmetricEigenvalues({{1, nan}, {nan, 2}}));
  EXPECT_FALSE(SymmetricEigenvalueRange({}));
  EXPECT_FALSE(SymmetricEigenvalueRange({{1, nan}, {nan, 2}}));
  EXPECT_FALSE(SymmetricEigenvalueRangeInDouble({{1, nan}, {nan, 2}}));
}

}  // namespace
