// The two rating-model objectives: negative log-likelihoods of NFreq and SFreq
// of the analysis state (N = CategoryCount, which must be at least 2) as
// functions of an unconstrained parameter vector. The parameter mappings keep
// R >= 0.01 and the criteria in order by squares. Each evaluation writes the
// trial point's fitted values into the analysis state. Faults of the
// arithmetic are left to the caller's flag check.
#pragma once

#include <cstdint>

#include "model/analysis_state.h"
#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

constexpr Extended kImpossiblePenalty = -1.0E300L;  // LogTerm of a positive count at p <= 0

// Unequal-variance layout, positions 1..N+1: d' = x1, R = x2*x2 + 0.01,
// c1 = x3, cj = c(j-1) + x(j+2)^2. crit is any array indexed from 1.
template <typename CritArray>
void UnpackParamsNEFor(int32_t N, const TParamVector& x, CritArray& crit, Extended& dprime, Extended& R) {
  dprime = x[1];
  R = x[2] * x[2] + 0.01L;
  crit[1] = x[3];
  for (int j = 2; j <= N - 1; ++j) crit[j] = crit[j - 1] + x[j + 2] * x[j + 2];
}

// Equal-variance layout, positions 1..N: d' = x1, c1 = x2, cj = c(j-1) + x(j+1)^2.
template <typename CritArray>
void UnpackParamsEqFor(int32_t N, const TParamVector& x, CritArray& crit, Extended& dprime) {
  dprime = x[1];
  crit[1] = x[2];
  for (int j = 2; j <= N - 1; ++j) crit[j] = crit[j - 1] + x[j + 1] * x[j + 1];
}

// The mappings with N = CategoryCount of the analysis state.
void UnpackParamsNE(const TParamVector& x, CategoryArray<Extended>& crit, Extended& dprime, Extended& R);
void UnpackParamsEq(const TParamVector& x, CategoryArray<Extended>& crit, Extended& dprime);

// 0 for count <= 0; the penalty for p not above 0; otherwise ln(p) * count.
Extended LogTerm(int32_t count, Extended p);

// Objectives of the TObjectiveFunc kind; n is ignored.
Extended NegLogLikNE(const TParamVector& x, int32_t n);
Extended NegLogLikEq(const TParamVector& x, int32_t n);

}  // namespace marquelin
