// The summaries' worker pool: runs work(i) for every i in 0..count-1 on a
// number of threads while the calling thread shows the progress. Each worker
// starts with the program's floating-point settings and fits in its own
// analysis state; work writes its result to slot i, so the results come out
// in input order whatever the number of threads. work must not throw.
#pragma once

#include <cstddef>
#include <functional>

#include "cli/progress.h"

namespace marquelin::cli {

// jobs 0: one thread per processor.
void RunParallel(size_t count, int jobs, const std::function<void(size_t)>& work, Progress& progress);

}  // namespace marquelin::cli
