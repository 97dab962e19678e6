// The Newton engine against independent maxima: closed forms where a model
// saturates the table (the maximum reproduces every observed share), the
// exact engine's fit where it does not, the same answer from several starts,
// boundaries on data without a finite maximum, and the same bits from many
// threads at once.
#include <cfenv>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "common/errors.h"
#include "extended_compare.h"
#include "heap_count.h"
#include "formats/results_report.h"
#include "model/likelihood.h"
#include "model/newton_fit.h"
#include "optimizer/fp_faults.h"
#include "reference_normal.h"

using namespace marquelin;
using marquelin::testing::Counts;
using marquelin::testing::InversePhi;

namespace {

// -sum n ln(n / T) of both rows: the saturated model's nll.
Extended SaturatedNll(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
  Extended nll = 0;
  for (const auto* row : {&noise, &signal}) {
    Extended T = 0;
    for (int32_t n : *row) T += n;
    for (int32_t n : *row)
      if (n > 0) nll -= n * std::log(n / T);
  }
  return nll;
}

// Each fit also by the double route, whose answers hold to double's rounding
// times the problem's condition (1e-13 on these tables; the nll to 1e-14).
NewtonOptions Route(bool doublePrecision) {
  NewtonOptions options;
  options.doublePrecision = doublePrecision;
  return options;
}

}  // namespace

TEST(NewtonFit, TwoCategoryEqualVarianceFitReachesTheClosedForm) {
  // Phi(c) = 30/40 and Phi(c - d') = 12/40.
  for (const bool fast : {false, true}) {
    const NewtonSummary s = NewtonFit(RatingModel::EqualVariance, Counts({30, 10}, {12, 28}), {1, 0.5L}, Route(fast));
    const Extended tolerance = fast ? 1e-13L : 1e-15L;
    ASSERT_TRUE(s.converged);
    EXPECT_FALSE(s.atBoundary) << s.boundaryReason;
    EXPECT_EXTENDED_NEAR(s.theta[1], InversePhi(0.75L), tolerance);
    EXPECT_EXTENDED_NEAR(s.theta[0], InversePhi(0.75L) - InversePhi(0.30L), tolerance);
    const Extended saturated = SaturatedNll({30, 10}, {12, 28});
    EXPECT_EXTENDED_NEAR(s.nll, saturated, (fast ? 1e-14L : 1e-15L) * saturated);
    EXPECT_LT(s.gradientNorm, 1e-12L);
  }
}

TEST(NewtonFit, ThreeCategoryUnequalVarianceFitReachesTheClosedFormFromSeveralStarts) {
  const std::vector<int32_t> noise = {25, 10, 5}, signal = {6, 12, 22};
  const Extended c1 = InversePhi(25 / 40.0L), c2 = InversePhi(35 / 40.0L);
  const Extended z1 = InversePhi(6 / 40.0L), z2 = InversePhi(18 / 40.0L);
  const Extended R = (c2 - c1) / (z2 - z1);
  const Extended saturated = SaturatedNll(noise, signal);
  const std::vector<std::vector<Extended>> starts = {{1, 0, 0.3L, 0.6L}, {0, 0, 0, 0}, {3, -1, -2, 2}, {-1, 1, 1, 1}};
  for (const bool fast : {false, true}) {
    const Extended tolerance = fast ? 1e-13L : 1e-14L;
    for (const auto& start : starts) {
      const NewtonSummary s = NewtonFit(RatingModel::UnequalVariance, Counts(noise, signal), start, Route(fast));
      ASSERT_TRUE(s.converged) << start[0];
      EXPECT_EXTENDED_NEAR(s.theta[0], c1 - R * z1, tolerance);
      EXPECT_EXTENDED_NEAR(s.theta[1], std::log(R), tolerance);
      EXPECT_EXTENDED_NEAR(s.theta[2], c1, tolerance);
      EXPECT_EXTENDED_NEAR(s.theta[3], c2, tolerance);
      EXPECT_EXTENDED_NEAR(s.nll, saturated, (fast ? 1e-14L : 1e-15L) * saturated);
    }
  }
}

TEST(NewtonFit, InteriorFitsMatchTheExactEngine) {
  // A separate minimizer (the derivative-free one, on the window's objective)
  // finds the same maximum: the Newton nll is never above it and agrees to 1e-12.
  SetExtendedPrecision();
  const std::vector<std::vector<std::vector<int32_t>>> tables = {
      {{30, 10, 5, 3, 2}, {4, 6, 10, 12, 18}},
      {{174, 172, 104, 92, 41, 8}, {46, 57, 66, 101, 154, 173}},
      {{8, 12, 9, 4, 3, 2, 1, 1}, {1, 2, 4, 5, 7, 9, 8, 6}}};
  for (const auto& t : tables) {
    Analysis = TAnalysisState{};
    marquelin::testing::SetFrequencies(t[0], t[1]);
    DiscardingReportWriter report;
    RunEstimation(report, nullptr);
    const int N = Analysis.CategoryCount;
    std::vector<Extended> ne = {Analysis.DPrimeNE, std::log(Analysis.RNE)}, eq = {Analysis.DPrimeEq};
    for (int j = 1; j <= N - 1; ++j) ne.push_back(Analysis.CritNE[j]), eq.push_back(Analysis.CritEq[j]);
    const Extended exactNE = (Analysis.AicNE - 2 * (N + 1)) / 2, exactEq = (Analysis.AicEq - 2 * N) / 2;
    // From a plain start, not from the exact engine's answer.
    std::vector<Extended> plainNE = {1, 0}, plainEq = {1};
    for (int j = 1; j <= N - 1; ++j) plainNE.push_back(j * 0.3L - 0.5L), plainEq.push_back(j * 0.3L - 0.5L);
    const NewtonSummary sNE = NewtonFit(RatingModel::UnequalVariance, CountsOf(Analysis), plainNE);
    const NewtonSummary sEq = NewtonFit(RatingModel::EqualVariance, CountsOf(Analysis), plainEq);
    ASSERT_TRUE(sNE.converged && sEq.converged);
    EXPECT_FALSE(sNE.atBoundary || sEq.atBoundary);
    EXPECT_LE(sNE.nll, exactNE * (1 + 1e-15L));
    EXPECT_LE(sEq.nll, exactEq * (1 + 1e-15L));
    EXPECT_EXTENDED_NEAR(sNE.nll, exactNE, 1e-12L * exactNE);
    EXPECT_EXTENDED_NEAR(sEq.nll, exactEq, 1e-12L * exactEq);
    for (size_t i = 0; i < ne.size(); ++i) EXPECT_EXTENDED_NEAR(sNE.theta[i], ne[i], 1e-4L);
    for (size_t i = 0; i < eq.size(); ++i) EXPECT_EXTENDED_NEAR(sEq.theta[i], eq[i], 1e-4L);
  }
  ClearFpFaults();
}

TEST(NewtonFit, DataWithoutAFiniteMaximumEndOnABoundary) {
  struct Case {
    RatingModel model;
    std::vector<int32_t> noise, signal;
  };
  const Case cases[] = {
      {RatingModel::UnequalVariance, {30, 10, 2, 0, 0}, {0, 0, 3, 9, 40}},  // overlap in one category only
      {RatingModel::EqualVariance, {30, 10, 0, 0}, {0, 0, 9, 40}},         // no overlap
      {RatingModel::EqualVariance, {0, 10, 5, 4}, {0, 3, 9, 40}},          // lowest category empty in both rows
  };
  for (const Case& c : cases) {
    std::vector<Extended> start = {1};
    if (c.model == RatingModel::UnequalVariance) start.push_back(0);
    for (size_t j = 1; j < c.noise.size(); ++j) start.push_back(0.4L * j - 0.8L);
    for (const bool fast : {false, true}) {
      const NewtonSummary s = NewtonFit(c.model, Counts(c.noise, c.signal), start, Route(fast));
      EXPECT_TRUE(s.atBoundary);
      EXPECT_FALSE(s.boundaryReason.empty());
      EXPECT_FALSE(s.converged);
    }
  }
}

TEST(NewtonFit, AFaultOfDoublesRangeIsLeftToTheExtendedFit) {
  // Criteria at -+1e200: their squares overflow in double (a density's
  // exponent) but not in Extended, where the start simply has no likelihood.
  const RatingCounts counts = Counts({30, 10, 5}, {10, 10, 25});
  const std::vector<Extended> start = {1, -1e200L, 1e200L};
  ClearFpFaults();
  const NewtonSummary exact = NewtonFit(RatingModel::EqualVariance, counts, start);
  ASSERT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  const NewtonSummary fast = NewtonFit(RatingModel::EqualVariance, counts, start, Route(true));
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  EXPECT_EQ(fast.boundaryReason, exact.boundaryReason);
  EXPECT_EQ(fast.nll, exact.nll);
  // A flag raised before the fit stays raised.
  std::feraiseexcept(FE_INVALID);
  NewtonFit(RatingModel::EqualVariance, counts, start, Route(true));
  EXPECT_NE(std::fetestexcept(FE_INVALID), 0);
  ClearFpFaults();
}

TEST(NewtonFit, ManyThreadsGetTheBitsOfOneThread) {
  const RatingCounts counts = Counts({174, 172, 104, 92, 41, 8}, {46, 57, 66, 101, 154, 173});
  const std::vector<Extended> start = {1, 0, -1, -0.5L, 0, 0.5L, 1};
  const NewtonSummary alone = NewtonFit(RatingModel::UnequalVariance, counts, start);
  std::vector<NewtonSummary> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = NewtonFit(RatingModel::UnequalVariance, counts, start); });
  for (auto& t : threads) t.join();
  for (const NewtonSummary& r : results) {
    EXPECT_EQ(r.theta, alone.theta);
    EXPECT_EQ(r.nll, alone.nll);
    EXPECT_EQ(r.evaluations, alone.evaluations);
  }
}

// A fit's result takes a block its thread kept from an earlier one: a result
// held while fits of both models (a size apart) come, are moved over and go
// keeps its own values, and every later fit gives the same fit's first answer.
TEST(NewtonFit, AResultHeldWhileLaterFitsComeAndGoKeepsItsValues) {
  const RatingCounts counts = Counts({174, 172, 104, 92, 41, 8}, {46, 57, 66, 101, 154, 173});
  const std::vector<Extended> startNE = {1, 0, -1, -0.5L, 0, 0.5L, 1}, startEq = {1, -1, -0.5L, 0, 0.5L, 1};
  for (const bool fast : {false, true}) {
    const NewtonSummary held = NewtonFit(RatingModel::UnequalVariance, counts, startNE, Route(fast));
    const std::vector<Extended> heldValues(held.theta.begin(), held.theta.end());
    const std::vector<Extended> eqValues = NewtonFit(RatingModel::EqualVariance, counts, startEq, Route(fast)).theta;
    for (int round = 0; round < 6; ++round) {
      NewtonSummary eq = NewtonFit(RatingModel::EqualVariance, counts, startEq, Route(fast));
      EXPECT_EQ(eq.theta, eqValues);
      NewtonSummary ne = NewtonFit(RatingModel::UnequalVariance, counts, startNE, Route(fast));
      eq = std::move(ne);  // the equal-variance block goes with ne
      EXPECT_EQ(eq.theta, heldValues);
    }
    EXPECT_EQ(held.theta, heldValues);
  }
}

// Once its thread has fitted a model, a fit asks the heap for nothing: its
// working storage is fixed and its result takes a block kept from before.
TEST(NewtonFit, AFitOnAThreadThatHasFittedBeforeUsesNoHeap) {
  const RatingCounts counts = Counts({174, 172, 104, 92, 41, 8}, {46, 57, 66, 101, 154, 173});
  const std::vector<Extended> start = {1, 0, -1, -0.5L, 0, 0.5L, 1};
  for (const bool fast : {false, true}) {
    NewtonFit(RatingModel::UnequalVariance, counts, start, Route(fast));
    HeapCount heap;
    const NewtonSummary s = NewtonFit(RatingModel::UnequalVariance, counts, start, Route(fast));
    EXPECT_TRUE(s.converged);
    EXPECT_EQ(heap.count(), 0) << (fast ? "double route" : "Extended");
  }
}

TEST(NewtonFit, AStartOfTheWrongSizeOrNotFiniteIsRefused) {
  EXPECT_THROW(NewtonFit(RatingModel::UnequalVariance, Counts({3, 4}, {4, 3}), {1, 0}), InvalidArgument);
  EXPECT_THROW(NewtonFit(RatingModel::EqualVariance, Counts({3, 4}, {4, 3}), {1, HUGE_VALL}), InvalidArgument);
}

TEST(NewtonFit, AHeldParameterStaysAtItsStartValue) {
  // d' held at 2 in the saturated two-category table: then c maximises
  // 30 ln Phi(c) + 10 ln Phi(-c) + 12 ln Phi(c - 2) + 28 ln Phi(2 - c), whose
  // derivative is checked to vanish here by central differences of that sum.
  NewtonOptions held;
  held.fixedParameter = 0;
  const NewtonSummary s = NewtonFit(RatingModel::EqualVariance, Counts({30, 10}, {12, 28}), {2, 0.3L}, held);
  ASSERT_TRUE(s.converged);
  EXPECT_EQ(s.theta[0], 2);
  auto logLik = [](Extended c) {
    using marquelin::testing::ExactPhi;
    return 30 * std::log(ExactPhi(c)) + 10 * std::log(ExactPhi(-c)) + 12 * std::log(ExactPhi(c - 2)) +
           28 * std::log(ExactPhi(2 - c));
  };
  const Extended h = 1e-5L;
  EXPECT_NEAR(static_cast<double>((logLik(s.theta[1] + h) - logLik(s.theta[1] - h)) / (2 * h)), 0, 1e-8);
  EXPECT_EXTENDED_NEAR(s.nll, -logLik(s.theta[1]), 1e-14L * s.nll);
}

// The held parameter's gradient at a constrained maximum is the slope of the
// profile nll (the profile-likelihood intervals step along it): checked
// against central differences of constrained fits on either side, for d'
// and ln R held and for d'/sqrt(1+R^2) held while R moves.
struct HeldCase {
  RatingModel model;
  int fixed;
  bool areaScale;
  bool doublePrecision = false;
};

class HeldGradient : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldGradient, IsTheSlopeOfTheProfileNll) {
  const HeldCase c = GetParam();
  const RatingCounts counts = Counts({25, 20, 14, 9, 4}, {6, 10, 14, 22, 35});
  const bool unequal = c.model == RatingModel::UnequalVariance;
  std::vector<Extended> start = unequal ? std::vector<Extended>{1, 0, -0.5L, 0, 0.5L, 1}
                                        : std::vector<Extended>{1, -0.5L, 0, 0.5L, 1};
  const NewtonSummary top = NewtonFit(c.model, counts, start);
  ASSERT_TRUE(top.converged);
  NewtonOptions held;
  held.fixedParameter = c.fixed;
  held.areaScale = c.areaScale;
  held.doublePrecision = c.doublePrecision;
  // Held value psi: the estimate moved by a quarter, away from the maximum where the slope would be 0.
  auto atPsi = [&](Extended psi) {
    std::vector<Extended> from = top.theta;
    if (c.areaScale) {
      from[0] = psi * std::sqrt(1 + std::exp(2 * from[1]));
    } else {
      from[static_cast<size_t>(c.fixed)] = psi;
    }
    const NewtonSummary s = NewtonFit(c.model, counts, from, held);
    EXPECT_TRUE(s.converged);
    return s;
  };
  const Extended psiHat = c.areaScale ? top.theta[0] / std::sqrt(1 + std::exp(2 * top.theta[1]))
                                      : top.theta[static_cast<size_t>(c.fixed)];
  const Extended psi = psiHat + 0.25L;
  const Extended h = 1e-4L;
  const Extended difference = (atPsi(psi + h).nll - atPsi(psi - h).nll) / (2 * h);
  const Extended slope = atPsi(psi).heldGradient;
  EXPECT_GT(std::fabs(slope), 0.1L);
  // Central differences leave h^2 times the third derivative: below 1e-7 here.
  EXPECT_EXTENDED_NEAR(slope, difference, 1e-6L * std::fabs(slope));
}

INSTANTIATE_TEST_SUITE_P(NewtonFit, HeldGradient,
                         ::testing::Values(HeldCase{RatingModel::EqualVariance, 0, false},
                                           HeldCase{RatingModel::UnequalVariance, 0, false},
                                           HeldCase{RatingModel::UnequalVariance, 1, false},
                                           HeldCase{RatingModel::UnequalVariance, 0, true},
                                           HeldCase{RatingModel::EqualVariance, 0, false, true},
                                           HeldCase{RatingModel::UnequalVariance, 1, false, true},
                                           HeldCase{RatingModel::UnequalVariance, 0, true, true}));

// A constrained fit whose maximum lies at a criterion running off to infinity:
// the dual-process model with Ro held at 0.9 on a table whose top category
// holds no noise trial sends c4 to +inf. In that limit category 5 of the
// signal row has probability Ro, and categories 1..4 are the equal-variance
// model's with (1 - Ro) taken off the signal row, so the supremum of the nll
// is the equal-variance fit of the four-category table less
// 50 ln Ro + 73 ln(1 - Ro). Ending the drift early reaches it as closely as
// running out of steps does, for far fewer evaluations; a fit with an
// interior maximum is not touched.
TEST(NewtonFit, EndingAFlatDriftReachesTheSupremumAndLeavesInteriorFitsAlone) {
  const SdtModel& dpsd = *FindModel("dpsd");
  const RatingCounts counts = Counts({22, 21, 11, 7, 0}, {1, 4, 18, 50, 50});
  const Extended Ro = 0.9L;
  const NewtonSummary four = NewtonFit(RatingModel::EqualVariance, Counts({22, 21, 11, 7}, {1, 4, 18, 50}), {1.5L, -0.4L, 0.5L, 1.3L});
  ASSERT_TRUE(four.converged);
  const Extended supremum = four.nll - 50 * std::log(Ro) - 73 * std::log(1 - Ro);

  NewtonOptions held;
  held.fixedParameter = 0;
  const std::vector<Extended> start = {Ro, 1.9L, -0.36L, 0.49L, 1.3L, 3.1L};
  const NewtonSummary full = NewtonFit(dpsd, counts, start, held);
  held.endFlatDrift = true;
  const NewtonSummary ended = NewtonFit(dpsd, counts, start, held);
  for (const NewtonSummary* s : {&full, &ended}) {
    EXPECT_FALSE(s->converged);
    EXPECT_GT(s->theta[5], 8) << "c4 drifts upward";
    EXPECT_EXTENDED_NEAR(s->nll, supremum, 1e-13L);
  }
  EXPECT_LT(2 * ended.evaluations, full.evaluations);

  // Ro held at its estimate's neighbourhood, where every criterion is finite.
  held.endFlatDrift = false;
  const std::vector<Extended> inner = {0.3L, 1.9L, -0.36L, 0.49L, 1.3L, 3.1L};
  const NewtonSummary plain = NewtonFit(dpsd, counts, inner, held);
  held.endFlatDrift = true;
  const NewtonSummary same = NewtonFit(dpsd, counts, inner, held);
  ASSERT_TRUE(plain.converged);
  EXPECT_EQ(same.nll, plain.nll);
  EXPECT_EQ(same.theta, plain.theta);
  EXPECT_EQ(same.evaluations, plain.evaluations);
}
