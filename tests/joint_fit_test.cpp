// Joint fits over conditions: with nothing shared the joint maximum is the
// separate fits' (each found by the single-table engine), two copies of one
// table sharing their criteria double the single table's likelihood at the
// single table's estimates, a shared noise row counts once (the likelihood
// against the normal probabilities by hand), and the joint derivatives
// against Richardson differences.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "common/errors.h"
#include "extended_compare.h"
#include "model/joint_fit.h"
#include "model/newton_fit.h"
#include "model/normal.h"

using namespace marquelin;
using marquelin::testing::Counts;

namespace {

const RatingCounts kTableA = Counts({40, 28, 17, 10, 5}, {8, 14, 20, 31, 27});
const RatingCounts kTableB = Counts({35, 30, 15, 12, 8}, {12, 18, 22, 25, 23});

// The separate fit of one table by the single-table engine, from the start
// its model reads off a rough equal-variance start.
NewtonSummary SeparateFit(const SdtModel& model, const RatingCounts& t) {
  const std::vector<Extended> ev = {1.0L, -0.8L, 0.0L, 0.6L, 1.3L};
  const std::vector<Extended> uv = {1.0L, 0.2L, -0.8L, 0.0L, 0.6L, 1.3L};
  return NewtonFit(model, t, model.starts(ev, uv).front());
}

class NothingShared : public ::testing::TestWithParam<std::string> {};

TEST_P(NothingShared, JointFitIsTheSeparateFits) {
  const SdtModel& model = *FindModel(GetParam());
  const NewtonSummary a = SeparateFit(model, kTableA), b = SeparateFit(model, kTableB);
  ASSERT_TRUE(a.converged && b.converged);
  JointShare share;
  share.criteria = false;
  const JointProblem p = MakeJointProblem(model, {kTableA, kTableB}, share);
  EXPECT_EQ(p.layout.size(), 2 * model.parameterCount(5));
  // Started away from the separate maxima: each model parameter moved a little.
  std::vector<Extended> start = JointStart(p, {a.theta, b.theta});
  for (size_t s = 0; s < start.size(); ++s)
    if (p.layout.local[s] < p.layout.E && model.parameters()[static_cast<size_t>(p.layout.local[s])].domain == Domain::Free)
      start[s] += 0.05L;
  const JointFit fit = FitJoint(p, start);
  ASSERT_TRUE(fit.converged) << fit.boundaryReason;
  EXPECT_EXTENDED_NEAR(fit.nll, a.nll + b.nll, 1e-12L * (a.nll + b.nll));
  const std::vector<Extended> ta = ConditionTheta(p.layout, fit.theta, 0), tb = ConditionTheta(p.layout, fit.theta, 1);
  for (size_t i = 0; i < ta.size(); ++i) {
    EXPECT_EXTENDED_NEAR(ta[i], a.theta[i], 1e-9L) << i;
    EXPECT_EXTENDED_NEAR(tb[i], b.theta[i], 1e-9L) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, NothingShared, ::testing::Values("ev", "uv", "dpsd-uv", "mixture"));

TEST(JointFit, TwoCopiesSharingCriteriaDoubleTheSingleTable) {
  const SdtModel& model = *FindModel("uv");
  const NewtonSummary single = SeparateFit(model, kTableA);
  ASSERT_TRUE(single.converged);
  const JointProblem p = MakeJointProblem(model, {kTableA, kTableA}, JointShare{});
  EXPECT_EQ(p.layout.size(), 2 * 2 + 4);  // d' and R per condition, one set of criteria
  const JointFit fit = FitJoint(p, JointStart(p, {single.theta, single.theta}));
  ASSERT_TRUE(fit.converged);
  EXPECT_EXTENDED_NEAR(fit.nll, 2 * single.nll, 1e-12L * single.nll);
  for (int c = 0; c < 2; ++c) {
    const std::vector<Extended> t = ConditionTheta(p.layout, fit.theta, c);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EXTENDED_NEAR(t[i], single.theta[i], 1e-9L);
  }
}

// -sum n ln p of one row of the equal-variance model, p from Phi by hand.
Extended RowNll(const std::array<Extended, kMaxFittedCategories + 1>& row, Extended mean, const std::vector<Extended>& c) {
  auto Phi = [](Extended x) { return std::erfc(-x / std::sqrt(2.0L)) / 2; };
  Extended nll = 0;
  for (int i = 1; i <= 5; ++i) {
    const Extended upper = i == 5 ? 1 : Phi(c[static_cast<size_t>(i - 1)] - mean);
    const Extended lower = i == 1 ? 0 : Phi(c[static_cast<size_t>(i - 2)] - mean);
    nll -= row[static_cast<size_t>(i)] * std::log(upper - lower);
  }
  return nll;
}

TEST(JointFit, SharedNoiseRowCountsOnceAndACopyPerConditionTwice) {
  const SdtModel& model = *FindModel("ev");
  RatingCounts b = kTableB;
  b.noise = kTableA.noise;  // the conditions' lures are one set
  const std::vector<Extended> c = {-0.7L, 0.1L, 0.5L, 1.2L};
  const std::vector<Extended> theta = {0.9L, 1.4L, -0.7L, 0.1L, 0.5L, 1.2L};  // d'_A, d'_B, criteria

  JointShare once;
  once.noise = true;
  const JointProblem shared = MakeJointProblem(model, {kTableA, b}, once);
  ASSERT_EQ(shared.layout.size(), 6);
  const Extended noiseNll = RowNll(kTableA.noise, 0, c);
  const Extended signalNll = RowNll(kTableA.signal, 0.9L, c) + RowNll(b.signal, 1.4L, c);
  EXPECT_EXTENDED_NEAR(JointNegLogLik(shared, theta, false).nll, noiseNll + signalNll, 1e-15L * signalNll);

  const JointProblem twice = MakeJointProblem(model, {kTableA, b}, JointShare{});
  EXPECT_EXTENDED_NEAR(JointNegLogLik(twice, theta, false).nll, 2 * noiseNll + signalNll, 1e-15L * signalNll);
}

TEST(JointFit, SharedNoiseRowsMustAgree) {
  JointShare once;
  once.noise = true;
  EXPECT_THROW(MakeJointProblem(*FindModel("ev"), {kTableA, kTableB}, once), InvalidArgument);
}

TEST(JointFit, SharedNoiseSharesTheParametersOfTheNoiseRow) {
  JointShare once;
  once.noise = true;
  RatingCounts b = kTableB;
  b.noise = kTableA.noise;
  const JointProblem p = MakeJointProblem(*FindModel("dpsd-rn"), {kTableA, b}, once);
  EXPECT_EQ(p.share.parameters, std::vector<std::string>{"Rn"});
  EXPECT_TRUE(p.share.criteria);
}

// Richardson-extrapolated central differences of the joint nll.
TEST(JointFit, DerivativesAgreeWithDifferences) {
  JointShare share;
  share.parameters = {"R"};
  const JointProblem p = MakeJointProblem(*FindModel("uv"), {kTableA, kTableB}, share);
  // d'_A, d'_B, ln R (shared), criteria.
  const std::vector<Extended> theta = {1.1L, 0.8L, 0.15L, -0.6L, 0.05L, 0.55L, 1.25L};
  ASSERT_EQ(p.layout.size(), 7);
  const LikelihoodDerivatives d = JointNegLogLik(p, theta, true);
  ASSERT_TRUE(d.defined);
  auto value = [&](std::vector<Extended> t) { return JointNegLogLik(p, t, false).nll; };
  const Extended h = 1e-4L;
  for (size_t i = 0; i < theta.size(); ++i) {
    auto D = [&](Extended s) {
      std::vector<Extended> up = theta, down = theta;
      up[i] += s, down[i] -= s;
      return (value(up) - value(down)) / (2 * s);
    };
    EXPECT_EXTENDED_NEAR(d.gradient[i], (4 * D(h / 2) - D(h)) / 3, 1e-9L) << i;
    for (size_t j = 0; j < theta.size(); ++j) {
      auto G = [&](Extended s) {
        std::vector<Extended> up = theta, down = theta;
        up[j] += s, down[j] -= s;
        return (JointNegLogLik(p, up, true).gradient[i] - JointNegLogLik(p, down, true).gradient[i]) / (2 * s);
      };
      EXPECT_EXTENDED_NEAR(d.hessian[i][j], (4 * G(h / 2) - G(h)) / 3, 1e-8L) << i << "," << j;
    }
  }
}

}  // namespace
