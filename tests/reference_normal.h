// The exact standard normal distribution, from glibc's erfc, as a reference
// independent of the code under test: Phi, its density and its inverse (by
// bisection).
#pragma once

#include <cmath>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin::testing {

inline Extended ExactPhi(Extended x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); }

inline Extended ExactDensity(Extended x) {
  return std::exp(-x * x / 2) / std::sqrt(2 * 3.14159265358979323846264338327950288L);
}

inline Extended InversePhi(Extended p) {
  Extended lo = -40, hi = 40;
  for (int k = 0; k < 200; ++k) {
    const Extended mid = (lo + hi) / 2;
    (ExactPhi(mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

}  // namespace marquelin::testing
