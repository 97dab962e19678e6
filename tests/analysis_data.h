// A count table for tests of the model, put into the analysis state or made
// into the likelihood's counts: N from the rows' length, category 1 first.
#pragma once

#include <cstdint>
#include <vector>

#include "model/analysis_state.h"
#include "model/rating_derivatives.h"

namespace marquelin::testing {

inline void SetFrequencies(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
  Analysis.CategoryCount = static_cast<int32_t>(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) {
    Analysis.NFreq[static_cast<int>(i) + 1] = noise[i];
    Analysis.SFreq[static_cast<int>(i) + 1] = signal[i];
  }
}

inline RatingCounts Counts(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
  RatingCounts c;
  c.N = static_cast<int32_t>(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) c.noise[i + 1] = noise[i], c.signal[i + 1] = signal[i];
  return c;
}

}  // namespace marquelin::testing
