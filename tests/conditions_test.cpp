// Conditions compared: with nothing shared every condition's numbers are its
// separate inference's (estimates and standard errors alike: the joint
// covariance is then block-diagonal), and two copies of one table are equal
// by every test (statistic 0, p = 1, a difference of 0 with symmetric
// intervals). Profile intervals and the fit with equal areas are checked by
// other routes: the separate tables' profiles when nothing is shared, a fit
// with the parameter's slot held at a profile bound, a
// derivative-free minimum over the joint parameters rewritten so that the
// constraint holds by construction (B = A + delta; B's d' set by the areas),
// and for the equal-variance model the area's interval as the image of d''s.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/conditions.h"
#include "model/normal.h"
#include "optimizer/UOptNoDiff.h"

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
      // The single table's profiles come from held-parameter fits (the area's
      // from its own tilted fits); the joint ones from multipliers on the slot.
      for (const auto& [mine, theirs] : {std::pair{j->profileLower, e.profileLower}, std::pair{j->profileUpper, e.profileUpper}}) {
        ASSERT_EQ(mine.has_value(), theirs.has_value()) << e.name;
        if (theirs) {
          EXPECT_EXTENDED_NEAR(*mine, *theirs, 1e-7L * (1 + std::fabs(*theirs))) << e.name;
        }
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
    if (t.model != "empirical") {
      ASSERT_TRUE(t.differenceProfileLower && t.differenceProfileUpper);
      EXPECT_LT(*t.differenceProfileLower, 0);
      EXPECT_EXTENDED_NEAR(-*t.differenceProfileLower, *t.differenceProfileUpper, 1e-8L);
    }
    EXPECT_EQ(t.df, 1);
    if (!t.statistic) continue;
    ++tested;
    EXPECT_EXTENDED_NEAR(*t.statistic, 0, 1e-10L);
    EXPECT_EXTENDED_NEAR(*t.p, 1, 1e-5L);
  }
  EXPECT_EQ(tested, 9);  // d', R, F, sigma_F where the model has them, each model's area, DeLong's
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

// The joint problem of two conditions sharing their criteria and the theta
// of its maximum as the rows report it (model parameters, then c1..c4).
struct JointAtMaximum {
  JointProblem problem;
  JointFit fit;
};

JointAtMaximum Refit(const SdtModel& model, const ConditionsInference& r) {
  JointAtMaximum out{MakeJointProblem(model, {kTableA, kTableB}, JointShare{}), {}};
  std::vector<std::vector<Extended>> thetas;
  for (int c = 0; c < 2; ++c) {
    const ModelInference& m = r.conditions[static_cast<size_t>(c)].chosen.models.at(0);
    std::vector<Extended> theta = {Find(m, "d_prime")->value};
    if (const ParameterEstimate* R = Find(m, "R")) theta.push_back(std::log(R->value));
    for (const char* c : {"c1", "c2", "c3", "c4"}) theta.push_back(Find(m, c)->value);
    thetas.push_back(theta);
  }
  out.fit = FitJoint(out.problem, JointStart(out.problem, thetas));
  return out;
}

const Extended kCutOff = kNormalQuantile975 * kNormalQuantile975;

TEST(ConditionProfiles, AHeldSlotAtEitherBoundIsAtTheCutOff) {
  ConditionsOptions options;
  options.inference.models = {"uv"};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableB}, options);
  const JointAtMaximum at = Refit(*FindModel("uv"), r);
  ASSERT_TRUE(at.fit.converged);
  EXPECT_EXTENDED_NEAR(at.fit.nll, r.conditions[0].chosen.models[0].nll, 1e-9L);
  // Slots: d' of A and of B, ln R of A and of B, then the shared criteria.
  struct Case { int condition; const char* name; int slot; bool logScale; };
  for (const Case& c : {Case{0, "d_prime", 0, false}, Case{1, "d_prime", 1, false}, Case{1, "R", 3, true}}) {
    const ParameterEstimate* e = Find(r.conditions[static_cast<size_t>(c.condition)].chosen.models[0], c.name);
    ASSERT_TRUE(e->profileLower && e->profileUpper) << c.name;
    EXPECT_LT(*e->profileLower, e->value);
    EXPECT_GT(*e->profileUpper, e->value);
    for (Extended bound : {*e->profileLower, *e->profileUpper}) {
      std::vector<Extended> start = at.fit.theta;
      start[static_cast<size_t>(c.slot)] = c.logScale ? std::log(bound) : bound;
      JointFitOptions held;
      held.heldSlot = c.slot;
      const JointFit fit = FitJoint(at.problem, start, held);
      ASSERT_TRUE(fit.converged);
      SCOPED_TRACE(std::string(c.name) + " of condition " + std::to_string(c.condition));
      // The bound is the root of a sequence of constrained fits, each stopped
      // near 1e-20 of the nll: 5e-8 in the deviance is 1e-8 of a standard error.
      EXPECT_EXTENDED_NEAR(2 * (fit.nll - at.fit.nll), kCutOff, 5e-8L);
    }
  }
}

TEST(ConditionProfiles, EqualVarianceAreaIntervalIsTheImageOfTheDPrimeInterval) {
  // Az = Phi(d' / sqrt 2) rises with d' alone, so its profile interval is d''s mapped.
  ConditionsOptions options;
  options.inference.models = {"ev"};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableB}, options);
  for (const Inference& inf : r.conditions) {
    const ModelInference& m = inf.chosen.models.at(0);
    const ParameterEstimate *d = Find(m, "d_prime"), *az = Find(m, "Az");
    ASSERT_TRUE(d->profileLower && d->profileUpper && az->profileLower && az->profileUpper);
    EXPECT_EXTENDED_NEAR(*az->profileLower, NormalUpperTail(-*d->profileLower / std::sqrt(2.0L)), 1e-9L);
    EXPECT_EXTENDED_NEAR(*az->profileUpper, NormalUpperTail(-*d->profileUpper / std::sqrt(2.0L)), 1e-9L);
  }
}

// A derivative-free minimum of the joint nll over a rewritten vector: the
// objective is a plain function, so the problem and the constraint's value
// are kept here for the length of one minimisation.
const JointProblem* gProblem = nullptr;
Extended gDelta = 0;
std::vector<Extended> (*gThetaOf)(const TParamVector&) = nullptr;

Extended RewrittenNll(const TParamVector& x, int32_t) {
  const LikelihoodDerivatives d = JointNegLogLik(*gProblem, gThetaOf(x), false);
  return d.defined ? d.nll : 1e30L;
}

Extended MinimumOver(const JointProblem& problem, std::vector<Extended> (*thetaOf)(const TParamVector&),
                     TParamVector x, int n, Extended delta) {
  gProblem = &problem;
  gThetaOf = thetaOf;
  gDelta = delta;
  MinimizeNoDiff(RewrittenNll, n, x, 1e-11L, 1e-19L, 0.05L);
  return RewrittenNll(x, n);
}

// ev sharing its criteria: x = (d' of A, c1..c4), d' of B = d' of A + delta.
std::vector<Extended> ShiftedB(const TParamVector& x) { return {x[1], x[1] + gDelta, x[2], x[3], x[4], x[5]}; }

// uv sharing its criteria: x = (d' of A, ln R of A, ln R of B, c1..c4), d' of
// B such that d'/sqrt(1 + R^2) is A's: the areas are equal.
std::vector<Extended> EqualAreas(const TParamVector& x) {
  const Extended qa = 1 + std::exp(2 * x[2]), qb = 1 + std::exp(2 * x[3]);
  return {x[1], x[1] * std::sqrt(qb / qa), x[2], x[3], x[4], x[5], x[6], x[7]};
}

TEST(ConditionProfiles, DifferenceBoundsAreAtTheCutOffWithBRewrittenAsAPlusDelta) {
  ConditionsOptions options;
  options.inference.models = {"ev"};
  options.tests = {"d_prime"};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableB}, options);
  const ConditionTest& t = r.tests.at(0);
  ASSERT_TRUE(t.differenceProfileLower && t.differenceProfileUpper);
  const JointAtMaximum at = Refit(*FindModel("ev"), r);
  for (Extended delta : {*t.differenceProfileLower, *t.differenceProfileUpper}) {
    TParamVector x;
    x[1] = at.fit.theta[0];
    for (int j = 2; j <= 5; ++j) x[j] = at.fit.theta[static_cast<size_t>(j)];
    const Extended nll = MinimumOver(at.problem, ShiftedB, x, 5, delta);
    EXPECT_EXTENDED_NEAR(2 * (nll - at.fit.nll), kCutOff, 1e-6L) << delta;
  }
}

TEST(ConditionProfiles, EqualAreasTestOfTheUnequalVarianceModelMatchesAFitWithTheAreasEqualByConstruction) {
  ConditionsOptions options;
  options.inference.models = {"uv"};
  options.tests = {"area"};
  const ConditionsInference r = CompareConditions({"A", "B"}, {kTableA, kTableB}, options);
  const ConditionTest& t = r.tests.at(0);
  ASSERT_TRUE(t.statistic.has_value()) << t.withheld;
  const JointAtMaximum at = Refit(*FindModel("uv"), r);
  TParamVector x;
  x[1] = at.fit.theta[0];
  x[2] = at.fit.theta[2];
  x[3] = at.fit.theta[3];
  for (int j = 4; j <= 7; ++j) x[j] = at.fit.theta[static_cast<size_t>(j)];
  const Extended nll = MinimumOver(at.problem, EqualAreas, x, 7, 0);
  EXPECT_GT(*t.statistic, 0.1L);  // the tables' areas differ enough to show
  EXPECT_EXTENDED_NEAR(*t.statistic, 2 * (nll - at.fit.nll), 1e-6L);
  EXPECT_EXTENDED_NEAR(*t.p, ChiSquareSurvival(*t.statistic, 1), 1e-15L);
}

}  // namespace
