// The analysis state: the one record through which the windows, the file
// formats and the estimation run exchange data. One instance per process,
// zero at start and never reset. Arrays are indexed from 1 (by category
// number, FitParams by parameter position) and hold 100 categories.
#pragma once

#include <cassert>
#include <cstdint>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

constexpr int kMaxCategories = 100;      // capacity of every per-category array
constexpr int kMaxFittedCategories = 24;  // N + 1 parameters must fit the 25 of TParamVector
constexpr int kMinFittedCategories = 2;   // the equal-variance model needs a criterion

// A per-category array indexed 1..100.
template <typename T>
struct CategoryArray {
  T values[kMaxCategories]{};

  T& operator[](int i) {
    assert(i >= 1 && i <= kMaxCategories);
    return values[i - 1];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= kMaxCategories);
    return values[i - 1];
  }
};

struct TAnalysisState {
  int32_t CategoryCount = 0;         // N, the number of rating categories
  CategoryArray<int32_t> NFreq;      // noise trials rated in category i
  CategoryArray<int32_t> SFreq;      // signal trials rated in category i
  CategoryArray<Extended> NPrtn;     // 2..N: share of noise trials rated i or higher
  CategoryArray<Extended> SPrtn;     // 2..N: share of signal trials rated i or higher
  Extended DPrimeNE = 0;             // d' of the unequal-variance model
  Extended RNE = 0;                  // R of the unequal-variance model, >= 0.01 once written
  CategoryArray<Extended> CritNE;    // c1..c(N-1) of the unequal-variance model
  Extended DPrimeEq = 0;             // d' of the equal-variance model
  CategoryArray<Extended> CritEq;    // c1..c(N-1) of the equal-variance model
  Extended AicNE = 0;                // AIC of the unequal-variance model
  Extended AicEq = 0;                // AIC of the equal-variance model
  TParamVector FitParams;            // start point handed to the minimizer and the point it returns
};

// The analysis state of the calling thread. The window and a single-file run
// use the main thread's; each worker of a batch fits its tables in its own,
// so the plain objectives, which read it, can run on several threads at once.
extern thread_local constinit TAnalysisState Analysis;

}  // namespace marquelin
