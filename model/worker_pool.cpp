#include "model/worker_pool.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fpu_control.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

// A thread's floating-point state: the x87 control word, the rounding
// direction and the fault flags.
struct FpState {
  fpu_control_t control = 0;
  int rounding = FE_TONEAREST;
  std::fexcept_t flags{};
  void save() {
    _FPU_GETCW(control);
    rounding = std::fegetround();
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  }
  void restore() const {
    _FPU_SETCW(control);
    std::fesetround(rounding);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
  }
};

}  // namespace

size_t RunParallel(size_t count, int jobs, const std::function<void(size_t)>& work,
                   const std::function<void(size_t)>& progress, const std::atomic<bool>* cancel) {
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const size_t threads = std::min<size_t>(static_cast<size_t>(jobs), count);
  std::atomic<size_t> next{0};  // the next item to hand out
  std::atomic<size_t> done{0};  // items finished
  std::atomic<size_t> idle{0};  // workers that have left their loop
  std::mutex mutex;
  std::condition_variable finished;

  auto cancelled = [cancel] { return cancel && cancel->load(); };
  auto worker = [&] {
    SetExtendedPrecision();  // the control word and the fault flags belong to each thread
    for (size_t i; !cancelled() && (i = next.fetch_add(1)) < count;) {
      work(i);
      if (done.fetch_add(1) + 1 == count) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.notify_one();
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back([&] {
        worker();
        idle.fetch_add(1);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running share the work
    }
  }
  if (pool.empty()) {
    worker();
  } else {
    std::unique_lock<std::mutex> lock(mutex);
    // Until every item is done, or after a cancel until every worker has stopped.
    while (done.load() < count && idle.load() < pool.size()) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      progress(done.load());
    }
  }
  for (std::thread& thread : pool) thread.join();
  return done.load();
}

size_t RunInOrder(size_t count, int jobs, size_t window, const std::function<void(size_t)>& work,
                  const std::function<void(size_t)>& emit, const std::function<void(size_t)>& progress,
                  const std::atomic<bool>* cancel) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kProgressInterval = std::chrono::milliseconds(100);
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  window = std::max<size_t>(window, 1);
  const size_t threads = std::min<size_t>(static_cast<size_t>(jobs), count);
  std::mutex mutex;
  std::condition_variable itemDone;   // a worker finished an item or left its loop
  std::condition_variable slotFree;   // the calling thread emitted an item or stopped
  std::vector<char> ready(window, 0); // slot i % window holds item i, done and not yet emitted
  size_t next = 0;                    // the next item to hand out
  size_t emitted = 0;                 // items emitted
  size_t running = 0;                 // workers still in their loop
  bool stop = false;                  // emit failed: nothing more is handed out

  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (threads == 1) {
    // One worker: the items run here in turn, with no hand-off between
    // threads. Each runs in the floating-point state a worker thread would
    // have (the caller's, set to extended precision, its flags carried from
    // item to item); the caller's own state is back for emit and progress.
    FpState caller, worker;
    caller.save();
    SetExtendedPrecision();
    worker.save();
    caller.restore();
    Clock::time_point reported = Clock::now();
    for (; emitted < count && !cancelled(); ++emitted) {
      worker.restore();
      work(emitted);
      worker.save();
      caller.restore();
      emit(emitted);
      if (Clock::now() - reported >= kProgressInterval) {
        reported = Clock::now();
        progress(emitted + 1);
      }
    }
    return emitted;
  }
  auto worker = [&] {
    SetExtendedPrecision();  // the control word and the fault flags belong to each thread
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // An item may start once the one a window earlier has left its slot;
      // the timeout lets a cancel be seen without a notification.
      while (!stop && !cancelled() && next < count && next >= emitted + window)
        slotFree.wait_for(lock, kProgressInterval);
      if (stop || cancelled() || next >= count) break;
      const size_t i = next++;
      lock.unlock();
      work(i);
      lock.lock();
      ready[i % window] = 1;
      itemDone.notify_one();
    }
    --running;
    itemDone.notify_one();
  };

  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++running;
    }
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      break;  // no more threads to be had: those running share the work
    }
  }
  if (pool.empty()) {
    // No thread at all: each item is fitted and emitted in turn here.
    for (; emitted < count && !cancelled(); ++emitted) {
      work(emitted);
      emit(emitted);
      progress(emitted + 1);
    }
    return emitted;
  }

  std::exception_ptr failure;
  Clock::time_point reported = Clock::now();
  std::unique_lock<std::mutex> lock(mutex);
  while (emitted < count) {
    if (!ready[emitted % window]) {
      if (running == 0) break;  // cancelled: the items after the first gap are not emitted
      itemDone.wait_for(lock, kProgressInterval);
    } else {
      ready[emitted % window] = 0;
      lock.unlock();
      try {
        emit(emitted);
      } catch (...) {
        failure = std::current_exception();
        lock.lock();
        stop = true;
        slotFree.notify_all();
        break;
      }
      lock.lock();
      ++emitted;
      slotFree.notify_all();
    }
    if (Clock::now() - reported >= kProgressInterval) {
      reported = Clock::now();
      const size_t done = emitted;
      lock.unlock();
      progress(done);
      lock.lock();
    }
  }
  lock.unlock();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  return emitted;
}

}  // namespace marquelin
