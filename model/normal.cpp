#include "model/normal.h"

#include <cmath>
#include <limits>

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

namespace marquelin {

namespace {

// Nodes and weights of the 40-point Gauss-Legendre rule on [-1, 1], found
// once by Newton's method on the Legendre polynomial from Chebyshev guesses.
struct GaussLegendre {
  static constexpr int kPoints = 40;
  Extended node[kPoints], weight[kPoints];
  GaussLegendre() {
    const Extended pi = kNearestTwoPi / 2;
    for (int i = 0; i < kPoints; ++i) {
      Extended x = std::cos(pi * (i + 0.75L) / (kPoints + 0.5L));
      Extended derivative = 1;
      for (int it = 0; it < 100; ++it) {
        Extended p0 = 1, p1 = x;  // P_(n-1) and P_n by the three-term recurrence
        for (int n = 2; n <= kPoints; ++n) {
          const Extended p2 = ((2 * n - 1) * x * p1 - (n - 1) * p0) / n;
          p0 = p1, p1 = p2;
        }
        derivative = kPoints * (x * p1 - p0) / (x * x - 1);
        const Extended step = p1 / derivative;
        x -= step;
        if (std::fabs(step) <= 1e-21L) break;
      }
      node[i] = x;
      weight[i] = 2 / ((1 - x * x) * derivative * derivative);
    }
  }
};

// The rule's nodes and weights rounded to double, for the double route.
struct GaussLegendreInDouble {
  double node[GaussLegendre::kPoints], weight[GaussLegendre::kPoints];
  explicit GaussLegendreInDouble(const GaussLegendre& rule) {
    for (int i = 0; i < GaussLegendre::kPoints; ++i)
      node[i] = static_cast<double>(rule.node[i]), weight[i] = static_cast<double>(rule.weight[i]);
  }
};

const GaussLegendre& ruleOf(Extended) {
  static const GaussLegendre rule;
  return rule;
}
const GaussLegendreInDouble& ruleOf(double) {
  static const GaussLegendreInDouble rule(ruleOf(Extended{}));
  return rule;
}

// T(h, a) for h >= 0 and 0 <= a <= 1: the integrand is analytic and smooth
// on the interval, and 40 points leave an error far below rounding.
template <typename Real>
Real owensTQuadrature(Real h, Real a) {
  const auto& rule = ruleOf(Real{});
  Real sum = 0;
  for (int i = 0; i < GaussLegendre::kPoints; ++i) {
    const Real x = a * (rule.node[i] + 1) / 2;
    const Real r = 1 + x * x;
    sum += rule.weight[i] * std::exp(static_cast<Real>(-0.5L) * h * h * r) / r;
  }
  return sum * a / 2 / static_cast<Real>(kNearestTwoPi);
}

template <typename Real>
Real owensTIn(Real h, Real a) {
  if (a < 0) return -owensTIn(h, -a);
  h = std::fabs(h);
  if (a == 0) return 0;
  if (h == 0) return std::atan(a) / static_cast<Real>(kNearestTwoPi);
  if (a <= 1) return owensTQuadrature(h, a);
  const Real Qh = NormalUpperTailIn(h);
  // Far beyond any representable tail, Phi(-ah) and T(ah, 1/a) are 0.
  if (std::isinf(a) || a > static_cast<Real>(1e4L) / h) return Qh / 2;
  const Real ah = a * h, Qah = NormalUpperTailIn(ah);
  return Qh / 2 + Qah / 2 - Qh * Qah - owensTQuadrature(ah, 1 / a);
}

}  // namespace

Extended OwensT(Extended h, Extended a) { return owensTIn(h, a); }
double OwensT(double h, double a) { return owensTIn(h, a); }

Extended BivariateNormalCdf(Extended h, Extended k, Extended rho) {
  const Extended s = std::sqrt((1 - rho) * (1 + rho));
  if (h == 0 && k == 0) return 0.25L + std::asin(rho) / kNearestTwoPi;
  // T(x, (y - rho x) / (x s)); at x = 0 its argument is +-inf, where T(0, +-inf) = +-1/4.
  auto term = [&](Extended x, Extended y) -> Extended {
    if (x == 0) return y > 0 ? 0.25L : y < 0 ? -0.25L : 0;
    return OwensT(x, (y - rho * x) / (x * s));
  };
  const Extended beta = (h * k > 0 || (h * k == 0 && h + k >= 0)) ? 0 : 0.5L;
  return (NormalUpperTail(-h) + NormalUpperTail(-k)) / 2 - term(h, k) - term(k, h) - beta;
}

double NormalQuantileAS241(double p) {
  if (!(p > 0 && p < 1)) {
    if (p == 0) return -HUGE_VAL;
    if (p == 1) return HUGE_VAL;
    RaiseInvalidOperation();  // no probability: a fault at the caller's next check
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    // The central region: a rational function of (0.425^2 - q^2).
    const double r = 0.180625 - q * q;
    return q *
           (((((((r * 2509.0809287301226727 + 33430.575583588128105) * r + 67265.770927008700853) * r +
                45921.953931549871457) * r + 13731.693765509461125) * r + 1971.5909503065514427) * r +
             133.14166789178437745) * r + 3.387132872796366608) /
           (((((((r * 5226.495278852545925 + 28729.085735721942674) * r + 39307.89580009271061) * r +
                21213.794301586595867) * r + 5394.1960214247511077) * r + 687.1870074920579083) * r +
             42.313330701600911252) * r + 1.0);
  }
  // The tails: rational functions of sqrt(-log of the smaller tail area).
  double r = std::sqrt(-std::log(q < 0 ? p : 1 - p));
  double value;
  if (r <= 5) {
    r -= 1.6;
    value = (((((((r * 7.7454501427834140764e-4 + 0.0227238449892691845833) * r + 0.24178072517745061177) * r +
                 1.27045825245236838258) * r + 3.64784832476320460504) * r + 5.7694972214606914055) * r +
              4.6303378461565452959) * r + 1.42343711074968357734) /
            (((((((r * 1.05075007164441684324e-9 + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r +
                 0.14810397642748007459) * r + 0.68976733498510000455) * r + 1.6763848301838038494) * r +
              2.05319162663775882187) * r + 1.0);
  } else {
    r -= 5;
    value = (((((((r * 2.01033439929228813265e-7 + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) * r +
                 0.026532189526576123093) * r + 0.29656057182850489123) * r + 1.7848265399172913358) * r +
              5.4637849111641143699) * r + 6.6579046435011037772) /
            (((((((r * 2.04426310338993978564e-15 + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) * r +
                 7.868691311456132591e-4) * r + 0.0148753612908506148525) * r + 0.13692988092273580531) * r +
              0.59983220655588793769) * r + 1.0);
  }
  return q < 0 ? -value : value;
}

Extended NormalQuantilePolished(Extended p) {
  if (!(p > 0 && p < 1)) return NormalQuantileAS241(static_cast<double>(p));
  const bool upper = p > 0.5L;
  const Extended tail = upper ? 1 - p : p;  // in (0, 0.5]
  auto lowerTail = [](Extended x) { return NormalUpperTail(-x); };
  Extended x;
  if (tail < std::numeric_limits<double>::min()) {
    x = BisectedQuantile(lowerTail, tail);  // in double the tail area would lose its digits or underflow
  } else {
    x = NormalQuantileAS241(static_cast<double>(tail));
    x -= (lowerTail(x) - tail) / NormalDensity(x);
  }
  return upper ? -x : x;
}

}  // namespace marquelin
