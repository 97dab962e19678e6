// The figure tests' hand-made data. Three categories: noise 50 30 20, signal
// 10 30 60, so category 3 gives the point (0.2, 0.6) and category 2 the point
// (0.5, 0.9). The fit is set by hand: d' = 1, R = 1.5, d' of the equal-variance
// model 0.8, var(d') = 0.04, cov(d', ln R) = 0.005, var(ln R) = 0.01.
#pragma once

#include <cstdint>

#include "formats/figure_scene.h"
#include "model/analysis_state.h"

namespace marquelin::testing {

inline void SetHandMadeTable(TAnalysisState& state) {
  state.CategoryCount = 3;
  const int32_t noise[] = {50, 30, 20}, signal[] = {10, 30, 60};
  for (int i = 1; i <= 3; ++i) state.NFreq[i] = noise[i - 1], state.SFreq[i] = signal[i - 1];
  state.NPrtn[3] = 0.2L;
  state.SPrtn[3] = 0.6L;
  state.NPrtn[2] = 0.5L;
  state.SPrtn[2] = 0.9L;
}

inline FigureFit HandMadeFit() {
  FigureFit fit;
  fit.dPrime = 1;
  fit.r = 1.5L;
  fit.dPrimeEq = 0.8L;
  fit.covariance = DPrimeLogRCovariance{0.04L, 0.005L, 0.01L};
  return fit;
}

}  // namespace marquelin::testing
