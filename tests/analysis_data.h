// A count table for tests of the model, put into the analysis state or made
// into the likelihood's counts, or fitted by the chosen models: N from the
// rows' length, category 1 first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/analysis_state.h"
#include "model/inference.h"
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

// The inference of the chosen models (short names) on the table, with the
// exact fits left out.
inline Inference InferChosen(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal,
                             const std::vector<std::string>& models, bool doublePrecision = true) {
  TAnalysisState state;
  state.CategoryCount = static_cast<int32_t>(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) state.NFreq[i + 1] = noise[i], state.SFreq[i + 1] = signal[i];
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = models;
  options.doublePrecision = doublePrecision;
  return ComputeInference(state, options);
}

}  // namespace marquelin::testing
