// The standard normal distribution function in Extended precision: a power
// series for |x| <= 6.8 and an asymptotic tail formula beyond; and the
// bisection that inverts it (or another form of it). All are pure. A NaN
// argument raises the invalid-operation flag (and so a FloatingPointFault at
// the caller's next check); |x| beyond about 1e2466 overflows in the square.
#pragma once

#include <cmath>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

// Area under the standard normal density between 0 and |x|, in [0, 0.5].
Extended NormalHalfArea(Extended x);

// Phi(x), clamped to [0, 1]; exactly 0.5 at 0.
Extended NormalCDF(Extended x);

// Phi(x) from x != 0 and half = NormalHalfArea(x): 0.5 - half below 0 (not
// below 0), half + 0.5 above (not above 1). NormalCDF's last step, for callers
// that compute the half area themselves.
Extended NormalCDFFromHalfArea(Extended x, Extended half);

// The p-quantile of the increasing distribution function cdf, for 0 < p < 1:
// bisection on [-40, 40] until the interval has no Extended value inside.
template <typename Cdf>
Extended BisectedQuantile(Cdf cdf, Extended p) {
  Extended lo = -40, hi = 40;
  for (int k = 0; k < 200 && hi - lo > 0; ++k) {
    const Extended mid = (lo + hi) / 2;
    if (mid == lo || mid == hi) break;
    (cdf(mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// Phi^-1(p) for 0 < p < 1 in double precision (relative error about 1e-16),
// in closed form: Wichura's rational approximations (Applied Statistics
// algorithm AS 241, PPND16). For starting values, where a few bits matter
// less than the cost of a bisection. p = 0 and 1 give -inf and +inf; p
// outside [0, 1] or NaN raises the invalid-operation flag.
double NormalQuantileAS241(double p);

// Phi^-1(p) for 0 < p < 1 in Extended precision: AS 241's value polished by
// one Newton step on the tail area (Phi through erfc, below one half; a p
// above one half through its complement 1 - p, which is exact), so the
// start's error of about 1e-16 squares away. A tail area below double's
// normal range is bisected. The ends and non-probabilities as NormalQuantileAS241.
Extended NormalQuantilePolished(Extended p);

// The Extended value nearest 2*pi; its square root is taken where it is needed.
constexpr Extended kNearestTwoPi = 6.283185307179586476925286766559005768394L;

// Phi^-1(0.975), the half-width of a 95% interval in standard errors.
constexpr Extended kNormalQuantile975 = 1.959963984540054235524594430520551527955L;

// Beside the estimation run's NormalCDF, the inference's forms: the density
// phi(z), and Phi(-z) through the complementary error function, which keeps
// its relative precision far into the upper tail.
inline constexpr Extended kSqrtHalf = 0.7071067811865475244008443621048490392848L;
inline Extended NormalDensity(Extended z) {
  return 0.3989422804014326779399460599343818684759L * std::exp(-0.5L * z * z);
}
inline Extended NormalUpperTail(Extended z) { return 0.5L * std::erfc(z * kSqrtHalf); }
// The same two in a fit's working precision: Extended's above, or double's
// through the double complementary error function (the double route of the
// Newton engine).
inline Extended NormalUpperTailIn(Extended z) { return NormalUpperTail(z); }
inline Extended NormalDensityIn(Extended z) { return NormalDensity(z); }
inline double NormalUpperTailIn(double z) { return 0.5 * std::erfc(z * 0.7071067811865475244); }
inline double NormalDensityIn(double z) { return 0.3989422804014326779 * std::exp(-0.5 * z * z); }

// Owen's T function T(h, a) = (1 / 2 pi) int_0^a exp(-h^2 (1 + x^2) / 2) / (1 + x^2) dx,
// for finite h and any a (a = +-inf allowed): Gauss-Legendre quadrature for
// |a| <= 1 and the reflection T(h, a) = Phi(-h)/2 + Phi(-ah)/2 - Phi(-h) Phi(-ah)
// - T(ah, 1/a) (h >= 0) beyond, so both tails keep their absolute precision.
Extended OwensT(Extended h, Extended a);
// The same in double: the same rule and reflection, for the double route.
double OwensT(double h, double a);

// The bivariate standard normal distribution function P(X <= h, Y <= k) with
// correlation rho, |rho| < 1, through Owen's T function.
Extended BivariateNormalCdf(Extended h, Extended k, Extended rho);

}  // namespace marquelin
