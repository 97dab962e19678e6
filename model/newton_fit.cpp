// Levenberg-Marquardt on the exact Hessian, in the shape of a tiny trust-region
// solver: solve (H + lambda D) h = -g, take the step if the likelihood fell,
// and adapt lambda by how well the quadratic model predicted the fall
// (Nielsen's rule). With lambda near 0 the steps are plain Newton steps and
// converge quadratically at an interior maximum.
#include "model/newton_fit.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>

#include "common/errors.h"
#include "model/cholesky.h"
#include "model/rating_derivatives.h"

namespace marquelin {

namespace {

// The thread's spare blocks for FitTheta. A fit's result holds one while the
// caller reads it; a profile search holds at most a few at once.
struct SpareThetas {
  std::array<std::vector<Extended>, 4> blocks;
  size_t count = 0;  // blocks[0..count) hold storage
  ~SpareThetas();
};
thread_local bool tSparesInUse = true;  // false once the thread's spares are gone (at its end)
thread_local SpareThetas tSpares;
SpareThetas::~SpareThetas() { tSparesInUse = false; }

}  // namespace

FitTheta::~FitTheta() {
  if (capacity() == 0 || !tSparesInUse) return;
  SpareThetas& spares = tSpares;
  if (spares.count == spares.blocks.size()) return;
  clear();
  spares.blocks[spares.count++].swap(*this);
}

FitTheta FitTheta::Spare(size_t k) {
  FitTheta theta;
  if (tSparesInUse) {
    SpareThetas& spares = tSpares;
    if (spares.count > 0) theta.swap(spares.blocks[--spares.count]);
  }
  theta.assign(k, 0);
  return theta;
}

namespace {

constexpr Extended kHairGap = 1e-9L;       // gap given to equal criteria at the start (their log must exist)
constexpr Extended kLambdaStart = 1e-6L;   // start almost at plain Newton: the start is usually close
constexpr Extended kLambdaGiveUp = 1e30L;  // no step along the steepest descent helps: stalled
constexpr Extended kFarAway = 30;          // |d'|, |c| or |ln R| beyond this: Phi's argument is off the scale
constexpr Extended kMergedGap = 1e-7L;     // criteria closer than this have merged
constexpr Extended kLambdaFloor = 1e-20L;  // damping never vanishes entirely
constexpr Extended kRoundingUlps = 16;     // changes of the nll below this many ulps are rounding
constexpr Extended kSingular = 1e-13L;     // Cholesky pivot ratio below which H counts as singular
constexpr Extended kSaddleSlope = 1e-8L;      // a held bound's slope below this times (1 + |nll|) vanishes: a saddle is possible
constexpr Extended kSaddleCurvature = 1e-8L;  // inward curvature below -this times the diagonal: the held bound is a saddle
constexpr Extended kCreptReach = 0.01L;       // a closed-bound parameter this near its bound after a double fit's steps has crept to it
constexpr int kDoubleSteps = 25;           // steps of a double fit of a model beyond the Gaussian two
constexpr int kPolishedDoubleSteps = 40;   // the same for a fit taken on in Extended (from a start of its own)
template <typename Real>
constexpr Extended kDecrementFloor = 0;    // no floor: the options' tolerance as given
template <>
constexpr Extended kDecrementFloor<double> = 1e-30L;

// The working parameters u: d', [ln R], c1, ln(c2 - c1), .., ln(c(N-1) - c(N-2)).
// With areaScale, position 0 holds d'/sqrt(1 + R^2) instead of d'.
// The model's parameters, 0 .. first-1, each in the transform of its domain.
enum class Step { AsIs, Log, Tanh, Box };

// Real is the working precision: Extended, or double for the Gaussian
// models' double route (the same steps, the same safeguards).
template <typename Real>
struct Layout {
  int k = 0;              // parameters
  int first = 0;          // position of c1; first+1 .. k-1 hold log increments
  int fixed = -1;         // position held at its start value, or -1
  bool areaScale = false;
  RatingModel gaussian = RatingModel::EqualVariance;  // the double route's likelihood
  bool composed = false;  // the double route takes the model's own double likelihood instead (SdtModel::negLogLikInDoubleInto)
  std::array<Step, kMaxModelParameters> step{};            // how each model parameter is stepped
  std::array<Real, kMaxModelParameters> lower{}, upper{};  // the interval of a Box parameter
};

// The natural value of a transformed working parameter.
template <typename Real>
Real natural(Step step, Real u) {
  switch (step) {
    case Step::Log: return std::exp(u);
    case Step::Tanh: return std::tanh(u);
    default: return u;
  }
}

// Fixed-size storage for the working parameters and their matrices: a fit
// evaluates and factorises dozens of times, and the heap must not be asked
// each time. Only the first k entries (the leading k x k block) are used.
template <typename Real>
using Vec = std::array<Real, kMaxParameters>;
template <typename Real>
using Mat = std::array<Vec<Real>, kMaxParameters>;

// The natural parameters, widened to Extended (exactly) whatever the working precision.
template <typename Real>
FitTheta toNatural(const Layout<Real>& L, const Vec<Real>& u) {
  Vec<Real> theta = u;
  for (int m = 0; m < L.first; ++m) theta[static_cast<size_t>(m)] = natural(L.step[static_cast<size_t>(m)], u[static_cast<size_t>(m)]);
  if (L.areaScale) theta[0] = u[0] * std::sqrt(1 + std::exp(2 * u[1]));
  for (int m = L.first + 1; m < L.k; ++m)
    theta[static_cast<size_t>(m)] = theta[static_cast<size_t>(m - 1)] + std::exp(u[static_cast<size_t>(m)]);
  FitTheta natural = FitTheta::Spare(static_cast<size_t>(L.k));
  for (size_t m = 0; m < natural.size(); ++m) natural[m] = theta[m];
  return natural;
}

// Cholesky of the leading k x k block of A; false when a pivot is not clearly positive.
template <typename Real>
bool cholesky(const Mat<Real>& A, size_t k, Mat<Real>& L) {
  return CholeskyFactor(A, k, L, kSingular) == CholeskyOutcome::Factored;
}

// Solves L L' x = b.
template <typename Real>
Vec<Real> choleskySolve(const Mat<Real>& L, size_t k, const Vec<Real>& b) {
  Vec<Real> x;
  CholeskySolve(L, k, b, x);
  return x;
}

template <typename Real>
Real dot(const Vec<Real>& a, const Vec<Real>& b, size_t k) {
  Real s = 0;
  for (size_t i = 0; i < k; ++i) s += a[i] * b[i];
  return s;
}

template <typename Real>
struct Point {
  Vec<Real> u;
  FixedDerivativesOf<Real> natural;  // in theta
  Vec<Real> g;                       // in u
  Real heldG = 0;                    // the held parameter's component of g before it is zeroed
  Mat<Real> H;                       // in u
  std::array<bool, kMaxModelParameters> onBound{};  // a Box parameter held on its bound (the nll rises inward)
  std::array<Vec<Real>, kMaxModelParameters> boundRow;  // such a parameter's row of H before it was held
};

// The Jacobian J = d theta / d u at u, in the form the products below need.
template <typename Real>
struct Jacobian {
  Vec<Real> w;     // w_m = exp(u_m) for the log increments (1 for c1); d theta_m / d u_m of a transformed model parameter
  Vec<Real> w2;    // d2 theta_m / d u_m2 of a transformed model parameter
  Real q = 0;      // R^2, with areaScale
  Real a = 0;      // u_0, with areaScale
};

template <typename Real>
Jacobian<Real> jacobianAt(const Layout<Real>& L, const Vec<Real>& u) {
  Jacobian<Real> J;
  const size_t k = static_cast<size_t>(L.k), first = static_cast<size_t>(L.first);
  J.q = L.areaScale ? std::exp(2 * u[1]) : 0;
  J.a = u[0];
  for (size_t m = 0; m < k; ++m) J.w[m] = 1;
  for (size_t m = first + 1; m < k; ++m) J.w[m] = std::exp(u[m]);  // once for every row: exp is the costly part
  for (size_t m = 0; m < first; ++m) {
    if (L.step[m] == Step::Log) {
      J.w[m] = J.w2[m] = std::exp(u[m]);
    } else if (L.step[m] == Step::Tanh) {
      const Real t = std::tanh(u[m]);
      J.w[m] = 1 - t * t;
      J.w2[m] = -2 * t * J.w[m];
    }
  }
  return J;
}

// One row times J, in O(k): a criterion is c1 plus the exponentials of the
// increments up to it, so column m >= first of J is w_m in every criterion
// row from m on, and (row J)_m there is w_m times a suffix sum of the row.
// The columns of d' and ln R are the identity's, except with areaScale,
// where d' = a sqrt(1 + q), q = R^2.
template <typename Real>
void rowTimesJacobian(const Layout<Real>& L, const Jacobian<Real>& J, const Real* row, Real* out) {
  const size_t k = static_cast<size_t>(L.k), first = static_cast<size_t>(L.first);
  Real suffix = 0;
  for (size_t m = k; m-- > first;) {
    suffix += row[m];
    out[m] = J.w[m] * suffix;
  }
  for (size_t m = 0; m < first; ++m) out[m] = row[m];
  for (size_t m = 0; m < first; ++m)
    if (L.step[m] == Step::Log || L.step[m] == Step::Tanh) out[m] = row[m] * J.w[m];
  if (L.areaScale) {
    out[0] = row[0] * std::sqrt(1 + J.q);
    out[1] = row[1] + row[0] * J.a * J.q / std::sqrt(1 + J.q);
  }
}

// Derivatives in the working parameters by the chain rule: g_u = J' g and
// H_u = J' H J plus the second derivatives of theta weighted by g: on the
// diagonal of each log increment m, exp(u_m) times the gradient of every
// criterion at or above it (and, with areaScale, those of d').
// The likelihood in the working precision: the model's own in Extended, the
// Gaussian models' double route in double.
void likelihood(const SdtModel& model, const RatingCounts& counts, const Layout<Extended>&, const Extended* theta,
                FixedDerivatives& out) {
  model.negLogLikInto(counts, theta, true, out);
}
void likelihood(const SdtModel& model, const RatingCounts& counts, const Layout<double>& L, const double* theta,
                FixedDerivativesOf<double>& out) {
  if (L.composed) {
    model.negLogLikInDoubleInto(counts, theta, true, out);
    return;
  }
  NegLogLikDerivativesInto(L.gaussian, counts, theta, out, true);
}

template <typename Real>
bool evaluate(const SdtModel& model, const RatingCounts& counts, const Layout<Real>& L, Point<Real>& p) {
  const size_t k = static_cast<size_t>(L.k);
  const size_t first = static_cast<size_t>(L.first);
  // The exponentials of the Jacobian serve the natural parameters too (the
  // same calls, so the same bits as toNatural's).
  const Jacobian<Real> J = jacobianAt(L, p.u);
  Vec<Real> theta{};  // zeroed: the compiler cannot see that only k entries are read
  for (size_t i = 0; i < k; ++i) theta[i] = p.u[i];
  for (size_t m = 0; m < first; ++m) theta[m] = natural(L.step[m], p.u[m]);
  if (L.areaScale) theta[0] = p.u[0] * std::sqrt(1 + J.q);
  for (size_t m = first + 1; m < k; ++m) theta[m] = theta[m - 1] + J.w[m];
  likelihood(model, counts, L, theta.data(), p.natural);
  if (!p.natural.defined) return false;
  rowTimesJacobian(L, J, p.natural.gradient.data(), p.g.data());  // g' J
  // H J row by row, then J' (H J) as (H J)' J taken column by column.
  Mat<Real> HJ;
  for (size_t i = 0; i < k; ++i) rowTimesJacobian(L, J, p.natural.hessian[i].data(), HJ[i].data());
  Vec<Real> column, product;
  for (size_t j = 0; j < k; ++j) {
    for (size_t i = 0; i < k; ++i) column[i] = HJ[i][j];
    rowTimesJacobian(L, J, column.data(), product.data());
    for (size_t i = 0; i < k; ++i) p.H[i][j] = product[i];
  }
  for (size_t m = first + 1; m < k; ++m) {
    Real above = 0;  // gradient of every criterion from c_m up
    for (size_t i = m; i < k; ++i) above += p.natural.gradient[i];
    p.H[m][m] += J.w[m] * above;
  }
  for (size_t m = 0; m < first; ++m)
    if (L.step[m] == Step::Log || L.step[m] == Step::Tanh) p.H[m][m] += J.w2[m] * p.natural.gradient[m];
  if (L.areaScale) {
    // Second derivatives of d': d2/da dlnR = q / sqrt(1 + q), d2/dlnR2 = a q (2 + q) / (1 + q)^(3/2).
    const Real q = J.q;
    const Real g0 = p.natural.gradient[0];
    p.H[0][1] += g0 * q / std::sqrt(1 + q);
    p.H[1][0] += g0 * q / std::sqrt(1 + q);
    p.H[1][1] += g0 * p.u[0] * q * (2 + q) / ((1 + q) * std::sqrt(1 + q));
  }
  if (L.fixed >= 0) {
    // A held parameter: no gradient, and a unit row and column so no step moves it.
    const size_t f = static_cast<size_t>(L.fixed);
    p.heldG = p.g[f];
    p.g[f] = 0;
    for (size_t i = 0; i < k; ++i) p.H[f][i] = p.H[i][f] = 0;
    p.H[f][f] = 1;
  }
  // A Box parameter on its bound where the nll falls only outward is held
  // there like a fixed one: the maximum lies on the bound along it. So is
  // one whose slope all but vanishes: on a ridge that is flat to first order
  // at the bound (the proper binormal d_a at 0, whose slope there is 0 at the
  // other parameters' maximum) a step inward on what is left of the slope
  // only sets the fit drifting along the ridge. Whether the likelihood
  // rises inward at second order is judged once the held fit converges.
  const Real flat = static_cast<Real>(kSaddleSlope) * (1 + std::fabs(p.natural.nll));
  for (size_t m = 0; m < first; ++m) {
    p.onBound[m] = false;
    if (L.step[m] != Step::Box || static_cast<int>(m) == L.fixed) continue;
    const bool atLower = p.u[m] <= L.lower[m] && p.g[m] > -flat;
    const bool atUpper = p.u[m] >= L.upper[m] && p.g[m] < flat;
    if (!atLower && !atUpper) continue;
    p.onBound[m] = true;
    p.boundRow[m] = p.H[m];
    p.g[m] = 0;
    for (size_t i = 0; i < k; ++i) p.H[m][i] = p.H[i][m] = 0;
    p.H[m][m] = 1;
  }
  return true;
}

template <typename Real>
Real largestAbs(const Vec<Real>& v, size_t k) {
  Real m = 0;
  for (size_t i = 0; i < k; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// Where the fit ran off, in words; empty for an interior point.
template <typename Real>
std::string boundaryReason(const SdtModel& model, const Layout<Real>& L, const std::vector<Extended>& theta) {
  std::string reason = model.runOff(theta.data());
  auto add = [&](const std::string& text) { reason += (reason.empty() ? "" : "; ") + text; };
  for (int m = L.first; m < L.k; ++m) {
    const int j = m - L.first + 1;
    if (std::fabs(theta[static_cast<size_t>(m)]) > kFarAway) add("c" + std::to_string(j) + " runs off the scale");
    if (m > L.first && std::isfinite(theta[static_cast<size_t>(m)]) &&  // two at an infinite limit do not merge
        theta[static_cast<size_t>(m)] - theta[static_cast<size_t>(m - 1)] < kMergedGap)
      add("c" + std::to_string(j - 1) + " and c" + std::to_string(j) + " merge");
  }
  return reason;
}

// A maximum with a parameter held on a bound where its slope vanishes (the
// proper binormal d_a at 0, where every criterion's shift makes up for d_a to
// first order) may be a saddle: the likelihood may still rise inward at
// second order, with the other parameters following. The curvature along
// that way is the Schur complement of the held parameter's row; where it is
// negative, steps along it (the quadratic model has no minimum there, so
// from maxStep down, a quarter at a time) are tried until the nll falls.
// True when x has moved there (trial holds the old point).
template <typename Real>
bool leaveSaddleOnBound(const SdtModel& model, const RatingCounts& counts, const Layout<Real>& L, Real maxStep,
                        Point<Real>*& x, Point<Real>*& trial, int& evaluations) {
  const size_t k = static_cast<size_t>(L.k);
  const Real nll = x->natural.nll;
  const Real roundingLevel = static_cast<Real>(kRoundingUlps) * std::numeric_limits<Real>::epsilon() * (1 + std::fabs(nll));
  for (size_t m = 0; m < static_cast<size_t>(L.first); ++m) {
    if (!x->onBound[m]) continue;
    const Real slope = x->natural.gradient[m];
    if (std::fabs(slope) > static_cast<Real>(kSaddleSlope) * (1 + std::fabs(nll))) continue;
    Mat<Real> chol;
    if (!cholesky(x->H, k, chol)) return false;
    Vec<Real> h = x->boundRow[m];
    h[m] = 0;
    for (size_t i = 0; i < static_cast<size_t>(L.first); ++i)
      if (x->onBound[i] || static_cast<int>(i) == L.fixed) h[i] = 0;
    const Vec<Real> y = choleskySolve(chol, k, h);
    const Real diagonal = x->boundRow[m][m];
    const Real curvature = diagonal - dot(h, y, k);
    if (!(curvature < -static_cast<Real>(kSaddleCurvature) * std::fabs(diagonal))) continue;
    const Real inward = x->u[m] <= L.lower[m] ? 1 : -1;
    Vec<Real> d{};
    for (size_t i = 0; i < k; ++i) d[i] = -inward * y[i];
    d[m] = inward;
    Real length = 0;
    for (size_t i = 0; i < k; ++i) length = std::max(length, std::fabs(d[i]));
    for (Real alpha = maxStep / length; alpha * length > static_cast<Real>(1e-6L); alpha /= 4) {
      for (size_t i = 0; i < k; ++i) trial->u[i] = x->u[i] + alpha * d[i];
      // Every parameter with a closed bound stays inside it, as in a step.
      for (size_t i = 0; i < static_cast<size_t>(L.first); ++i)
        if (L.step[i] == Step::Box) trial->u[i] = std::clamp(trial->u[i], L.lower[i], L.upper[i]);
      ++evaluations;
      if (evaluate(model, counts, L, *trial) && trial->natural.nll < nll - roundingLevel) {
        std::swap(x, trial);
        return true;
      }
    }
  }
  return false;
}

// The fit itself in the working precision Real, from the placed start.
template <typename Real>
NewtonSummary fit(const SdtModel& model, const RatingCounts& counts, const Vec<Extended>& placed,
                  const NewtonOptions& options, const Layout<Real>& L) {
  // A decrement below 1e-30 of (1 + nll) is below what double's steps can
  // still gain (it leaves the point within about 1e-15 of the maximum); the
  // steps that would only polish rounding further are skipped.
  const Real decrementTol = std::max(static_cast<Real>(options.decrementTol), static_cast<Real>(kDecrementFloor<Real>));
  const Real maxStep = static_cast<Real>(options.maxStep);
  const Real giveUp = static_cast<Real>(kLambdaGiveUp);
  const size_t k = static_cast<size_t>(L.k);
  // Two points, the current one and a trial, swapped when a step is taken.
  Point<Real> points[2];
  Point<Real>* x = &points[0];
  Point<Real>* trial = &points[1];
  auto start = [&](size_t i) { return static_cast<Real>(placed[i]); };
  for (size_t i = 0; i < k; ++i) x->u[i] = start(i);
  for (int m = L.first + 1; m < L.k; ++m) {
    const Real gap = start(static_cast<size_t>(m)) - start(static_cast<size_t>(m - 1));
    x->u[static_cast<size_t>(m)] = std::log(std::max(gap, static_cast<Real>(kHairGap)));  // equal criteria: the log needs a gap
  }
  for (int m = 0; m < L.first; ++m) {
    const size_t i = static_cast<size_t>(m);
    if (L.step[i] == Step::Log) x->u[i] = std::log(start(i));
    if (L.step[i] == Step::Tanh) x->u[i] = std::atanh(start(i));
    if (L.step[i] == Step::Box) x->u[i] = std::clamp(start(i), L.lower[i], L.upper[i]);
  }
  if (L.areaScale) x->u[0] = start(0) / std::sqrt(1 + std::exp(2 * start(1)));
  NewtonSummary summary;
  summary.evaluations = 1;
  if (!evaluate(model, counts, L, *x)) {
    summary.theta.assign(placed.begin(), placed.begin() + L.k);
    summary.nll = HUGE_VALL;
    summary.atBoundary = true;
    summary.boundaryReason = "the likelihood is 0 at the start (a category with trials has probability 0)";
    return summary;
  }

  Real lambda = static_cast<Real>(kLambdaStart);  // damping; 1/lambda plays the trust radius
  Real nu = 2;                                    // growth of lambda after successive rejections
  Mat<Real> chol;                                 // Cholesky factor of the latest system
  // The Newton decrement g'H^-1 g / 2 at x, where H is positive definite;
  // computed once per point, as a rejected step leaves the point (and so the
  // decrement) as it was.
  bool definite = false;
  Real decrement = 0;
  auto decrementAt = [&](const Point<Real>& p) {
    definite = cholesky(p.H, k, chol);
    if (definite) decrement = dot(p.g, choleskySolve(chol, k, p.g), k) / 2;
  };
  decrementAt(*x);
  while (summary.iterations < options.maxIterations) {
    // Converged: the quadratic model says no step can gain more than the tolerance.
    if (definite && decrement <= decrementTol * (1 + std::fabs(x->natural.nll))) {
      if (leaveSaddleOnBound(model, counts, L, maxStep, x, trial, summary.evaluations)) {
        lambda = static_cast<Real>(kLambdaStart);
        nu = 2;
        decrementAt(*x);
        continue;
      }
      summary.converged = true;
      break;
    }
    if (definite && x->natural.nll - 4 * decrement > options.abandonAbove) {
      summary.abandoned = true;
      break;
    }
    ++summary.iterations;
    // Damped system, scaled by the Hessian's diagonal (floored, so a flat
    // direction still gets a finite step).
    Mat<Real> A;
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) A[i][j] = x->H[i][j];
    Real largestDiagonal = 0;
    for (size_t i = 0; i < k; ++i) largestDiagonal = std::max(largestDiagonal, std::fabs(x->H[i][i]));
    for (size_t i = 0; i < k; ++i)
      A[i][i] += lambda * std::max(std::fabs(x->H[i][i]), static_cast<Real>(1e-8L) * largestDiagonal + static_cast<Real>(1e-30L));
    if (!cholesky(A, k, chol)) {
      // Not a descent model (H indefinite along some direction): damp harder, towards gradient descent.
      lambda *= nu;
      nu *= 2;
      if (lambda > giveUp) break;
      continue;
    }
    Vec<Real> minusG;
    for (size_t i = 0; i < k; ++i) minusG[i] = -x->g[i];
    Vec<Real> h = choleskySolve(chol, k, minusG);
    // Cap the step: far from the maximum (or on a ridge) a Newton step can be
    // enormous, and exp of a log increment must not overflow.
    Real longest = 0;
    for (size_t i = 0; i < k; ++i) longest = std::max(longest, std::fabs(h[i]));
    if (longest > maxStep)
      for (size_t i = 0; i < k; ++i) h[i] *= maxStep / longest;

    for (size_t i = 0; i < k; ++i) trial->u[i] = x->u[i] + h[i];
    // A step across a closed bound stops on it (the projected step).
    bool projected = false;
    for (size_t m = 0; m < static_cast<size_t>(L.first); ++m) {
      if (L.step[m] != Step::Box) continue;
      const Real inside = std::clamp(trial->u[m], L.lower[m], L.upper[m]);
      projected = projected || inside != trial->u[m];
      trial->u[m] = inside;
      h[m] = trial->u[m] - x->u[m];
    }
    ++summary.evaluations;
    const bool defined = evaluate(model, counts, L, *trial);
    // Predicted fall of the quadratic model: -(g'h + h'Hh/2).
    Real hHh = 0;
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) hHh += h[i] * x->H[i][j] * h[j];
    const Real predicted = -(dot(x->g, h, k) + hHh / 2);
    const Real actual = defined ? x->natural.nll - trial->natural.nll : 0;
    const Real roundingLevel = static_cast<Real>(kRoundingUlps) * std::numeric_limits<Real>::epsilon() * (1 + std::fabs(x->natural.nll));
    if (projected && !(predicted > roundingLevel && defined && actual > 0)) {
      // The projection bent a Newton step that leaves the domain: it need not
      // descend. Damp harder, toward the projected gradient step, which does.
      lambda *= nu;
      nu *= 2;
      if (lambda > giveUp) break;
      continue;
    }
    if (predicted <= roundingLevel) {
      // The quadratic model promises no fall the nll could show: judge the step
      // by the gradient instead, and stop once that no longer shrinks either.
      // Without a positive definite Hessian no interior maximum lies ahead: a
      // shrinking gradient there only means drifting along a flat ridge.
      if (options.endFlatDrift && !definite) break;
      if (defined && actual >= -roundingLevel && largestAbs(trial->g, k) < largestAbs(x->g, k)) {
        std::swap(x, trial);
        decrementAt(*x);
        continue;
      }
      break;
    }
    if (defined && actual > 0) {
      // Accepted: trust the quadratic model more the better it predicted.
      const Real rho = actual / predicted;
      const Real t = 2 * rho - 1;
      lambda *= std::max<Real>(static_cast<Real>(1.0L / 3), 1 - t * t * t);
      lambda = std::max(lambda, static_cast<Real>(kLambdaFloor));
      nu = 2;
      std::swap(x, trial);
      decrementAt(*x);
    } else {
      // Rejected: the likelihood did not rise (or left its domain); shrink the region.
      lambda *= nu;
      nu *= 2;
      if (lambda > giveUp) break;  // not even a tiny steepest-descent step helps
    }
  }

  summary.theta = toNatural(L, x->u);
  summary.nll = x->natural.nll;
  summary.heldGradient = x->heldG;
  for (size_t i = 0; i < k; ++i)
    if (i >= static_cast<size_t>(L.first) || !x->onBound[i])  // on a bound the slope is outward by right
      summary.gradientNorm = std::max(summary.gradientNorm, static_cast<Extended>(std::fabs(x->natural.gradient[i])));
  for (int m = 0; m < L.first; ++m) {
    const size_t i = static_cast<size_t>(m);
    if (L.step[i] == Step::Box && (x->u[i] <= L.lower[i] || x->u[i] >= L.upper[i])) summary.atBound.push_back(m);
  }
  // A stall at rounding level counts as converged when the quadratic model
  // says the remaining gain is below 1e-12 of the nll; running out of steps
  // does not (a likelihood that flattens toward infinity looks the same).
  if (!summary.converged && !summary.abandoned && summary.iterations < options.maxIterations && definite &&
      decrement <= static_cast<Real>(1e-12L) * (1 + std::fabs(x->natural.nll)))
    summary.converged = true;
  summary.boundaryReason = boundaryReason(model, L, summary.theta);
  if (!summary.converged && summary.boundaryReason.empty())
    summary.boundaryReason = "no maximum was reached: the likelihood still rises as the estimates drift (toward infinity or along a ridge)";
  summary.atBoundary = !summary.boundaryReason.empty();
  return summary;
}

}  // namespace

std::string FitBoundaryReason(const SdtModel& model, const std::vector<Extended>& theta) {
  Layout<Extended> L;
  L.k = static_cast<int>(theta.size());
  L.first = model.modelParameters();
  return boundaryReason(model, L, theta);
}

NewtonSummary NewtonFit(RatingModel model, const RatingCounts& counts, const std::vector<Extended>& start,
                        const NewtonOptions& options) {
  return NewtonFit(ModelOf(model), counts, start, options);
}

namespace {

// visit(position, end) for every finite end of every parameter with a closed bound.
template <typename Visit>
void forEachClosedEnd(const Layout<Extended>& L, Visit visit) {
  for (int m = 0; m < L.first; ++m) {
    const size_t i = static_cast<size_t>(m);
    if (L.step[i] != Step::Box) continue;
    for (const Extended end : {L.lower[i], L.upper[i]})
      if (std::isfinite(end)) visit(m, end);
  }
}

// Whether a parameter of closed bound ended within kCreptReach of a bound
// of its own, from more than twice that far at the start.
bool creptToBound(const Layout<Extended>& L, const Vec<Extended>& placed, const FitTheta& theta) {
  bool crept = false;
  forEachClosedEnd(L, [&](int m, Extended end) {
    const size_t i = static_cast<size_t>(m);
    crept = crept || (std::fabs(theta[i] - end) < kCreptReach && std::fabs(placed[i] - end) > 2 * kCreptReach);
  });
  return crept;
}

// The fit held on the closed bound a stopped fit crept toward: the
// parameter that ended nearest a bound of its own, at less than half its
// distance from there at the start. It stands where it reaches a maximum on
// the bound no lower than the stopped fit's nll (double's, so with
// rounding's slack), and the profile rises from the bound toward where the
// fit stopped: the fit held halfway is no better (to rounding). Nothing
// otherwise. Its steps and evaluations count the stopped fit's and the
// halfway fit's.
std::optional<NewtonSummary> heldOnCreptBound(const SdtModel& model, const RatingCounts& counts,
                                              const Vec<Extended>& placed, const NewtonOptions& options,
                                              const Layout<Extended>& L, const NewtonSummary& stopped) {
  int nearest = -1;
  Extended nearestGap = HUGE_VALL, bound = 0;
  forEachClosedEnd(L, [&](int m, Extended end) {
    const size_t i = static_cast<size_t>(m);
    const Extended gap = std::fabs(stopped.theta[i] - end);
    if (gap < nearestGap && gap < std::fabs(placed[i] - end) / 2) nearest = m, nearestGap = gap, bound = end;
  });
  if (nearest < 0) return std::nullopt;
  const size_t i = static_cast<size_t>(nearest);
  const auto slack = [](Extended nll) { return 1e-12L * (1 + std::fabs(nll)); };
  std::vector<Extended> start(stopped.theta.begin(), stopped.theta.end());
  start[i] = bound;
  NewtonOptions onBound = options;
  onBound.fixedParameter = nearest;
  onBound.tryCreptBound = false;
  NewtonSummary held = NewtonFit(model, counts, start, onBound);
  if (!held.converged || held.atBoundary || !(held.nll <= stopped.nll + slack(stopped.nll))) return std::nullopt;
  std::vector<Extended> halfway(held.theta.begin(), held.theta.end());
  halfway[i] = (bound + stopped.theta[i]) / 2;
  NewtonOptions between = onBound;
  between.polishInExtended = false;
  const NewtonSummary inside = NewtonFit(model, counts, halfway, between);
  if (inside.nll < held.nll - slack(held.nll)) return std::nullopt;
  held.heldGradient = 0;
  held.creptFrom.assign(stopped.theta.begin(), stopped.theta.end());
  held.iterations += stopped.iterations;
  held.evaluations += stopped.evaluations + inside.evaluations;
  return held;
}

}  // namespace

NewtonSummary NewtonFit(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& start,
                        const NewtonOptions& options) {
  Layout<Extended> L;
  L.k = model.parameterCount(counts.N);
  L.first = model.modelParameters();
  L.fixed = options.fixedParameter;
  L.areaScale = options.areaScale && &model == &ModelOf(RatingModel::UnequalVariance);
  for (int m = 0; m < L.first; ++m) {
    const Domain domain = model.parameters()[static_cast<size_t>(m)].domain;
    const size_t i = static_cast<size_t>(m);
    L.step[i] = domain == Domain::Positive ? Step::Log
              : domain == Domain::OpenUnit ? Step::Tanh
              : HasClosedBound(domain)     ? Step::Box
                                           : Step::AsIs;
    L.lower[i] = DomainLower(domain);
    L.upper[i] = DomainUpper(domain);
  }
  if (L.fixed >= L.first)
    throw InvalidArgument("NewtonFit holds only a model parameter fixed, not position " + std::to_string(L.fixed));
  if (counts.N < kMinFittedCategories || counts.N > kMaxFittedCategories)
    throw InvalidArgument("NewtonFit needs 2 to 24 categories, not " + std::to_string(counts.N));
  if (start.size() != static_cast<size_t>(L.k))
    throw InvalidArgument("NewtonFit needs " + std::to_string(L.k) + " start values, not " +
                          std::to_string(start.size()));
  for (Extended v : start)
    if (!std::isfinite(v)) throw InvalidArgument("NewtonFit needs finite start values");
  Vec<Extended> placed{};  // the start in fixed storage: the fit's only heap use is its result
  std::copy(start.begin(), start.end(), placed.begin());
  model.placeCriteria(placed.data(), counts.N);
  const bool gaussian = &model == &ModelOf(RatingModel::UnequalVariance) || &model == &ModelOf(RatingModel::EqualVariance);
  if (options.doublePrecision && (gaussian || model.hasDoubleRoute())) {
    Layout<double> D;
    D.k = L.k, D.first = L.first, D.fixed = L.fixed, D.areaScale = L.areaScale, D.step = L.step;
    D.gaussian = &model == &ModelOf(RatingModel::UnequalVariance) ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
    D.composed = !gaussian;
    for (size_t m = 0; m < D.lower.size(); ++m)
      D.lower[m] = static_cast<double>(L.lower[m]), D.upper[m] = static_cast<double>(L.upper[m]);
    // Double's range ends where Extended's goes on (the square of a criterion
    // far out overflows at 1e154): a fault raised here is double's alone, so
    // the flags are left as they were and the Extended fit answers instead.
    constexpr int kFaults = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
    std::fexcept_t before;
    std::fegetexceptflag(&before, kFaults);
    std::feclearexcept(kFaults);
    // Another model's double fit gets a limited number of steps: an interior
    // maximum near its start (a profile's next point) takes far fewer, and a
    // fit that has not reached one by then mostly creeps toward a limit or
    // along a ridge, which is left to the Extended fit before it costs much.
    // A constrained fit that may drift gets every step: should it use them
    // all, its end stands (below).
    NewtonOptions quick = options;
    if (!gaussian && !options.endFlatDrift)
      quick.maxIterations = std::min(options.maxIterations, options.polishInExtended ? kPolishedDoubleSteps : kDoubleSteps);
    NewtonSummary fast = fit(model, counts, placed, quick, D);
    const bool faulted = std::fetestexcept(kFaults) != 0;
    std::fesetexceptflag(&before, kFaults);
    // Another model's double fit stands only where it reached an interior
    // maximum (or one with parameters on a closed bound), and is taken on in
    // Extended from there where the numbers are reported.
    const bool reached = !faulted && fast.converged && !fast.atBoundary;
    if (!faulted && (gaussian || (reached && !options.polishInExtended))) {
      fast.inDouble = true;
      return fast;
    }
    // A maximum that cannot beat the one the caller holds is not polished.
    if (reached && std::isfinite(options.polishBelow) &&
        fast.nll >= options.polishBelow - 1e-12L * (1 + std::fabs(options.polishBelow))) {
      fast.inDouble = true;
      fast.notPolished = true;
      return fast;
    }
    // A fit abandoned well above the better point the caller holds loses to
    // that point whatever the precision (the Extended fit, on the same path,
    // is abandoned there too): its numbers are not used.
    if (!faulted && fast.abandoned && std::isfinite(fast.nll) &&
        fast.nll > options.abandonAbove + 1e-11L * (1 + std::fabs(fast.nll))) {
      fast.inDouble = true;
      return fast;
    }
    // A constrained fit that may drift, or one its caller takes on from its
    // end, and that used up every step the caller allows ends unconverged
    // whatever the precision: its end stands.
    if (!faulted && (options.endFlatDrift || options.callerGoesOn) && !fast.converged && !fast.abandoned &&
        fast.iterations >= options.maxIterations) {
      fast.inDouble = true;
      return fast;
    }
    if (options.stopWhenCrept && options.goOnAfterDouble && !gaussian && !faulted && !fast.converged &&
        !fast.abandoned && L.fixed < 0 && creptToBound(L, placed, fast.theta)) {
      fast.inDouble = true;
      fast.crept = true;
      return fast;
    }
    // A double fit to be taken on, one abandoned near the caller's better
    // point (it creeps toward it), or (where asked) one that used up its
    // steps while Extended's allowance goes on, continues in Extended from
    // its end point with the steps left: an Extended fit from the start
    // would follow the same path. Where the continuation of a maximum
    // reaches none (a boundary, a ridge), or the double fit stopped early,
    // the Extended fit runs from the start; an abandoned fit abandoned again,
    // or one that used up its steps again, ends there.
    const bool abandonedNear = !faulted && fast.abandoned && std::isfinite(fast.nll);
    const bool ranOut = options.goOnAfterDouble && !faulted && !fast.converged && !fast.abandoned &&
                        fast.iterations >= quick.maxIterations && quick.maxIterations < options.maxIterations;
    if (!gaussian && (reached || ranOut || abandonedNear)) {
      Vec<Extended> from{};
      std::copy(fast.theta.begin(), fast.theta.end(), from.begin());
      NewtonOptions rest = options;
      rest.maxIterations = options.maxIterations - fast.iterations;
      NewtonSummary on = fit(model, counts, from, rest, L);
      const bool endsAgain = (abandonedNear && on.abandoned) ||
                             (ranOut && !on.converged && !on.abandoned && on.iterations >= rest.maxIterations);
      if ((on.converged && !on.atBoundary) || endsAgain) {
        on.iterations += fast.iterations;
        on.evaluations += fast.evaluations;
        return on;
      }
    }
    if (options.tryCreptBound && !gaussian && !faulted && !fast.converged && !fast.abandoned && L.fixed < 0) {
      std::optional<NewtonSummary> held = heldOnCreptBound(model, counts, placed, options, L, fast);
      if (held) return std::move(*held);
    }
    NewtonSummary whole = fit(model, counts, placed, options, L);
    if (!gaussian) whole.evaluations += fast.evaluations;
    return whole;
  }
  return fit(model, counts, placed, options, L);
}


}  // namespace marquelin
