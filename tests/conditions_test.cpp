// Conditions compared: with nothing shared every condition's numbers are its
// separate inference's (estimates and standard errors alike: the joint
// covariance is then block-diagonal), and two copies of one table are equal
// by every test (statistic 0, p = 1, a difference of 0 with a symmetric interval).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/conditions.h"

using namespace marquelin;
using marquelin::testing::Counts;

namespace {

const RatingCounts kTableA = Counts({40, 28, 17, 10, 5}, {8, 14, 20, 31, 27});
const RatingCounts kTableB = Counts({35, 30, 15, 12, 8}, {12, 18, 22, 25, 23});

Inference Separate(const RatingCounts& t, const std::vector<std::string>& models) {
  TAnalysisState state;
  state.CategoryCount = t.N;
  for (int i = 1; i <= t.N; ++i) state.NFreq[i] = static_cast<int32_t>(t.noise[i]), state.SFreq[i] = static_cast<int32_t>(t.signal[i]);
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = models;
  return ComputeInference(state, options);
}

const ParameterEstimate* Find(const ModelInference& m, const std::string& name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return &e;
  return nullptr;
}

class NothingSharedRows : public ::testing::TestWithParam<std::string> {};

// "To the last printed digit": the summary prints 10 significant digits.
TEST_P(NothingSharedRows, EveryConditionRowIsItsSeparateInference) {
  ConditionsOptions options;
  options.share.criteria = false;
  options.inference.models = {GetParam()};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableB}, options);
  ASSERT_EQ(r.conditions.size(), 2u);
  const RatingCounts tables[] = {kTableA, kTableB};
  for (int c = 0; c < 2; ++c) {
    const ModelInference& joint = r.conditions[static_cast<size_t>(c)].chosen.models.at(0);
    const Inference separate = Separate(tables[c], {GetParam()});
    const ModelInference& alone = separate.chosen.models.at(0);
    ASSERT_TRUE(joint.error.empty()) << joint.error;
    EXPECT_FALSE(joint.intervalsWithheld) << joint.covarianceProblem;
    for (const ParameterEstimate& e : alone.estimates) {
      const ParameterEstimate* j = Find(joint, e.name);
      ASSERT_NE(j, nullptr) << e.name;
      EXPECT_EXTENDED_NEAR(j->value, e.value, 5e-11L * (1 + std::fabs(e.value))) << e.name;
      if (e.standardError) {
        ASSERT_TRUE(j->standardError.has_value()) << e.name;
        EXPECT_EXTENDED_NEAR(*j->standardError, *e.standardError, 5e-11L * *e.standardError) << e.name;
      }
    }
  }
  const ModelInference& first = r.conditions[0].chosen.models[0];
  const Inference sa = Separate(kTableA, {GetParam()}), sb = Separate(kTableB, {GetParam()});
  EXPECT_EXTENDED_NEAR(first.nll, sa.chosen.models[0].nll + sb.chosen.models[0].nll, 1e-10L);
  EXPECT_EXTENDED_NEAR(first.gSquared, sa.chosen.models[0].gSquared + sb.chosen.models[0].gSquared, 1e-9L);
  EXPECT_EQ(first.df, sa.chosen.models[0].df + sb.chosen.models[0].df);
}

INSTANTIATE_TEST_SUITE_P(Models, NothingSharedRows, ::testing::Values("ev", "uv", "dpsd-uv"));

TEST(Conditions, TwoCopiesOfOneTableAreEqualByEveryTest) {
  ConditionsOptions options;
  options.inference.models = {"uv", "ev", "dpsd-uv"};
  options.tests = {"d_prime", "R", "F", "sigma_F", "area"};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableA}, options);
  int tested = 0;
  for (const ConditionTest& t : r.tests) {
    SCOPED_TRACE(t.model + " " + t.test);
    ASSERT_TRUE(t.difference.has_value()) << t.withheld;
    EXPECT_EXTENDED_NEAR(*t.difference, 0, 1e-9L);
    ASSERT_TRUE(t.differenceSe.has_value());
    EXPECT_GT(*t.differenceSe, 0);
    EXPECT_EXTENDED_NEAR(-*t.differenceLower, *t.differenceUpper, 1e-9L);
    EXPECT_EQ(t.df, 1);
    if (!t.statistic) continue;
    ++tested;
    EXPECT_EXTENDED_NEAR(*t.statistic, 0, 1e-10L);
    EXPECT_EXTENDED_NEAR(*t.p, 1, 1e-5L);
  }
  EXPECT_EQ(tested, 7);  // d' and the area of ev, d' and R of uv (its area has no such test), F and sigma_F of dpsd-uv, DeLong's
}

TEST(Conditions, ASharedParameterIsNotTested) {
  ConditionsOptions options;
  options.inference.models = {"uv"};
  options.share.parameters = {"R"};
  options.tests = {"R", "d_prime"};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableB}, options);
  ASSERT_EQ(r.tests.size(), 3u);  // and DeLong's test of the empirical areas
  EXPECT_EQ(r.tests[0].withheld, "R is shared by the conditions in the joint fit");
  EXPECT_FALSE(r.tests[0].statistic.has_value());
  EXPECT_TRUE(r.tests[1].statistic.has_value()) << r.tests[1].withheld;
}

}  // namespace
