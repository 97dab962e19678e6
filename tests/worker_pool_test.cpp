// The worker pool's in-order run: every item is handed on once, in input
// order, with no more than the window in flight, whatever the threads and
// however long each item takes; a failure of the receiver stops the run.
#include <atomic>
#include <cfenv>
#include <chrono>
#include <fpu_control.h>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker_pool.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

struct PoolCase {
  int jobs;
  size_t window;
  size_t count;
};

class RunInOrderCase : public testing::TestWithParam<PoolCase> {};

TEST_P(RunInOrderCase, EmitsEveryItemInInputOrderWithinTheWindow) {
  const PoolCase c = GetParam();
  std::vector<size_t> slots(c.window, 0);
  std::atomic<size_t> started{0};
  std::atomic<size_t> emittedSoFar{0};
  std::atomic<bool> overrun{false};
  std::vector<size_t> emitted;
  const size_t worked = RunInOrder(
      c.count, c.jobs, c.window,
      [&](size_t i) {
        if (started.fetch_add(1) + 1 > emittedSoFar.load() + c.window) overrun = true;
        // Early items are slow, so later ones finish first and must wait.
        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        slots[i % c.window] = i * i;
      },
      [&](size_t i) {
        emitted.push_back(i);
        EXPECT_EQ(slots[i % c.window], i * i) << "slot of item " << i;
        emittedSoFar.fetch_add(1);
      },
      [](size_t) {});
  EXPECT_EQ(worked, c.count);
  ASSERT_EQ(emitted.size(), c.count);
  for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(emitted[i], i);
  EXPECT_FALSE(overrun) << "an item started more than a window ahead of the last emitted";
}

INSTANTIATE_TEST_SUITE_P(Threads, RunInOrderCase,
                         testing::Values(PoolCase{1, 1, 20}, PoolCase{2, 1, 20}, PoolCase{4, 3, 50}, PoolCase{3, 64, 50},
                                         PoolCase{4, 8, 0}, PoolCase{8, 5, 3}));

TEST(RunInOrder, AFailureToEmitStopsTheRunAndIsRaisedAgain) {
  std::atomic<size_t> worked{0};
  EXPECT_THROW(RunInOrder(
                   1000, 3, 4, [&](size_t) { worked.fetch_add(1); },
                   [](size_t i) {
                     if (i == 10) throw std::runtime_error("disk full");
                   },
                   [](size_t) {}),
               std::runtime_error);
  // Items beyond the window after the failed one are never started.
  EXPECT_LE(worked.load(), 10u + 4u + 3u);
}

// The work runs in extended precision with fault flags of its own, whether
// on a worker thread or, with one job, on the caller's: a fault raised by an
// item never reaches the caller, and the caller's control word and flags are
// as they were for emit and afterwards.
class RunInOrderFpState : public testing::TestWithParam<int> {};

TEST_P(RunInOrderFpState, TheWorkKeepsItsOwnFloatingPointState) {
  fpu_control_t saved;
  _FPU_GETCW(saved);
  fpu_control_t doubleWord = (saved & ~(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE)) | _FPU_DOUBLE;
  _FPU_SETCW(doubleWord);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_DIVBYZERO);
  std::atomic<bool> extended{true}, invalidSeenByEmit{false};
  const size_t worked = RunInOrder(
      6, GetParam(), 2,
      [&](size_t) {
        if (!ExtendedPrecisionActive()) extended = false;
        std::feraiseexcept(FE_INVALID);
      },
      [&](size_t) {
        if (std::fetestexcept(FE_INVALID)) invalidSeenByEmit = true;
      },
      [](size_t) {});
  fpu_control_t after;
  _FPU_GETCW(after);
  const bool divideFlag = std::fetestexcept(FE_DIVBYZERO) != 0, invalidFlag = std::fetestexcept(FE_INVALID) != 0;
  _FPU_SETCW(saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(worked, 6u);
  EXPECT_TRUE(extended) << "an item ran without extended precision";
  EXPECT_FALSE(invalidSeenByEmit) << "an item's fault reached emit";
  EXPECT_EQ(after, doubleWord) << "the caller's control word was not restored";
  EXPECT_TRUE(divideFlag) << "the caller's own flag was lost";
  EXPECT_FALSE(invalidFlag) << "an item's fault reached the caller";
}

INSTANTIATE_TEST_SUITE_P(Jobs, RunInOrderFpState, testing::Values(1, 2));

}  // namespace
