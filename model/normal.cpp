#include "model/normal.h"

#include <cmath>

#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {
// The Extended value nearest 2*pi; its square root is taken where it is needed.
constexpr Extended kTwoPi = 6.283185307179586476925286766559005768394L;
}  // namespace

Extended NormalHalfArea(Extended x) {
  const Extended a = std::fabs(x);
  if (!(a <= 6.8L)) {
    if (std::isnan(a)) RaiseInvalidOperation();
    // Asymptotic tail formula.
    const Extended t = a * a;
    const Extended D = (t + 3) - 1 / (0.22L * t + 0.704L);
    const Extended F = 1 - 1 / D;
    const Extended G = std::exp(-0.5L * t) * F;
    return 0.5L - G / (std::sqrt(kTwoPi) * a);
  }
  if (a <= 0) return 0;
  // Power series, run until a term no longer changes the sum.
  const Extended s = a * a * 0.25L;
  int k = 2;
  Extended A = 1;  // current term's coefficient
  Extended B = s;  // the term before it
  Extended S = 1;  // the sum
  Extended P = 0;  // the sum of the previous pass
  for (;;) {
    A = (B - A) * s / k;
    k = k + 1;
    S = S + A / k;
    if (S == P) break;
    B = (A - B) * s / k;
    k = k + 1;
    P = S;
  }
  // The exponent is -a^2/8 (s = a^2/4): the series carries the rest.
  return std::exp(-0.5L * s) * a * S / std::sqrt(kTwoPi);
}

Extended NormalCDF(Extended x) {
  if (std::isnan(x)) {
    RaiseInvalidOperation();
    return x;
  }
  if (x < 0) {
    const Extended r = 0.5L - NormalHalfArea(std::fabs(x));
    return r >= 0 ? r : 0;
  }
  if (x == 0) return 0.5L;
  const Extended r = NormalHalfArea(x) + 0.5L;
  return r > 1 ? 1 : r;
}

}  // namespace marquelin
