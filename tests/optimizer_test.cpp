// The minimizer against the worked examples of its method: the separable
// quadratic (x1 - 1)^2 + 10 (x2 + 2)^2 + 3, a constant and a rising direction,
// the rotation after the first stage, the trace, and its guards.
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "extended_compare.h"
#include "optimizer/UOptNoDiff.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

// The fixture's SetUp clears this log, so each test sees only its own evaluations. Because the
// values are kept in order, tests can check the exact trial points a search visits.
std::vector<Extended> evaluated;  // objective values in the order they were computed

// Parameters are indexed from 1, and the int argument is ignored. The minimum is 3 at (1, -2).
// From (1, 0) the value is 0 + 10·4 + 3 = 43, the first value the line-search test expects.
Extended Quadratic(const TParamVector& x, int32_t) {
  const Extended v = (x[1] - 1) * (x[1] - 1) + 10 * (x[2] + 2) * (x[2] + 2) + 3;
  evaluated.push_back(v);
  return v;
}

// Every trial ties with the start, so no step ever counts as a decrease.
Extended Constant(const TParamVector&, int32_t) {
  evaluated.push_back(7);
  return 7;
}

// From x = 0 along the first unit direction, each logged value equals the trial point itself, and
// every positive step rises.
Extended RisingAlongFirst(const TParamVector& x, int32_t) {
  evaluated.push_back(x[1]);
  return x[1];
}

// Unbounded below along the first axis. It logs nothing because only the kind of error it causes
// is checked.
Extended FallingForever(const TParamVector& x, int32_t) { return -x[1]; }

// The work area points at the caller's x, so searches move x in place. InitWorkArea runs last
// because it reads LambdaTol and InitStep. The tests rely on it starting the directions as the
// unit axes.
TOptWorkArea MakeWorkArea(TObjectiveFunc f, int n, TParamVector& x) {
  TOptWorkArea w;
  w.n = n;
  w.Objective = f;
  w.x = &x;
  w.LambdaTol = 1e-9L;
  w.FuncTol = 1e-18L;
  w.InitStep = 0.1L;
  InitWorkArea(w);
  return w;
}

// Each test starts in extended precision with no pending floating-point flags and an empty log, so
// any flag or value seen later comes from the code under test.
class Minimizer : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
    evaluated.clear();
  }
};

}  // namespace

TEST_F(Minimizer, LineSearchAlongSecondAxisTurnsTheDirectionAndLandsOnTheMinimum) {
  TParamVector x;
  x[1] = 1;
  x[2] = 0;
  TOptWorkArea w = MakeWorkArea(Quadratic, 2, x);
  // 65.5 at x2 = 0.5 against 25.5 at x2 = -0.5 turns the direction to (0, -1). Expanding from
  // there gives 13, 3 and 43 at x2 = -1, -2 and -4. The vertex of the parabola through that
  // bracket lies at -2, so Lambda is 2 and x lands exactly on the minimum.
  LineSearch(w, 2);
  // f0, f+ and f- at h = 0.5, fb, the expansion to c = 1, 2, 4, and the vertex.
  const std::vector<Extended> expected = {43, 65.5L, 25.5L, 25.5L, 13, 3, 43, 3};
  EXPECT_EQ(evaluated, expected);
  EXPECT_EQ(w.Lambda[2], 2);
  EXPECT_EQ(w.Directions[2][1], 0);
  EXPECT_EQ(w.Directions[2][2], -1);
  EXPECT_EQ(x[1], 1);
  EXPECT_EQ(x[2], -2);
}

TEST_F(Minimizer, LineSearchAlongAConstantDirectionMakesNoMoveAfter29TrialSteps) {
  TParamVector x;
  x[1] = 0.25L;
  TOptWorkArea w = MakeWorkArea(Constant, 1, x);
  // Every trial equals f0 = 7, so none is a decrease. The step halves from 0.5 to 2^-29 and each
  // size is tried both ways, giving 1 + 2·29 = 59 evaluations. The search then settles on a zero
  // step.
  LineSearch(w, 1);
  EXPECT_EQ(evaluated.size(), 59u);  // f0 and two per trial step 0.5 .. 2^-29
  EXPECT_EQ(w.Lambda[1], 0);
  EXPECT_EQ(x[1], 0.25L);
}

TEST_F(Minimizer, GoldenSearchAlongARisingDirectionGivesNoStepAfter30Trials) {
  TParamVector x;
  TOptWorkArea w = MakeWorkArea(RisingAlongFirst, 1, x);
  w.Lambda[1] = 5;
  // Each of the 30 halvings from t = 0.5 down to 2^-30 is above f0 = 0, so no step is accepted and
  // x stays at 0.
  GoldenSearch(w, 1);
  EXPECT_EQ(evaluated.size(), 31u);  // f0 and t = 0.5 down to 2^-30
  EXPECT_EQ(evaluated.back(), std::ldexp(1.0L, -30));
  EXPECT_EQ(w.Lambda[1], 0);
  EXPECT_EQ(x[1], 0);
}

TEST_F(Minimizer, EvalAlongLeavesThePointUnchanged) {
  TParamVector x;
  x[1] = 3;
  x[2] = -2;
  TOptWorkArea w = MakeWorkArea(Quadratic, 2, x);
  // EvalAlong evaluates x + t·d without moving x. At t = -2 along (1, 0), the point (3, -2)
  // becomes (1, -2), where the value is the minimum 3.
  EXPECT_EQ(EvalAlong(w, w.Directions[1], 0), 7);  // (3-1)^2 + 0 + 3
  EXPECT_EQ(EvalAlong(w, w.Directions[1], -2), 3);
  EXPECT_EQ(x[1], 3);
  EXPECT_EQ(x[2], -2);
}

TEST_F(Minimizer, InitStepOfZeroOrBelowBecomesAThousandLambdaTol) {
  // Zero, negative and NaN are all replaced by 1000 · LambdaTol = 1e-6.
  for (Extended given : {0.0L, -1.0L, std::numeric_limits<Extended>::quiet_NaN()}) {
    TParamVector x;
    TOptWorkArea w;
    w.n = 1;
    w.x = &x;
    w.LambdaTol = 1e-9L;
    w.InitStep = given;
    InitWorkArea(w);
    EXPECT_EXTENDED_NEAR(w.InitStep, 1e-6L, 1e-24L);
  }
}

TEST_F(Minimizer, RotationAfterTheFirstStageFollowsTheTotalMove) {
  TParamVector x;
  TOptWorkArea w = MakeWorkArea(Quadratic, 2, x);
  w.Directions[2][2] = -1;  // the line search turned the second direction
  w.Lambda[1] = 1;
  w.Lambda[2] = 2;
  // The total move is A1 = 1·(1, 0) + 2·(0, -1) = (1, -2), whose unit vector (1, -2)/√5 becomes
  // the first direction. Removing from A2 = (0, -2) its part along that vector, 4/5·(1, -2),
  // leaves (-0.8, -0.4), which normalises to (-2, -1)/√5.
  RotateDirections(w);
  const Extended root5 = std::sqrt(5.0L);
  const Extended tol = 4 * std::numeric_limits<Extended>::epsilon();
  EXPECT_EXTENDED_NEAR(w.Directions[1][1], 1 / root5, tol);
  EXPECT_EXTENDED_NEAR(w.Directions[1][2], -2 / root5, tol);
  EXPECT_EXTENDED_NEAR(w.Directions[2][1], -2 / root5, tol);
  EXPECT_EXTENDED_NEAR(w.Directions[2][2], -1 / root5, tol);
}

TEST_F(Minimizer, RotationRaisesStepsWithoutAMoveToLambdaTol) {
  TParamVector x;
  TOptWorkArea w = MakeWorkArea(Quadratic, 2, x);
  w.Lambda[1] = 0;
  w.Lambda[2] = 3;
  // The zero step is first raised to 1e-9, so A1 = (1e-9, 3) stays nonzero and points almost along
  // the second axis. The second direction then comes out close to the first axis.
  RotateDirections(w);
  EXPECT_EQ(w.Lambda[1], 1e-9L);
  // Still a full orthonormal pair, up to the cancellation of classical
  // Gram-Schmidt: the second vector is |A_2| / |v| = 3 / 1e-9 times smaller
  // than its parts, so about 3e9 * epsilon (1e-19) = 3e-10 of its direction is noise.
  const Extended dot = w.Directions[1][1] * w.Directions[2][1] + w.Directions[1][2] * w.Directions[2][2];
  EXPECT_EXTENDED_NEAR(dot, 0, 1e-9L);
  EXPECT_EXTENDED_NEAR(std::hypot(w.Directions[2][1], w.Directions[2][2]), 1, 1e-17L);
  EXPECT_EXTENDED_NEAR(std::fabs(w.Directions[2][1]), 1, 1e-9L);  // the part orthogonal to the move
}

TEST_F(Minimizer, RotationOfOneDirectionKeepsItsSign) {
  TParamVector x;
  TOptWorkArea w = MakeWorkArea(Quadratic, 1, x);
  w.Directions[1][1] = -1;
  w.Lambda[1] = 0.3L;
  // With one parameter, A1 = 0.3·(-1) = -0.3, which normalises back to -1, so the direction is not
  // flipped.
  RotateDirections(w);
  EXPECT_EQ(w.Directions[1][1], -1);
}

TEST_F(Minimizer, QuadraticIsSolvedInTwoStagesWithFiveTraceLines) {
  std::vector<std::string> trace;
  SetOptTraceReceiver([&trace](const std::string& line) { trace.push_back(line); });
  TParamVector x;
  x[3] = 99;  // beyond n: neither read nor written
  // The first stage moves x1 by 1 and x2 by 2, reaching f = 3, and its largest step is the
  // max_lambda of 2. The second stage moves nothing, reports max_lambda 0, and the run ends.
  MinimizeNoDiff(Quadratic, 2, x, 1e-9L, 1e-18L, 0.1L);
  SetOptTraceReceiver(nullptr);
  const std::vector<std::string> expected = {
      "Optimization started",
      "max_lambda =  2.00000000000000E+0000",
      "vf1 =  3.00000000000000E+0000",
      "max_lambda =  0.00000000000000E+0000",
      "vf1 =  3.00000000000000E+0000",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(x[1], 1);
  EXPECT_EQ(x[2], -2);
  EXPECT_EQ(x[3], 99);
  EXPECT_EQ(evaluated.back(), 3);  // the last evaluation is at the returned point
}

// The layout is a sign or blank, fifteen significant digits, E, an exponent sign and four exponent
// digits. 1000000000000002.5 lies below the halfway point of its last kept digit and rounds down,
// while 1000000000000005 is an exact tie and rounds up.
TEST(TraceNumberText, HasTwentyThreeCharactersRoundedToFifteenDigits) {
  struct Case {
    Extended value;
    const char* text;
  };
  const Case cases[] = {
      {0.1L, " 1.00000000000000E-0001"},
      {0, " 0.00000000000000E+0000"},
      {-2.5L, "-2.50000000000000E+0000"},
      {1.0L / 3, " 3.33333333333333E-0001"},
      {2.0L / 3, " 6.66666666666667E-0001"},
      {-1234567.0L, "-1.23456700000000E+0006"},
      {1e-300L, " 1.00000000000000E-0300"},
      {1e4000L, " 1.00000000000000E+4000"},
      // 999999999999999.5 is exact in binary: a tie, rounded away from zero.
      {999999999999999.5L, " 1.00000000000000E+0015"},
      {1000000000000002.5L, " 1.00000000000000E+0015"},
      {1000000000000005.0L, " 1.00000000000001E+0015"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceNumberText(c.value), c.text) << static_cast<double>(c.value);
    EXPECT_EQ(TraceNumberText(c.value).size(), 23u);
  }
}

TEST_F(Minimizer, ParameterCountOutsideOneToTwentyFiveIsRefusedBeforeAnythingIsTouched) {
  for (int n : {0, -1, 26}) {
    TParamVector x;
    x[1] = 4;
    // The count is checked before anything else: x keeps its 4 and the objective is never called.
    EXPECT_THROW(MinimizeNoDiff(Quadratic, n, x, 1e-9L, 1e-18L, 0.1L), InvalidArgument);
    EXPECT_EQ(x[1], 4);
    EXPECT_TRUE(evaluated.empty());
  }
}

namespace {
// Each of these objectives is smooth with its minimum at 1 for x1 ≤ 0.4 and raises its fault only
// above 0.4. The start at 0 therefore evaluates cleanly, and the first trial at 0.5 hits the
// fault. volatile makes the faulting operation happen at run time, so its flag is really raised.
Extended Overflowing(const TParamVector& x, int32_t) {
  volatile Extended big = 1e4931L;
  return x[1] > 0.4L ? big * 100 : (x[1] - 1) * (x[1] - 1);
}
Extended DividingByZero(const TParamVector& x, int32_t) {
  volatile Extended zero = 0;
  return x[1] > 0.4L ? 1 / zero : (x[1] - 1) * (x[1] - 1);
}
Extended Invalid(const TParamVector& x, int32_t) {
  volatile Extended zero = 0;
  return x[1] > 0.4L ? zero / zero : (x[1] - 1) * (x[1] - 1);
}
// Raises invalid, divide-by-zero and overflow in one evaluation yet returns a finite value.
// Overflow is the kind expected to be reported when all three are raised.
Extended AllThree(const TParamVector& x, int32_t) {
  volatile Extended zero = 0, big = 1e4931L;
  if (x[1] > 0.4L) {
    volatile Extended a = zero / zero, b = 1 / zero, c = big * 100;
    (void)a, (void)b, (void)c;
  }
  return (x[1] - 1) * (x[1] - 1);
}
}  // namespace

TEST_F(Minimizer, FloatingPointFaultsStopTheRunNamingTheWorstFault) {
  struct Case {
    TObjectiveFunc objective;
    FloatingPointFault::Kind kind;
    const char* messageStart;
  };
  const Case cases[] = {
      {Overflowing, FloatingPointFault::Kind::Overflow, "Floating point overflow"},
      {DividingByZero, FloatingPointFault::Kind::DivideByZero, "Floating point division by zero"},
      {Invalid, FloatingPointFault::Kind::Invalid, "Invalid floating point operation"},
      {AllThree, FloatingPointFault::Kind::Overflow, "Floating point overflow"},
  };
  for (const Case& c : cases) {
    TParamVector x;  // the first trial step, 0.5, reaches the fault
    try {
      MinimizeNoDiff(c.objective, 1, x, 1e-9L, 1e-18L, 0.1L);
      ADD_FAILURE() << "no fault raised";
    } catch (const FloatingPointFault& fault) {
      EXPECT_EQ(fault.kind(), c.kind);
      EXPECT_EQ(std::string(fault.what()).rfind(c.messageStart, 0), 0u) << fault.what();
    }
    EXPECT_EQ(x[1], 0);  // the last point reached: no move was made
    // The run's flags are clear after the throw, so code that runs later does not see this run's
    // fault.
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  }
}

TEST_F(Minimizer, AnObjectiveFallingWithoutBoundStopsAtTheStepCap) {
  TParamVector x;
  try {
    // Each line search along the falling direction keeps growing its step. The run throws
    // UnboundedDirection once the step passes its cap instead of going on without end.
    MinimizeNoDiff(FallingForever, 1, x, 1e-9L, 1e-18L, 0.1L);
    FAIL() << "no error";
  } catch (const MinimizerLimit& limit) {
    EXPECT_EQ(limit.kind(), MinimizerLimit::Kind::UnboundedDirection);
    EXPECT_NE(std::string(limit.what()).find("no finite minimum along a search direction"), std::string::npos);
  }
}

TEST_F(Minimizer, TheEvaluationBoundEndsARunWithAClearError) {
  TParamVector x;
  TOptLimits limits;
  limits.maxEvaluations = 5;
  TOptStats stats;
  try {
    // The quadratic needs more than five evaluations, so the run stops at exactly five calls.
    // stats still holds the count even though the run throws.
    MinimizeNoDiff(Quadratic, 2, x, 1e-9L, 1e-18L, 0.1L, limits, &stats);
    FAIL() << "no error";
  } catch (const MinimizerLimit& limit) {
    EXPECT_EQ(limit.kind(), MinimizerLimit::Kind::EvaluationLimit);
    EXPECT_EQ(std::string(limit.what()),
              "The minimization was stopped after 5 evaluations of the objective without converging");
  }
  EXPECT_EQ(evaluated.size(), 5u);
  EXPECT_EQ(stats.evaluations, 5);
}

TEST_F(Minimizer, StatsCountEveryEvaluation) {
  TParamVector x;
  TOptStats stats;
  // With no limits the counter matches every logged call, and the quadratic takes two stages, the
  // second of which makes no move.
  MinimizeNoDiff(Quadratic, 2, x, 1e-9L, 1e-18L, 0.1L, {}, &stats);
  EXPECT_EQ(stats.evaluations, static_cast<int64_t>(evaluated.size()));
  EXPECT_EQ(stats.stages, 2);
}
