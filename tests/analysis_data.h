// Puts a count table into the analysis state for tests of the model: N from
// the rows' length, category 1 first.
#pragma once

#include <cstdint>
#include <vector>

#include "model/analysis_state.h"

namespace marquelin::testing {

inline void SetFrequencies(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
  Analysis.CategoryCount = static_cast<int32_t>(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) {
    Analysis.NFreq[static_cast<int>(i) + 1] = noise[i];
    Analysis.SFreq[static_cast<int>(i) + 1] = signal[i];
  }
}

}  // namespace marquelin::testing
