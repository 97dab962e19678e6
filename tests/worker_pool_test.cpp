// The worker pool's in-order run: every item is handed on once, in input
// order, with no more than the window in flight, whatever the threads and
// however long each item takes; a failure of the receiver stops the run.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker_pool.h"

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

}  // namespace
