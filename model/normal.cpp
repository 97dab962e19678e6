#include "model/normal.h"

#include <cmath>

#include "model/normal_series.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

Extended NormalHalfArea(Extended x) {
  const Extended a = std::fabs(x);
  if (!(a <= 6.8L)) {
    if (std::isnan(a)) RaiseInvalidOperation();
    // Asymptotic tail formula.
    const Extended t = a * a;
    const Extended D = (t + 3) - 1 / (0.22L * t + 0.704L);
    const Extended F = 1 - 1 / D;
    const Extended G = std::exp(-0.5L * t) * F;
    return 0.5L - G / (std::sqrt(kNearestTwoPi) * a);
  }
  if (a <= 0) return 0;
  // Power series, run until a term no longer changes the sum.
  NormalSeries series(a);
  while (!series.step()) {
  }
  return series.halfArea();
}

Extended NormalCDF(Extended x) {
  if (std::isnan(x)) {
    RaiseInvalidOperation();
    return x;
  }
  if (x == 0) return 0.5L;
  return NormalCDFFromHalfArea(x, NormalHalfArea(x));
}

Extended NormalCDFFromHalfArea(Extended x, Extended half) {
  if (x < 0) {
    const Extended r = 0.5L - half;
    return r >= 0 ? r : 0;
  }
  const Extended r = half + 0.5L;
  return r > 1 ? 1 : r;
}

}  // namespace marquelin
