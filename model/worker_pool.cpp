#include "model/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "optimizer/fp_faults.h"

namespace marquelin {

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

}  // namespace marquelin
