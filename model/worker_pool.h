// The summaries' worker pool: runs work(i) for every i in 0..count-1 on a
// number of threads while the calling thread reports the progress. Each worker
// starts with the program's floating-point settings and fits in its own
// analysis state; work writes its result to slot i, so the results come out
// in input order whatever the number of threads. work must not throw. A
// cancel flag, when given, stops the workers from taking further items; those
// already started finish. RunInOrder hands each result on in input order as it
// comes, holding no more than a window of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace marquelin {

// jobs 0: one thread per processor. progress(done) is called on the calling
// thread about ten times a second while it waits for the workers. Returns the number of
// items worked on (count unless cancelled); those are the first ones handed
// out, not necessarily the lowest indexes.
size_t RunParallel(size_t count, int jobs, const std::function<void(size_t)>& work,
                   const std::function<void(size_t)>& progress, const std::atomic<bool>* cancel = nullptr);

// As RunParallel, but emit(i) runs on the calling thread for i = 0, 1, 2, ...
// as soon as item i and every item before it are done, and no item is started
// before the one `window` places earlier has been emitted: work(i) may write
// to slot i % window. progress(emitted) is called about ten times a second.
// What emit raises stops the workers (those started finish) and is raised
// again. Returns the number of items emitted (count unless cancelled).
size_t RunInOrder(size_t count, int jobs, size_t window, const std::function<void(size_t)>& work,
                  const std::function<void(size_t)>& emit, const std::function<void(size_t)>& progress,
                  const std::atomic<bool>* cancel = nullptr);

}  // namespace marquelin
