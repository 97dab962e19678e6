// Fits for summaries: the Newton engine against the exact one, the fallback where Newton finds no interior maximum, and exact
// fits on several threads at once, each in its own analysis state.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "extended_compare.h"
#include "model/analysis_state.h"
#include "model/batch_fit.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

class BatchFitTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    ClearFpFaults();
  }
};

void setCounts(TAnalysisState& state, const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
  state = TAnalysisState{};
  state.CategoryCount = static_cast<int32_t>(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) {
    state.NFreq[static_cast<int>(i) + 1] = noise[i];
    state.SFreq[static_cast<int>(i) + 1] = signal[i];
  }
}

const ParameterEstimate& estimate(const ModelInference& m, const std::string& name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return e;
  throw std::runtime_error("no estimate " + name);
}

// An interior table: Newton converges to the maximum the derivative-free
// minimizer approaches, so the NLL agrees far below the minimizer's tolerance
// and the estimates to it.
TEST_F(BatchFitTest, NewtonReachesTheExactEnginesMaximum) {
  setCounts(Analysis, {41, 33, 14, 8, 4}, {9, 15, 18, 26, 32});
  const BatchFit newton = FitForSummary(BatchEngine::Newton);
  EXPECT_TRUE(newton.newton);
  setCounts(Analysis, {41, 33, 14, 8, 4}, {9, 15, 18, 26, 32});
  const BatchFit exact = FitForSummary(BatchEngine::Exact);
  EXPECT_FALSE(exact.newton);
  for (const auto& [n, e] : {std::pair{&newton.inference.unequalVariance, &exact.inference.unequalVariance},
                             std::pair{&newton.inference.equalVariance, &exact.inference.equalVariance}}) {
    EXPECT_LE(n->nll, e->nll * (1 + 1e-15L));
    EXPECT_EXTENDED_NEAR(n->nll, e->nll, 1e-10L * e->nll);
    EXPECT_EXTENDED_NEAR(estimate(*n, "d_prime").value, estimate(*e, "d_prime").value, 1e-6L);
  }
}

// Noise and signal ratings that do not overlap: no finite maximum. Newton
// approaches the infimum and the flags say so, which is all the exact engine
// could say too (each stops at its own point along the way), so the table
// stays with Newton, flagged as the exact engine's fit is.
TEST_F(BatchFitTest, SeparatedDataKeepTheNewtonFitWithTheFlagsOfTheBoundary) {
  setCounts(Analysis, {20, 10, 0, 0}, {0, 0, 15, 25});
  const BatchFit newton = FitForSummary(BatchEngine::Newton);
  EXPECT_TRUE(newton.newton);
  setCounts(Analysis, {20, 10, 0, 0}, {0, 0, 15, 25});
  const BatchFit exact = FitForSummary(BatchEngine::Exact);
  for (const auto& [n, e] : {std::pair{&newton.inference.unequalVariance, &exact.inference.unequalVariance},
                             std::pair{&newton.inference.equalVariance, &exact.inference.equalVariance}}) {
    EXPECT_FALSE(n->converged);
    EXPECT_FALSE(n->flags.empty());
    EXPECT_EQ(n->flags, e->flags);
  }
}

// The exact engine's objectives read the analysis state: each thread has its
// own, so fits on two threads at once give what they give one after the other.
TEST_F(BatchFitTest, ExactFitsOnTwoThreadsAtOnceMatchTheFitsOneAfterTheOther) {
  const std::vector<std::vector<int32_t>> noise = {{30, 20, 10}, {5, 9, 14, 20, 30, 22}};
  const std::vector<std::vector<int32_t>> signal = {{8, 17, 35}, {30, 20, 14, 9, 5, 2}};
  Extended sequential[2], parallel[2];
  for (int t = 0; t < 2; ++t) {
    setCounts(Analysis, noise[t], signal[t]);
    sequential[t] = FitForSummary(BatchEngine::Exact).inference.unequalVariance.nll;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      SetExtendedPrecision();
      for (int round = 0; round < 3; ++round) {
        setCounts(Analysis, noise[t], signal[t]);
        parallel[t] = FitForSummary(BatchEngine::Exact).inference.unequalVariance.nll;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) EXPECT_EQ(parallel[t], sequential[t]) << "table " << t;
}

}  // namespace

