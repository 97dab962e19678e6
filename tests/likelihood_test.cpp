// The rating-model objectives: parameter mappings, the log term, and values
// checked against closed forms with an independent normal distribution
// function (glibc's erfc).
#include <cmath>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/analysis_state.h"
#include "model/likelihood.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"

using namespace marquelin;
using marquelin::testing::ExactPhi;

namespace {

// Fixture for the objective tests. The objectives read the counts from the global Analysis state
// and write the trial point's values back into it, so each test must start from a reset state.
class Likelihood : public ::testing::Test {
protected:
  // Extended precision comes first so that every value below is computed in long double. Cleared
  // faults let CheckFpFaults report only faults raised by the test itself. A default-constructed
  // TAnalysisState drops any counts and category count left by an earlier test.
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
    Analysis = TAnalysisState{};
  }
  void SetData(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
    marquelin::testing::SetFrequencies(noise, signal);
  }
  // Builds a parameter vector with its first value at index 1, as the unpack functions read it;
  // index 0 keeps its default.
  static TParamVector Vector(std::initializer_list<Extended> values) {
    TParamVector x;
    int i = 1;
    for (Extended v : values) x[i++] = v;
    return x;
  }
};

}  // namespace

// Worked through with N = 4 and x = (1.5, 2, -0.5, 1, 0.5): d' = 1.5, R = 2^2 + 0.01 = 4.01, c1 =
// -0.5, c2 = -0.5 + 1^2 = 0.5 and c3 = 0.5 + 0.5^2 = 0.75. Only N - 1 criteria are written.
TEST_F(Likelihood, UnequalVarianceMappingSquaresTheSpreadAndTheIncrements) {
  Analysis.CategoryCount = 4;
  CategoryArray<Extended> crit;
  Extended dprime = 0, R = 0;
  UnpackParamsNE(Vector({1.5L, 2, -0.5L, 1, 0.5L}), crit, dprime, R);
  EXPECT_EQ(dprime, 1.5L);
  EXPECT_EXTENDED_NEAR(R, 4.01L, 1e-18L);
  EXPECT_EQ(crit[1], -0.5L);
  EXPECT_EQ(crit[2], 0.5L);
  EXPECT_EQ(crit[3], 0.75L);
  EXPECT_EQ(crit[4], 0);  // beyond N - 1: untouched

  // With every parameter at 0, R keeps its 0.01 floor, so the spread can never reach 0.
  UnpackParamsNE(Vector({0, 0, 0, 0, 0}), crit, dprime, R);
  EXPECT_EQ(R, 0.01L);  // the floor, not 0
}

// With N = 3 and x = (0.7, -1, 2): d' = 0.7, c1 = -1 and c2 = -1 + 2^2 = 3. The equal-variance
// vector has no spread entry, so the criteria begin one position earlier than in the
// unequal-variance mapping.
TEST_F(Likelihood, EqualVarianceMappingStartsTheCriteriaAtPositionTwo) {
  Analysis.CategoryCount = 3;
  CategoryArray<Extended> crit;
  Extended dprime = 0;
  UnpackParamsEq(Vector({0.7L, -1, 2}), crit, dprime);
  EXPECT_EQ(dprime, 0.7L);
  EXPECT_EQ(crit[1], -1);
  EXPECT_EQ(crit[2], 3);
}

// A count of zero or less contributes 0 whatever the probability. A positive count with a
// probability of zero or less costs a flat -1e300.
TEST_F(Likelihood, LogTermIgnoresEmptyCountsAndPenalisesImpossibleCategories) {
  EXPECT_EQ(LogTerm(0, 0), 0);
  EXPECT_EQ(LogTerm(-4, 0.5L), 0);
  EXPECT_EQ(LogTerm(7, 0), -1.0E300L);
  EXPECT_EQ(LogTerm(1, -0.25L), -1.0E300L);  // the penalty is not multiplied by the count
  EXPECT_EXTENDED_NEAR(LogTerm(3, 0.5L), -3 * std::log(2.0L), 4e-19L);
}

// At d' = 0 and c1 = 0, each category of both rows has probability Phi(0) = 0.5. The 40 trials
// each cost ln 2.
TEST_F(Likelihood, TwoCategoriesAtTheOriginCostFortyLnTwo) {
  SetData({10, 10}, {10, 10});
  EXPECT_EXTENDED_NEAR(NegLogLikEq(Vector({0, 0}), 2), 40 * std::log(2.0L), 1e-17L);
}

// When every count is 0, every term is 0, so the objective is 0 even at parameter points that
// order no criteria. The second argument equals the number of entries in the vector.
TEST_F(Likelihood, EmptyDataCostNothingAnywhere) {
  SetData({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(NegLogLikNE(Vector({3, -2, 1, 0.5L}), 4), 0);
  EXPECT_EQ(NegLogLikEq(Vector({-1, 2, 0}), 3), 0);
}

// With these values R = 0.9^2 + 0.01 = 0.82 and c2 = -0.3 + 0.8^2 = 0.34. The signal terms of the
// unequal-variance model divide (c - d) by R.
TEST_F(Likelihood, ObjectivesMatchTheClosedFormOfTheModel) {
  SetData({12, 7, 1}, {3, 9, 20});
  const Extended d = 1.2L, x2 = 0.9L, c1 = -0.3L, inc = 0.8L;
  const Extended R = x2 * x2 + 0.01L;
  const Extended c2 = c1 + inc * inc;
  const Extended expectedNE =
      -(12 * std::log(ExactPhi(c1)) + 7 * std::log(ExactPhi(c2) - ExactPhi(c1)) + 1 * std::log(ExactPhi(-c2)) +
        3 * std::log(ExactPhi((c1 - d) / R)) + 9 * std::log(ExactPhi((c2 - d) / R) - ExactPhi((c1 - d) / R)) +
        20 * std::log(ExactPhi((d - c2) / R)));
  EXPECT_EXTENDED_NEAR(NegLogLikNE(Vector({d, x2, c1, inc}), 4), expectedNE, 1e-14L);
  EXPECT_EQ(Analysis.DPrimeNE, d);  // the trial point's values are left in the state
  EXPECT_EQ(Analysis.CritNE[2], c2);

  const Extended expectedEq =
      -(12 * std::log(ExactPhi(c1)) + 7 * std::log(ExactPhi(c2) - ExactPhi(c1)) + 1 * std::log(ExactPhi(-c2)) +
        3 * std::log(ExactPhi(c1 - d)) + 9 * std::log(ExactPhi(c2 - d) - ExactPhi(c1 - d)) +
        20 * std::log(ExactPhi(d - c2)));
  EXPECT_EXTENDED_NEAR(NegLogLikEq(Vector({d, c1, inc}), 3), expectedEq, 1e-14L);
  EXPECT_EQ(Analysis.DPrimeEq, d);
}

TEST_F(Likelihood, CoincidingCriteriaCostThePenaltyForEachOccupiedCategoryBetweenThem) {
  SetData({5, 4, 3, 2}, {1, 0, 6, 8});
  // c1 = c2 = c3 = 0: categories 2 and 3 have probability 0. Category 2 is
  // occupied in the noise row only, category 3 in both rows.
  const Extended value = NegLogLikEq(Vector({0.5L, 0, 0, 0}), 4);
  // The noise row occupies both zero-probability categories (4 and 3 trials) and the signal row
  // only category 3 (6 trials). That gives three penalties of 1e300. The finite terms vanish next
  // to the 1e290 margin.
  EXPECT_GT(value, 3e300L - 1e290L);
  EXPECT_LT(value, 3e300L + 1e290L);
  CheckFpFaults();  // no fault on the way
}
