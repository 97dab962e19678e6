// Every number here is computed at the Newton engine's point: the estimates,
// the information criteria, the expected counts and the analytic Hessian.
// Profile-likelihood bounds are the roots of 2 (profile nll - nll) = z^2,
// found by interpolation steps on its square root from the Wald bound (with a
// bracketing fallback), each profile value a Newton fit with the profiled
// parameter held, started on the path of the constrained maxima.
#include "model/inference.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "common/errors.h"
#include "model/cholesky.h"
#include "model/degenerate_data.h"
#include "model/limit_fit.h"
#include "model/newton_fit.h"
#include "model/normal.h"
#include "model/symmetric_eigenvalues.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

const char* const kCriteriaOrientation =
    "c_j lies between categories j and j+1 on the noise distribution's axis (noise ~ N(0, 1), signal ~ N(d', R^2)); "
    "category 1 is the surest \"noise\" rating and category N the surest \"signal\" rating";

namespace {

constexpr int kTiltHalvings = 3;  // times the area search halves a tilt its fits cannot follow
constexpr Extended kProfileDecrement = 1e-20L;  // a constrained fit stops when g'H^-1 g / 2 is below this times (1 + |nll|)
constexpr Extended kOffRoot = 1e-9L;  // a profile deviance this far from the cut-off where a bracket closes: no root there
constexpr Extended kProfileLimit = 40;  // |psi - psi_hat| beyond this many standard errors: the bound is open

Extended phi(Extended x) { return NormalUpperTail(-x); }

constexpr Extended kQlConditionLimit = 1e7L;  // above it, the condition number is taken from Jacobi's eigenvalues
constexpr double kDoubleConditionLimit = 1e5;  // above it, from Extended's

// The smallest and largest eigenvalue of a symmetric matrix (of at most
// kMaxParameters rows) by cyclic Jacobi rotations, on a copy in fixed
// storage; nothing for an empty matrix.
std::optional<EigenvalueRange<Extended>> jacobiEigenvalueRange(const Matrix& information) {
  const size_t k = information.size();
  assert(k <= static_cast<size_t>(kMaxParameters));
  std::array<std::array<Extended, kMaxParameters>, kMaxParameters> A;
  for (size_t i = 0; i < k; ++i)
    for (size_t j = 0; j < k; ++j) A[i][j] = information[i][j];
  for (int sweep = 0; sweep < 60; ++sweep) {
    Extended off = 0;
    for (size_t p = 0; p < k; ++p)
      for (size_t q = p + 1; q < k; ++q) off += A[p][q] * A[p][q];
    Extended diagonal = 0;
    for (size_t p = 0; p < k; ++p) diagonal += A[p][p] * A[p][p];
    // Converged: what is left off the diagonal moves no eigenvalue by more
    // than its norm, 1e-19 of the diagonal's (Weyl), far below the digits
    // printed; further sweeps would only shuffle rounding.
    if (!(off > 1e-38L * diagonal)) break;
    for (size_t p = 0; p < k; ++p)
      for (size_t q = p + 1; q < k; ++q) {
        // An off-diagonal entry below the diagonal's rounding is zero already
        // (and dividing by it could overflow).
        if (std::fabs(A[p][q]) <= 1e-40L * (std::fabs(A[p][p]) + std::fabs(A[q][q]))) {
          A[p][q] = A[q][p] = 0;
          continue;
        }
        const Extended theta = (A[q][q] - A[p][p]) / (2 * A[p][q]);
        // For a huge ratio theta^2 would overflow; t -> 1/(2 theta) there.
        const Extended t = std::fabs(theta) > 1e100L ? 1 / (2 * theta)
                                                     : (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const Extended c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (size_t r = 0; r < k; ++r) {  // columns p and q
          const Extended ap = A[r][p], aq = A[r][q];
          A[r][p] = c * ap - s * aq;
          A[r][q] = s * ap + c * aq;
        }
        for (size_t r = 0; r < k; ++r) {  // rows p and q
          const Extended ap = A[p][r], aq = A[q][r];
          A[p][r] = c * ap - s * aq;
          A[q][r] = s * ap + c * aq;
        }
      }
  }
  if (k == 0) return std::nullopt;
  std::array<Extended, kMaxParameters> values;
  for (size_t i = 0; i < k; ++i) values[i] = A[i][i];
  return EigenvalueRange<Extended>{*std::min_element(values.begin(), values.begin() + static_cast<long>(k)),
                                   *std::max_element(values.begin(), values.begin() + static_cast<long>(k))};
}

Extended rowTotal(const std::array<Extended, kMaxFittedCategories + 1>& row, int N) {
  Extended total = 0;
  for (int i = 1; i <= N; ++i) total += row[static_cast<size_t>(i)];
  return total;
}

Extended saturatedNll(const std::array<Extended, kMaxFittedCategories + 1>& row, int N) {
  const Extended total = rowTotal(row, N);
  Extended nll = 0;
  for (int i = 1; i <= N; ++i) {
    const Extended n = row[static_cast<size_t>(i)];
    if (n > 0) nll -= n * std::log(n / total);
  }
  return nll;
}

// A start read off the data: criteria at the normal quantiles of the noise
// row's cumulative shares, the signal's quantiles regressed on them for d'
// and R. Half a trial added to every cell keeps the quantiles finite; a start
// needs no more than the closed form's double precision.
struct DataQuantiles {
  int m = 0;  // N - 1
  std::array<Extended, kMaxFittedCategories> c, z;  // the noise row's and the signal row's, j = 1..N-1 at 0..m-1
};

DataQuantiles dataQuantiles(const RatingCounts& counts) {
  const int N = counts.N;
  DataQuantiles q;
  const Extended TN = rowTotal(counts.noise, N) + 0.5L * N, TS = rowTotal(counts.signal, N) + 0.5L * N;
  Extended cn = 0, cs = 0;
  for (int j = 1; j <= N - 1; ++j) {
    cn += std::max<Extended>(counts.noise[static_cast<size_t>(j)], 0) + 0.5L;
    cs += std::max<Extended>(counts.signal[static_cast<size_t>(j)], 0) + 0.5L;
    q.c[static_cast<size_t>(q.m)] = NormalQuantileAS241(static_cast<double>(cn / TN));
    q.z[static_cast<size_t>(q.m)] = NormalQuantileAS241(static_cast<double>(cs / TS));
    ++q.m;
  }
  return q;
}

// Both models start from the same quantiles, computed once. The start is
// written into theta, in the storage it already has.
void dataStartInto(RatingModel model, const DataQuantiles& q, std::vector<Extended>& theta) {
  const std::array<Extended, kMaxFittedCategories>& c = q.c;
  const std::array<Extended, kMaxFittedCategories>& z = q.z;
  // c_j = d' + R z_j on the signal axis.
  Extended R = 1;
  const size_t m = static_cast<size_t>(q.m);
  Extended meanC = 0, meanZ = 0;
  for (size_t j = 0; j < m; ++j) meanC += c[j] / m, meanZ += z[j] / m;
  if (model == RatingModel::UnequalVariance && m >= 2) {
    Extended sxy = 0, sxx = 0;
    for (size_t j = 0; j < m; ++j) sxy += (z[j] - meanZ) * (c[j] - meanC), sxx += (z[j] - meanZ) * (z[j] - meanZ);
    if (sxx > 0) R = std::clamp<Extended>(sxy / sxx, 0.2L, 5);
  }
  theta.clear();
  theta.push_back(meanC - R * meanZ);
  if (model == RatingModel::UnequalVariance) theta.push_back(std::log(R));
  theta.insert(theta.end(), c.begin(), c.begin() + static_cast<long>(m));
}

std::vector<Extended> dataStart(RatingModel model, const DataQuantiles& q) {
  std::vector<Extended> theta;
  theta.reserve(static_cast<size_t>(q.m) + 2);
  dataStartInto(model, q, theta);
  return theta;
}

// The exact engine's fitted values as a start, written into theta in the
// storage it already has.
void stateStartInto(RatingModel model, const TAnalysisState& st, std::vector<Extended>& theta) {
  const int N = st.CategoryCount;
  theta.clear();
  if (model == RatingModel::UnequalVariance) {
    theta.push_back(st.DPrimeNE);
    theta.push_back(std::log(st.RNE));
    for (int j = 1; j <= N - 1; ++j) theta.push_back(st.CritNE[j]);
  } else {
    theta.push_back(st.DPrimeEq);
    for (int j = 1; j <= N - 1; ++j) theta.push_back(st.CritEq[j]);
  }
}

// One side of a profile-likelihood interval of the parameter at `fixed`
// (0: d' or, with areaScale, d'/sqrt(1+R^2); 1: ln R). Nothing when the
// profile deviance stays below the cut-off within kProfileLimit standard errors.
// The bound is the root of t(psi) = sqrt(2 (profile nll - nll)) = z, and t is
// nearly linear in psi (exactly so for a quadratic likelihood, where the Wald
// bound is the root), so interpolation steps on t from the Wald bound take
// two or three constrained fits. t's slope comes free with each fit: at a
// constrained maximum the profile nll's derivative is the held parameter's
// gradient component. The first constrained fit starts from the estimate
// with psi moved (extrapolating the covariance's first-order path instead can
// jump to another branch of a profile with two: seen on 3-category tables of
// 10 trials a row); each later one from the path extrapolated through the
// last two maxima. Where t misbehaves (not rising, or a step off
// this side or out of reach), the bound is bracketed and found by Illinois
// steps instead. With endFlatDrift (the models beyond the Gaussian two,
// whose constrained maxima often lie at a criterion running off to infinity)
// a constrained fit ends once it only drifts along a flat ridge; the Gaussian
// models' bounds keep the search their numbers have always come from.
// Whether the inference running on this thread computes profile intervals:
// set for the span of one ComputeInference, so every bound below it (the
// chosen models', meta-d's) follows the one option.
thread_local bool tProfileIntervals = true;
// Likewise whether the Gaussian models' fits take the double route.
thread_local bool tDoubleFits = true;

// Whether v lies where the Newton engine's transform of the domain has a value
// (a closed bound it clamps to).
bool insideOpenDomain(Domain domain, Extended v) {
  switch (domain) {
    case Domain::Positive: return v > 0;
    case Domain::OpenUnit: return v > -1 && v < 1;
    default: return true;
  }
}

// The equal- and unequal-variance models, whose fits here take the double route.
bool isGaussian(const SdtModel& model) {
  return &model == &ModelOf(RatingModel::UnequalVariance) || &model == &ModelOf(RatingModel::EqualVariance);
}

// A Newton fit of a Gaussian model in double precision where that reaches an
// interior maximum (nothing reported comes out of these fits but numbers
// within about 1e-13 of the Extended fit's); anywhere else (a boundary, a
// ridge, no maximum reached, a point double cannot evaluate) the Extended fit
// answers, as for every other model, so flags and diagnostics stay its own.
NewtonSummary newtonFit(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& start,
                        NewtonOptions options, bool doublePrecision) {
  if (doublePrecision && tDoubleFits && isGaussian(model)) {
    options.doublePrecision = true;
    NewtonSummary s = NewtonFit(model, counts, start, options);
    if (s.converged && !s.atBoundary) return s;
    options.doublePrecision = false;
  }
  return NewtonFit(model, counts, start, options);
}

// Sets one of the settings above for a scope.
class ThreadSettingScope {
public:
  ThreadSettingScope(bool& setting, bool on) : setting_(setting), saved_(setting) { setting_ = on; }
  ~ThreadSettingScope() { setting_ = saved_; }
  ThreadSettingScope(const ThreadSettingScope&) = delete;
  ThreadSettingScope& operator=(const ThreadSettingScope&) = delete;

private:
  bool& setting_;
  bool saved_;  // the setting of an enclosing inference
};

std::optional<Extended> profileBound(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& hat,
                                     Extended nllHat, int fixed, bool areaScale,
                                     Extended psiHat, Extended se, int side,
                                     Extended edge = std::numeric_limits<Extended>::infinity(),
                                     bool endFlatDrift = false) {
  if (!tProfileIntervals) return std::nullopt;  // not asked for
  NewtonOptions options;
  options.fixedParameter = fixed;
  options.areaScale = areaScale;
  options.endFlatDrift = endFlatDrift;
  // Each constrained maximum only has to give the deviance to well below the
  // root's tolerance of 1e-12: a decrement of 1e-20 of (1 + nll) leaves an
  // error of that order in the nll (2e-16 in the deviance at an nll of 10^4),
  // so the steps that only polish rounding are skipped.
  options.decrementTol = kProfileDecrement;
  // The added models' constrained fits take the double route where they
  // reach an interior maximum (the Gaussian models' fits below choose theirs).
  options.doublePrecision = endFlatDrift && tDoubleFits;
  const Extended cut = kNormalQuantile975 * kNormalQuantile975;
  const size_t k = hat.size();
  assert(k <= static_cast<size_t>(kMaxParameters));
  // The vectors a fit reads keep their storage on the thread from bound to
  // bound (no search runs inside another's fits).
  thread_local std::vector<Extended> warm, start;
  warm = hat;                            // the last constrained maximum: the next start
  Extended warmPsi = psiHat;
  std::array<Extended, kMaxParameters> slope{};  // d theta / d psi along the path, for the next start (k used)
  std::array<Extended, kMaxParameters> predicted;  // the next start, extrapolated along slope
  Extended heldGradient = 0;             // d profile nll / d psi at the last fit
  auto fitAt = [&](const Extended* from, Extended psi) {
    start.assign(from, from + k);
    if (areaScale) {
      start[0] = psi * std::sqrt(1 + std::exp(2 * start[1]));
    } else {
      start[static_cast<size_t>(fixed)] = psi;
    }
    // The added models' constrained maxima may lie with a criterion at its
    // limit, which is fitted in closed form.
    return endFlatDrift ? FitWithLimits(model, counts, start, options).summary
                        : newtonFit(model, counts, start, options, true);
  };
  // d psi / d u of the held parameter's working transform u.
  const Domain heldDomain = !areaScale && fixed < model.modelParameters()
                                ? model.parameters()[static_cast<size_t>(fixed)].domain
                                : Domain::Free;
  auto workingSlope = [&](Extended v) -> Extended {
    switch (heldDomain) {
      case Domain::Positive: return v;
      case Domain::OpenUnit: return 1 - v * v;
      default: return 1;
    }
  };
  // Profile deviance minus the cut-off at psi (negative inside the interval).
  auto excess = [&](Extended psi) -> std::optional<Extended> {
    // A step past the open end of the profiled parameter's domain (the Wald
    // bound of a sigma_F with a large standard error lies below 0): no fit
    // has a value there, and the bound is left open.
    if (!areaScale && fixed < model.modelParameters() &&
        !insideOpenDomain(model.parameters()[static_cast<size_t>(fixed)].domain, psi))
      return std::nullopt;
    for (size_t i = 0; i < k; ++i) predicted[i] = warm[i] + slope[i] * (psi - warmPsi);

    // A prediction that leaves an open domain (sigma_F below 0, c_proper past
    // 1) has no working value; the last maximum stands in for it.
    for (int m = 0; m < model.modelParameters(); ++m)
      if (!insideOpenDomain(model.parameters()[static_cast<size_t>(m)].domain, predicted[static_cast<size_t>(m)])) {
        std::copy(warm.begin(), warm.end(), predicted.begin());
        break;
      }
    NewtonSummary s = fitAt(predicted.data(), psi);
    // The extrapolated start can overshoot where the path bends (a category's
    // probability underflowing, or a fit that stalls): start again from the
    // last maximum itself, which is always a safe start. Without a slope the
    // prediction is that maximum already, and the same fit would only repeat.
    const bool extrapolated = std::any_of(slope.begin(), slope.begin() + static_cast<long>(k), [](Extended v) { return v != 0; });
    // The rerun stands only where it reached a maximum at least as high: a
    // constrained fit is a maximisation, and the higher of two maxima is the
    // nearer to the profile (a rerun that stalls earlier on a flat ridge
    // would otherwise replace the better answer).
    if (extrapolated && (!std::isfinite(s.nll) || !s.converged)) {
      NewtonSummary again = fitAt(warm.data(), psi);
      if (!std::isfinite(s.nll) || again.nll <= s.nll) s = std::move(again);
    }
    // The added models' profiles can have more than one branch: a point
    // nearer the estimate than the last one (a step back from far outside)
    // is fitted from the estimate too, and the higher maximum kept.
    if (endFlatDrift && std::fabs(psi - psiHat) < std::fabs(psi - warmPsi)) {
      NewtonSummary near = fitAt(hat.data(), psi);
      if (std::isfinite(near.nll) && (!std::isfinite(s.nll) || near.nll < s.nll)) s = std::move(near);
    }
    if (!std::isfinite(s.nll)) return std::nullopt;
    if (psi != warmPsi)
      for (size_t i = 0; i < k; ++i)  // a criterion at its infinite limit stays there
        slope[i] = std::isfinite(s.theta[i]) && std::isfinite(warm[i]) ? (s.theta[i] - warm[i]) / (psi - warmPsi) : 0;
    warm = s.theta;
    warmPsi = psi;
    // The engine's slope is along the held parameter's working transform
    // (ln sigma_F, atanh c_proper); psi is the parameter itself.
    heldGradient = s.heldGradient / workingSlope(psi);
    return 2 * (s.nll - nllHat) - cut;
  };

  Extended inside = psiHat, fIn = -cut;                 // the farthest point known inside
  std::optional<Extended> outside, fOutside;            // the nearest point known outside
  // A closed end of the parameter's domain on this side: the interval reaches
  // it when the profile deviance there is still below the cut-off, and
  // otherwise it brackets the bound.
  if (std::isfinite(edge)) {
    if (psiHat == edge) return edge;
    Extended end = edge;
    std::optional<Extended> f = excess(end);
    if (!f) {
      // No likelihood on the end itself (Ro = 1 with trials below category
      // N): the deviance rises without bound toward it, so a point a hair
      // inside brackets the root.
      end = psiHat + (1 - 1e-6L) * (edge - psiHat);
      f = excess(end);
      if (!f) return std::nullopt;
    }
    if (*f <= 0) return end == edge ? std::optional<Extended>(edge) : std::nullopt;
    outside = end, fOutside = *f;
    warm = hat, warmPsi = psiHat;
    std::fill(slope.begin(), slope.end(), 0);
  }
  // Interpolation steps on t, from the Wald bound.
  Extended psi = psiHat + side * kNormalQuantile975 * se;
  if (outside && side * (psi - *outside) >= 0) psi = (psiHat + *outside) / 2;
  // The previous point of t(psi) with d psi / d t there; at the estimate t is
  // 0 and its slope 1/se (the profile's curvature is the observed information's).
  Extended tPrev = 0, psiPrev = psiHat, slopePrev = side * se;
  for (int it = 0; it < 8; ++it) {
    const std::optional<Extended> f = excess(psi);
    if (!f) return std::nullopt;
    if (std::fabs(*f) < 1e-12L) return psi;
    if (*f < 0) {
      if (side * (psi - inside) > 0) inside = psi, fIn = *f;
    } else if (!outside || side * (*outside - psi) > 0) {
      outside = psi, fOutside = *f;
    }
    // The profile deviance can round to a hair below 0 where the profile is
    // flat (a saturated table, on which a parameter moves without changing
    // the fit): t is then 0, not a fault.
    const Extended t = std::sqrt(std::max<Extended>(*f + cut, 0));
    // Safeguard: t must be positive and rise away from the estimate, or the
    // Newton step has no meaning; bracket instead.
    if (!(t > 0) || !(side * heldGradient > 0)) break;
    const Extended slopeT = t / heldGradient;  // d psi / d t here
    // psi as a cubic in t through this point and the previous one, both with
    // their slopes (inverse Hermite interpolation): its error falls with the
    // square of both distances to the root, so a step gains more than
    // Newton's. Where the two points coincide in t, the Newton step.
    Extended next = psi + (kNormalQuantile975 - t) * slopeT;
    const Extended h = t - tPrev;
    if (std::fabs(h) > 1e-6L * kNormalQuantile975) {
      const Extended tau = (kNormalQuantile975 - tPrev) / h, tau2 = tau * tau, tau3 = tau2 * tau;
      const Extended hermite = (2 * tau3 - 3 * tau2 + 1) * psiPrev + (tau3 - 2 * tau2 + tau) * h * slopePrev +
                               (-2 * tau3 + 3 * tau2) * psi + (tau3 - tau2) * h * slopeT;
      if (std::isfinite(hermite)) next = hermite;
    }
    const Extended step = next - psi;
    tPrev = t, psiPrev = psi, slopePrev = slopeT;
    // Safeguard: the step must stay on this side, inside the bracket when
    // there is one, and within the reach where a bound counts as open.
    if (!std::isfinite(next) || side * (next - inside) <= 0 || (outside && side * (*outside - next) <= 0) ||
        std::fabs(next - psiHat) > kProfileLimit * se)
      break;
    // Converged without another fit: the steps converge at least
    // quadratically (t is smooth and rises), so a step below 1e-8 standard
    // errors leaves an error of the order of its square, 1e-16 of a standard
    // error, where the tolerance on the deviance (1e-12) allows 2.5e-13.
    if (std::fabs(step) <= 1e-8L * se || std::fabs(step) <= 1e-13L * (1 + std::fabs(psi))) return next;
    psi = next;
  }

  // A constrained fit can only fall short of its maximum, never pass it, so
  // a point found inside is inside; one found outside may not be (a fit that
  // stalled on its way). Where the bracket closes on such an end, its
  // deviance far from the cut-off at the point beside it, that end is fitted
  // again from that point's maximum; found inside, the search goes on beyond
  // it (the added models' bounds; at most twice).
  for (int pass = 0;; ++pass) {
    // Expand from the farthest point inside until the deviance exceeds the cut-off.
    std::optional<Extended> fOut = fOutside;
    if (!outside) {
      Extended reach = std::fabs(inside - psiHat) / se;
      do {
        reach = std::max(2 * reach, kNormalQuantile975);
        if (reach > kProfileLimit) return std::nullopt;
        outside = psiHat + side * reach * se;
        // Not past a closed end of the domain (its fit is already known to lie outside).
        if (std::isfinite(edge) && side * (*outside - edge) > 0) outside = edge;
        fOut = excess(*outside);
        if (fOut && *fOut < 0) inside = *outside, fIn = *fOut;
      } while (fOut && *fOut < 0);
    }
    if (!fOut) return std::nullopt;
    // Illinois steps inside the bracket: secant steps that halve a stale end's
    // weight. The added models' secants are taken on t - z, nearly linear in
    // psi where the deviance itself bends, so fewer constrained fits reach the
    // tolerance; the Gaussian models' keep the deviance's.
    auto secantValue = [&](Extended f) {
      return endFlatDrift ? std::sqrt(std::max<Extended>(f + cut, 0)) - kNormalQuantile975 : f;
    };
    Extended a = inside, fa = secantValue(fIn), b = *outside, fb = secantValue(*fOut);
    int lastSide = 0;
    bool closedOffRoot = false;
    for (int it = 0; it < 100; ++it) {
      const Extended x = (a * fb - b * fa) / (fb - fa);
      const std::optional<Extended> fx = excess(x);
      if (!fx) return std::nullopt;
      if (*fx == 0) return x;
      if (std::fabs(b - a) <= 1e-13L * (1 + std::fabs(x))) {
        if (!endFlatDrift || std::fabs(*fx) <= kOffRoot || pass >= 2) return x;
        closedOffRoot = true;
        break;
      }
      if (*fx < 0) {
        a = x, fa = secantValue(*fx);
        if (lastSide == -1) fb /= 2;
        lastSide = -1;
      } else {
        b = x, fb = secantValue(*fx);
        if (lastSide == 1) fa /= 2;
        lastSide = 1;
      }
      if (std::fabs(*fx) < 1e-12L) return x;
    }
    if (!closedOffRoot) return (a + b) / 2;
    const Extended end = b;
    const std::optional<Extended> again = excess(end);
    if (!again || !(*again < 0)) return (a + b) / 2;
    inside = end, fIn = *again;
    outside.reset(), fOutside.reset();
  }
}

ParameterEstimate plain(std::string name, Extended value) { return {std::move(name), value, {}, {}, {}, {}, {}}; }

ParameterEstimate wald(std::string name, Extended value, Extended se) {
  return {std::move(name), value, se, value - kNormalQuantile975 * se, value + kNormalQuantile975 * se, {}, {}};
}

// The analytic Hessian at theta, as a matrix, in out: its rows keep their
// storage from call to call.
void derivativesAt(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& theta,
                   LikelihoodDerivatives& out) {
  const size_t k = theta.size();
  FixedDerivatives fixed;
  model.negLogLikInto(counts, theta.data(), true, fixed);
  out.defined = fixed.defined;
  out.nll = fixed.nll;
  out.gradient.assign(fixed.gradient.begin(), fixed.gradient.begin() + static_cast<long>(k));
  out.hessian.resize(k);
  for (size_t a = 0; a < k; ++a)
    out.hessian[a].assign(fixed.hessian[a].begin(), fixed.hessian[a].begin() + static_cast<long>(k));
}

std::string boundWords(const ModelParameter& p, Extended value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0Lf", value);
  return p.name + " lies on its bound " + text + ": the maximum is on the edge of the parameter space, its interval "
         "is one-sided and the other parameters' intervals hold it there";
}

void modelEstimates(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& theta,
                    const std::vector<size_t>& freePositions, const ParameterMatrix& V, const Matrix& hessian,
                    const std::vector<Extended>& creptFrom, ModelInference& mi);

ModelInference inferModel(const SdtModel& model, const RatingCounts& counts,
                          const std::vector<std::vector<Extended>>& starts, const std::string& startName,
                          const std::vector<std::string>& dataFlags, Extended totalTrials) {
  const int N = counts.N;
  const bool unequal = &model == &ModelOf(RatingModel::UnequalVariance);
  const bool gaussian = unequal || &model == &ModelOf(RatingModel::EqualVariance);
  ModelInference mi;
  mi.model = unequal ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
  mi.name = model.shortName();
  mi.words = model.words();
  mi.parameters = model.parameterCount(N);
  const int k = mi.parameters;
  // Every list of the result sized once (the parameters, their estimates with
  // the derived ones, the cells), not grown step by step.
  mi.parameterNames.reserve(static_cast<size_t>(k));
  mi.estimates.reserve(static_cast<size_t>(k) + 4);
  mi.cells.reserve(2 * static_cast<size_t>(N));
  for (const ModelParameter& p : model.parameters()) mi.parameterNames.push_back(p.name);
  for (int j = 1; j <= N - 1; ++j) mi.parameterNames.push_back("c" + std::to_string(j));

  // Every start; the best maximum is kept, the others count as agreeing when
  // they reach the same likelihood. The added models' maxima with a
  // criterion at its limit are fitted in closed form.
  // The double route serves tables with an interior maximum; where the data
  // put an estimate at infinity (an end category empty in both rows, rows
  // apart) or two criteria together (a middle category empty in both rows),
  // the Extended fit ends where it always has.
  const auto emptyInBothRows = [&](int i) {
    return counts.noise[static_cast<size_t>(i)] <= 0 && counts.signal[static_cast<size_t>(i)] <= 0;
  };
  bool interior = dataFlags.empty();
  for (int i = 1; i <= N; ++i)
    if (emptyInBothRows(i)) interior = false;
  // The other models' fits merge a middle category empty in both rows
  // before they take a step (its two criteria meet in closed form), so only
  // an empty end category keeps them off the double route.
  const bool interiorOnceMerged = dataFlags.empty() && !emptyInBothRows(1) && !emptyInBothRows(N);
  bool atLimit = false;
  // The other models' fits on such tables take their double route, if they
  // have one, to a maximum and go on from there in Extended, so every number
  // is the Extended fit's.
  NewtonOptions polished;
  polished.doublePrecision = interiorOnceMerged && tDoubleFits;
  polished.polishInExtended = true;
  polished.tryCreptBound = true;
  auto fitFrom = [&](const std::vector<Extended>& start) {
    if (gaussian) return newtonFit(model, counts, start, {}, interior);
    LimitFit f = FitWithLimits(model, counts, start, polished);
    atLimit = f.atLimit;
    return std::move(f.summary);
  };
  NewtonSummary fit = fitFrom(starts.front());
  bool fitAtLimit = atLimit;
  thread_local std::vector<Extended> reached;  // storage kept from fit to fit
  reached.clear();
  reached.push_back(fit.nll);
  for (size_t i = 1; i < starts.size(); ++i) {
    // A start whose double fit reaches no higher maximum than the best so
    // far (at Extended's convergence) is not taken on in Extended: it loses,
    // or ties to rounding, and only its nll counts.
    polished.polishBelow = fit.converged && !fit.inDouble ? fit.nll : HUGE_VALL;
    NewtonSummary other = fitFrom(starts[i]);
    reached.push_back(other.nll);
    if (other.notPolished) continue;
    if (std::isfinite(other.nll) && (!std::isfinite(fit.nll) || other.nll < fit.nll ||
                                     (other.converged && !fit.converged && other.nll <= fit.nll + 1e-9L))) {
      fit = std::move(other);
      fitAtLimit = atLimit;
    }
  }
  mi.starts = static_cast<int>(starts.size());
  mi.startsAgreed = 0;
  for (Extended nll : reached)
    if (std::isfinite(nll) && std::fabs(nll - fit.nll) <= 1e-6L * (1 + std::fabs(fit.nll))) ++mi.startsAgreed;
  mi.engine = "newton";
  mi.start = startName;
  // A maximum with a criterion at its limit is not an interior one.
  mi.converged = fit.converged && !fitAtLimit;
  mi.iterations = fit.iterations;
  mi.evaluations = fit.evaluations;
  mi.gradientNorm = fit.gradientNorm;
  if (!std::isfinite(fit.nll)) {
    mi.error = "The " + model.words() + " fit has no start where the likelihood is positive";
    return mi;
  }
  const std::vector<Extended>& theta = fit.theta;
  // The analytic derivatives at the reported point, in Extended whatever
  // precision the fit took its steps in: the nll, and below the observed
  // information, are the Extended likelihood's at that point. A criterion at
  // its infinite limit has left the likelihood: the limit model gives them.
  const bool infiniteCriterion =
      std::any_of(theta.begin(), theta.end(), [](Extended v) { return !std::isfinite(v); });
  // The thread's derivatives keep their storage from fit to fit; nothing
  // below fits another model on this thread while `at` is read.
  // One for each parameter count, so that models of different sizes in
  // turn (the two Gaussian models of every table) each keep their own.
  thread_local std::array<LikelihoodDerivatives, kMaxParameters + 1> reusedDerivatives;
  LikelihoodDerivatives& at = reusedDerivatives[static_cast<size_t>(k)];
  if (infiniteCriterion)
    at = LimitDerivatives(model, counts, theta);
  else
    derivativesAt(model, counts, theta, at);
  mi.nll = isGaussian(model) && at.defined ? at.nll : fit.nll;
  mi.aic = 2 * mi.nll + 2 * k;
  if (totalTrials - k - 1 >= 1) mi.aicc = mi.aic + 2.0L * k * (k + 1) / (totalTrials - k - 1);
  mi.bic = 2 * mi.nll + k * std::log(totalTrials);

  // Goodness of fit against the saturated model. A category empty in both rows
  // holds no data and leaves one criterion free, so it counts in neither term.
  thread_local std::vector<Extended> pn, ps;  // storage kept from fit to fit
  model.categoryProbabilities(N, theta.data(), pn, ps);
  const Extended TN = rowTotal(counts.noise, N), TS = rowTotal(counts.signal, N);
  int occupied = 0;
  for (int i = 1; i <= N; ++i)
    if (counts.noise[static_cast<size_t>(i)] > 0 || counts.signal[static_cast<size_t>(i)] > 0) ++occupied;
  // Not below 0: with two categories the unequal-variance model has a free parameter too many.
  mi.df = std::max(0, 2 * (occupied - 1) - (k - (N - occupied)));
  mi.gSquared = std::max<Extended>(0, 2 * (mi.nll - saturatedNll(counts.noise, N) - saturatedNll(counts.signal, N)));
  int smallCells = 0;
  for (int row = 0; row < 2; ++row) {
    for (int i = 1; i <= N; ++i) {
      CellFit cell;
      cell.category = i;
      cell.signalRow = row == 1;
      cell.observed = (row == 0 ? counts.noise : counts.signal)[static_cast<size_t>(i)];
      cell.expected = (row == 0 ? TN : TS) * (row == 0 ? pn : ps)[static_cast<size_t>(i - 1)];
      if (cell.expected > 0) {
        const Extended diff = cell.observed - cell.expected;
        mi.pearsonChiSquare += diff * diff / cell.expected;
      }
      // An expected count equal to 5 but for rounding (a saturated fit of an
      // observed 5) is not below 5, whatever the last bit of the fit.
      if (cell.expected < 5 * (1 - 1e-9L)) ++smallCells;
      mi.cells.push_back(cell);
    }
  }
  if (smallCells > 0) {
    mi.warnings.push_back(std::to_string(smallCells) + " of " + std::to_string(2 * N) +
                          " expected counts are below 5, so the chi-square p-values are only rough");
  }
  if (gaussian && theta[0] < 0) {
    mi.warnings.push_back("d' is negative: the signal trials were rated lower than the noise trials; check that "
                          "category " + std::to_string(N) + " is the surest \"signal\" rating (a reversed scale)");
  }

  // Flags: the data's, the model's, and where the Newton engine ended.
  mi.flags = dataFlags;
  for (int j = 2; j <= N - 1; ++j) {
    if (counts.noise[static_cast<size_t>(j)] <= 0 && counts.signal[static_cast<size_t>(j)] <= 0) {
      mi.flags.push_back("Category " + std::to_string(j) + " holds no trial in either row, so criteria c" +
                         std::to_string(j - 1) + " and c" + std::to_string(j) +
                         " coincide at the maximum: merge it into a neighbour");
    }
  }
  if (unequal && N == 2) {
    mi.flags.push_back("With two categories the unequal-variance model has 3 parameters for 2 free proportions, "
                       "so d' and R are not identified");
  }
  if (fit.atBoundary && mi.flags.empty()) mi.flags.push_back("The fit lies on a boundary: " + fit.boundaryReason);
  const bool flagged = !mi.flags.empty();
  for (int a : fit.atBound) {
    mi.bounds.push_back(boundWords(model.parameters()[static_cast<size_t>(a)], theta[static_cast<size_t>(a)]));
    mi.flags.push_back(mi.bounds.back());
    if (!fit.creptFrom.empty() && fit.creptFrom[static_cast<size_t>(a)] != theta[static_cast<size_t>(a)])
      mi.notes.push_back(model.parameters()[static_cast<size_t>(a)].name +
                         " reaches its bound along a ridge of all but equal likelihood, where the free fit only "
                         "creeps toward it: the maximum is fitted on the bound. Near such a ridge the area's "
                         "profile may have more than one branch; its interval is the farther reach of the branches "
                         "followed from the maximum and from the ridge, and a branch off the ridge may reach "
                         "farther still");
  }
  if (mi.df < 1) {
    mi.pWithheld = "df " + std::to_string(mi.df) + ": the model has as many parameters as the table has free proportions";
  } else if (flagged) {
    mi.pWithheld = "the fit lies on a boundary of the parameter space, where the chi-square distribution does not apply";
  } else {
    mi.gSquaredP = ChiSquareSurvival(mi.gSquared, mi.df);
    mi.pearsonP = ChiSquareSurvival(mi.pearsonChiSquare, mi.df);
  }

  // Observed information: the analytic Hessian at the reported point, without
  // the rows of parameters held on a bound.
  // A criterion at its infinite limit has no row.
  thread_local std::vector<size_t> freePositions;  // storage kept from fit to fit
  freePositions.clear();
  for (int a = 0; a < k; ++a)
    if (std::find(fit.atBound.begin(), fit.atBound.end(), a) == fit.atBound.end() &&
        std::isfinite(theta[static_cast<size_t>(a)]))
      freePositions.push_back(static_cast<size_t>(a));
  Matrix reduced;  // the information without those rows, when there are any
  const Matrix& information = freePositions.size() == static_cast<size_t>(k) ? at.hessian : reduced;
  if (freePositions.size() != static_cast<size_t>(k)) {
    reduced.assign(freePositions.size(), std::vector<Extended>(freePositions.size()));
    for (size_t a = 0; a < freePositions.size(); ++a)
      for (size_t b = 0; b < freePositions.size(); ++b) reduced[a][b] = at.hessian[freePositions[a]][freePositions[b]];
    std::vector<std::string> names;
    for (size_t a : freePositions) names.push_back(mi.parameterNames[a]);
    mi.parameterNames = names;
  }
  ParameterMatrix V;
  mi.covarianceProblem = at.defined ? InvertPositiveDefinite(information, V) : "the likelihood has no Hessian here";
  if (!gaussian && mi.covarianceProblem == "the information matrix is singular")
    mi.covarianceProblem += ": along a ridge of equal likelihood some parameters are not identified (a mixture whose "
                            "lambda or d' approaches 0, a proper binormal c with d_a near 0)";
  // A fit on a ridge of equal likelihood: the model names the parameter the
  // ridge leaves unidentified, and no interval is given on it. Such a fit
  // ends unconverged, with a singular information, or with every model
  // parameter held on a bound (the mixture's lambda on 1 where d' is on 0,
  // which leaves lambda no slope at all).
  const bool allOnBounds = static_cast<int>(fit.atBound.size()) == model.modelParameters();
  if (!gaussian && (!fit.converged || !mi.covarianceProblem.empty() || allOnBounds)) {
    const std::string ridge = model.ridge(theta.data());
    if (!ridge.empty()) {
      mi.flags.push_back(ridge);
      mi.covarianceProblem = ridge;
    }
  }
  if (mi.covarianceProblem.empty()) {
    // With the double route, double's QL gives the condition number first:
    // its ten digits hold up to a condition of 1e5 (double's last place is
    // 2^11 times Extended's).
    if (tDoubleFits && isGaussian(model)) {
      const std::optional<EigenvalueRange<double>> fast = SymmetricEigenvalueRangeInDouble(information);
      if (fast) {
        const double lo = fast->smallest, hi = fast->largest;
        if (lo > 0 && hi <= kDoubleConditionLimit * lo) mi.conditionNumber = Extended{hi} / lo;
      }
    }
  }
  if (mi.covarianceProblem.empty() && !mi.conditionNumber) {
    // Tridiagonal QL finds the smallest eigenvalue to a few units of the
    // last place times the largest: its printed ten digits hold up to a
    // condition of about 1e7. Beyond, the Jacobi rotations, which keep a
    // small eigenvalue's relative precision far better, give it.
    std::optional<EigenvalueRange<Extended>> ev = SymmetricEigenvalueRange(information);
    auto condition = [&] {
      const Extended lo = ev->smallest, hi = ev->largest;
      return lo > 0 ? std::optional<Extended>(hi / lo) : std::nullopt;
    };
    if (ev) mi.conditionNumber = condition();
    if (!ev || !mi.conditionNumber || *mi.conditionNumber > kQlConditionLimit) {
      ev = jacobiEigenvalueRange(information);
      mi.conditionNumber = ev ? condition() : std::nullopt;
    }
  }
  if (mi.covarianceProblem.empty() && flagged) mi.covarianceProblem = "the fit lies on a boundary (see the flags)";
  mi.intervalsWithheld = !mi.covarianceProblem.empty();
  const bool intervals = !mi.intervalsWithheld;
  // The covariance is V itself, handed over once the estimates have read it.
  if (intervals) {
    mi.correlation = V;
    const int kFree = static_cast<int>(V.size());
    for (int a = 0; a < kFree; ++a)
      for (int b = 0; b < kFree; ++b)
        mi.correlation[static_cast<size_t>(a)][static_cast<size_t>(b)] =
            V[static_cast<size_t>(a)][static_cast<size_t>(b)] /
            std::sqrt(V[static_cast<size_t>(a)][static_cast<size_t>(a)] * V[static_cast<size_t>(b)][static_cast<size_t>(b)]);
  }
  auto var = [&](int a, int b) { return V[static_cast<size_t>(a)][static_cast<size_t>(b)]; };
  if (!gaussian) {
    if (!intervals) V.clear();
    modelEstimates(model, counts, theta, freePositions, V, at.hessian, fit.creptFrom, mi);
    if (intervals) mi.covariance = std::move(V);
    return mi;
  }

  // Estimates.
  const Extended d = theta[0];
  const Extended lnR = unequal ? theta[1] : 0;
  const Extended R = std::exp(lnR);
  auto profile = [&](ParameterEstimate& e, int fixed, bool areaScale, Extended psiHat, Extended se,
                     const auto& transform) {
    const std::optional<Extended> lo = profileBound(model, counts, theta, mi.nll, fixed, areaScale, psiHat, se, -1);
    const std::optional<Extended> hi = profileBound(model, counts, theta, mi.nll, fixed, areaScale, psiHat, se, +1);
    if (lo) e.profileLower = transform(*lo);
    if (hi) e.profileUpper = transform(*hi);
  };
  const auto asIs = [](Extended v) { return v; };
  ParameterEstimate dEst = intervals ? wald("d_prime", d, std::sqrt(var(0, 0))) : plain("d_prime", d);
  if (intervals) profile(dEst, 0, false, d, std::sqrt(var(0, 0)), asIs);
  mi.estimates.push_back(dEst);
  if (unequal) {
    if (intervals) {
      const Extended s = std::sqrt(var(1, 1));
      ParameterEstimate rEst{"R", R, R * s, std::exp(lnR - kNormalQuantile975 * s), std::exp(lnR + kNormalQuantile975 * s), {}, {}};
      ParameterEstimate slope{"zroc_slope", 1 / R, s / R, std::exp(-lnR - kNormalQuantile975 * s), std::exp(-lnR + kNormalQuantile975 * s), {}, {}};
      const std::optional<Extended> lo = profileBound(model, counts, theta, mi.nll, 1, false, lnR, s, -1);
      const std::optional<Extended> hi = profileBound(model, counts, theta, mi.nll, 1, false, lnR, s, +1);
      if (lo) rEst.profileLower = std::exp(*lo), slope.profileUpper = std::exp(-*lo);
      if (hi) rEst.profileUpper = std::exp(*hi), slope.profileLower = std::exp(-*hi);
      // a = d'/R: gradient (1/R, -d'/R) over (d', ln R).
      const Extended ga = 1 / R, gb = -d / R;
      const Extended seA = std::sqrt(ga * ga * var(0, 0) + 2 * ga * gb * var(0, 1) + gb * gb * var(1, 1));
      mi.estimates.push_back(rEst);
      mi.estimates.push_back(slope);
      mi.estimates.push_back(wald("zroc_intercept", d / R, seA));
    } else {
      mi.estimates.push_back(plain("R", R));
      mi.estimates.push_back(plain("zroc_slope", 1 / R));
      mi.estimates.push_back(plain("zroc_intercept", d / R));
    }
  }
  const int firstCrit = unequal ? 2 : 1;
  for (int j = 1; j <= N - 1; ++j) {
    const std::string name = "c" + std::to_string(j);
    const int position = firstCrit + j - 1;
    const Extended c = theta[static_cast<size_t>(position)];
    mi.estimates.push_back(intervals ? wald(name, c, std::sqrt(var(position, position))) : plain(name, c));
  }
  // Az = Phi(u) and d_a = sqrt(2) u with u = d'/sqrt(1 + R^2); the delta
  // method over (d', ln R) gives the variance of u, and Az's interval is Phi
  // of u's, so it stays inside [0, 1].
  const Extended q = 1 + R * R;
  const Extended u = d / std::sqrt(q);
  ParameterEstimate az = plain("Az", phi(u)), da = plain("d_a", std::sqrt(2.0L) * u);
  if (intervals) {
    const Extended gd = 1 / std::sqrt(q);
    const Extended gl = unequal ? -d * R * R / (q * std::sqrt(q)) : 0;
    Extended varU = gd * gd * var(0, 0);
    if (unequal) varU += 2 * gd * gl * var(0, 1) + gl * gl * var(1, 1);
    const Extended seU = std::sqrt(varU);
    az.standardError = NormalDensity(u) * seU;
    az.lower = phi(u - kNormalQuantile975 * seU);
    az.upper = phi(u + kNormalQuantile975 * seU);
    da = wald("d_a", std::sqrt(2.0L) * u, std::sqrt(2.0L) * seU);
    if (unequal) {
      profile(az, 0, true, u, seU, [](Extended v) { return phi(v); });
    } else {
      az.profileLower = dEst.profileLower ? std::optional<Extended>(phi(*dEst.profileLower * kSqrtHalf)) : std::nullopt;
      az.profileUpper = dEst.profileUpper ? std::optional<Extended>(phi(*dEst.profileUpper * kSqrtHalf)) : std::nullopt;
    }
  }
  mi.estimates.push_back(az);
  mi.estimates.push_back(da);
  if (intervals) mi.covariance = std::move(V);
  return mi;
}

// The model with eta * area taken off its nll. Its minimum is the point of
// largest area (eta > 0) or smallest (eta < 0) among the points of its own
// likelihood: the gradient of the nll is eta times the area's there. The
// area's second derivatives, which only steer the Newton steps (the gradient,
// which fixes the point, is exact), are central differences of its gradient.
class AreaTiltedModel final : public SdtModel {
public:
  AreaTiltedModel(const SdtModel& base, Extended eta) : base_(base), eta_(eta) {}
  std::string shortName() const override { return base_.shortName(); }
  std::string words() const override { return base_.words(); }
  const std::vector<ModelParameter>& parameters() const override { return base_.parameters(); }
  void cumulative(bool signalRow, const Extended* params, Extended x, bool derivatives, Cumulative& out) const override {
    base_.cumulative(signalRow, params, x, derivatives, out);
  }
  Extended area(const Extended* params, Extended* gradient) const override { return base_.area(params, gradient); }
  void areaGradient(const Extended* params, Extended* gradient) const override { base_.areaGradient(params, gradient); }
  void placeCriteria(Extended* theta, int32_t N) const override { base_.placeCriteria(theta, N); }
  std::string runOff(const Extended* params) const override { return base_.runOff(params); }
  bool sendsToEnd(int side) const override { return base_.sendsToEnd(side); }
  void endLimit(int side, bool signalRow, const Extended* params, Cumulative& out) const override {
    base_.endLimit(side, signalRow, params, out);
  }

  bool hasDoubleRoute() const override { return base_.hasDoubleRoute(); }
  void cumulativeInDouble(bool signalRow, const double* params, double x, bool derivatives,
                          CumulativeOf<double>& out) const override {
    base_.cumulativeInDouble(signalRow, params, x, derivatives, out);
  }

  void negLogLikInto(const RatingCounts& counts, const Extended* theta, bool derivatives,
                     FixedDerivatives& out) const override {
    base_.negLogLikInto(counts, theta, derivatives, out);
    if (out.defined) tilt(theta, derivatives, out);
  }
  // The double route: the base model's likelihood and the tilt (the area
  // and its derivatives) in double.
  void negLogLikInDoubleInto(const RatingCounts& counts, const double* theta, bool derivatives,
                         FixedDerivativesOf<double>& out) const override {
    base_.negLogLikInDoubleInto(counts, theta, derivatives, out);
    if (out.defined) tilt(theta, derivatives, out);
  }

private:
  Extended areaAt(const Extended* p, Extended* gradient) const { return base_.area(p, gradient); }
  double areaAt(const double* p, double* gradient) const { return base_.areaInDouble(p, gradient); }
  void areaGradientAt(const Extended* p, Extended* gradient) const { base_.areaGradient(p, gradient); }
  void areaGradientAt(const double* p, double* gradient) const { base_.areaGradientInDouble(p, gradient); }

  template <typename Real>
  void tilt(const Real* theta, bool derivatives, FixedDerivativesOf<Real>& out) const {
    const int E = base_.modelParameters();
    const Real eta = static_cast<Real>(eta_);
    Real g[kMaxModelParameters]{};
    out.nll -= eta * areaAt(theta, g);
    if (!derivatives) return;
    for (int a = 0; a < E; ++a) out.gradient[static_cast<size_t>(a)] -= eta * g[a];
    Real p[kMaxModelParameters]{};
    for (int b = 0; b < E; ++b) {
      for (int a = 0; a < E; ++a) p[a] = theta[a];
      const Real h = static_cast<Real>(1e-5L) * (1 + std::fabs(theta[b]));
      Real up[kMaxModelParameters]{}, down[kMaxModelParameters]{};
      p[b] = theta[b] + h;
      areaGradientAt(p, up);
      p[b] = theta[b] - h;
      areaGradientAt(p, down);
      for (int a = 0; a < E; ++a)
        out.hessian[static_cast<size_t>(a)][static_cast<size_t>(b)] -= eta * (up[a] - down[a]) / (2 * h);
    }
    // Symmetric, as the engine's Cholesky factor needs it.
    for (int a = 0; a < E; ++a)
      for (int b = 0; b < a; ++b) {
        const Real mean = (out.hessian[static_cast<size_t>(a)][static_cast<size_t>(b)] +
                           out.hessian[static_cast<size_t>(b)][static_cast<size_t>(a)]) / 2;
        out.hessian[static_cast<size_t>(a)][static_cast<size_t>(b)] = out.hessian[static_cast<size_t>(b)][static_cast<size_t>(a)] = mean;
      }
  }

  const SdtModel& base_;
  Extended eta_;
};

// One side of the area's profile-likelihood interval: the largest (side +1)
// or smallest area among the points whose deviance from the maximum is at most
// z^2, which for a profile deviance that rises on each side of the estimate is
// the interval's end. The point of extreme area at deviance t^2 is the
// minimum of nll - eta area, t rises with |eta| (nearly as eta se near the
// estimate), so secant steps on t(eta) from eta = z / se find t = z in a few
// fits, each started from the last. Nothing when the fits fail, when t
// jumps over z (the bracket closes on a tilt where the minima change branch,
// with no point at the cut-off) or the deviance stays below the cut-off
// (the area's end of [0, 1] lies inside). endedCrept: the last fit ended
// crawling toward a bound (NewtonOptions::stopWhenCrept).
std::optional<Extended> areaProfileSearch(const SdtModel& model, const RatingCounts& counts,
                                          const std::vector<Extended>& hat, Extended nllHat, Extended se, int side,
                                          bool doubleRoute, bool& endedCrept) {
  endedCrept = false;
  if (!tProfileIntervals) return std::nullopt;  // not asked for
  if (std::any_of(hat.begin(), hat.end(), [](Extended v) { return !std::isfinite(v); })) return std::nullopt;
  NewtonOptions options;
  options.decrementTol = kProfileDecrement;
  // The tilted fits take the double route of a model that has one where
  // they reach a maximum; elsewhere the Extended fit answers.
  options.doublePrecision = doubleRoute;
  options.goOnAfterDouble = true;
  options.stopWhenCrept = true;
  std::vector<Extended> warm = hat;
  // t(eta) and the area at the minimum for this eta.
  auto at = [&](Extended eta, Extended& t, Extended& area) {
    const AreaTiltedModel tilted(model, eta);
    const NewtonSummary s = NewtonFit(tilted, counts, warm, options);
    endedCrept = s.crept;
    if (!std::isfinite(s.nll) || !s.converged) return false;
    area = model.area(s.theta.data(), nullptr);
    // A double fit's nll carries double's rounding, summed over the cells:
    // the deviance is taken from the Extended likelihood at its point.
    Extended nll = s.nll + eta * area;
    if (s.inDouble) {
      FixedDerivatives value;
      model.negLogLikInto(counts, s.theta.data(), false, value);
      if (!value.defined) return false;
      nll = value.nll;
    }
    t = std::sqrt(std::max<Extended>(0, 2 * (nll - nllHat)));
    warm = s.theta;
    return true;
  };
  const Extended z = kNormalQuantile975;
  Extended inside = 0, tIn = 0;                // the farthest eta known inside (t < z)
  std::optional<Extended> outside;             // the nearest eta known outside
  Extended tOut = 0;
  int kept = 0;                                // which end the last two steps kept (Illinois)
  Extended eta = side * z / se;
  // The fitted point nearest the cut-off so far. Where the tilted fits can
  // resolve t no closer (a fit that no longer converges once the bracket is
  // down to rounding, near a ridge), one within 1e-8 of z is the bound to
  // the precision the fits allow: its deviance lies within 4e-8 of z^2.
  Extended nearestGap = HUGE_VALL, nearestArea = 0;
  auto nearEnough = [&]() -> std::optional<Extended> {
    if (outside && nearestGap <= 1e-8L) return nearestArea;
    return std::nullopt;
  };
  // A tilt too far for the fits (past a fold of the tilted minima, where
  // they run off toward a ridge) is halved toward the farthest one inside,
  // a few times, before the search gives up.
  int halvings = 0;
  for (int it = 0; it < 40; ++it) {
    Extended t = 0, area = 0;
    if (!at(eta, t, area)) {
      if (halvings++ < kTiltHalvings) {
        eta = inside + (eta - inside) / 2;
        continue;
      }
      return nearEnough();
    }
    if (std::fabs(t - z) <= 1e-10L) return area;
    if (std::fabs(t - z) < nearestGap) nearestGap = std::fabs(t - z), nearestArea = area;
    Extended next;
    if (t < z) {
      inside = eta, tIn = t;
      if (kept == -1 && outside) tOut = z + (tOut - z) / 2;  // a stale end: halve its weight
      kept = -1;
    } else {
      outside = eta, tOut = t;
      if (kept == 1) tIn = z - (z - tIn) / 2;
      kept = 1;
    }
    if (outside) {
      // False position inside the bracket; a bound on a parameter puts a kink in t.
      next = inside + (z - tIn) * (*outside - inside) / (tOut - tIn);
      if (!(side * (next - inside) > 0 && side * (*outside - next) > 0)) next = (inside + *outside) / 2;
      if (std::fabs(*outside - inside) <= 1e-14L * std::fabs(inside)) return nearEnough();
    } else {
      // Not yet past the cut-off: t grows about linearly in eta; at least half as far again.
      next = inside + (z - tIn) * inside / std::max(tIn, z / 4);
      next = side > 0 ? std::clamp(next, 1.5L * inside, 4 * inside) : std::clamp(next, 4 * inside, 1.5L * inside);
      if (std::fabs(next) > 1e8L / se) return std::nullopt;
    }
    eta = next;
  }
  return nearEnough();
}

// The search above on the double route, where the model has one; a search
// that finds no bound there is made again with every tilted fit in
// Extended. Near a ridge (a proper binormal d_a near 0) the two routes'
// fits stop in different places: each finds bounds the other misses, and a
// bound either finds is a point at the cut-off.
std::optional<Extended> areaProfileBound(const SdtModel& model, const RatingCounts& counts,
                                         const std::vector<Extended>& hat, Extended nllHat, Extended se, int side) {
  const bool doubleRoute = tDoubleFits && model.hasDoubleRoute();
  bool endedCrept = false;
  std::optional<Extended> bound = areaProfileSearch(model, counts, hat, nllHat, se, side, doubleRoute, endedCrept);
  // A search that ended on a fit crawling to a bound has nothing for
  // Extended's fits, which crawl the same way, only more slowly.
  if (!bound && doubleRoute && !endedCrept)
    bound = areaProfileSearch(model, counts, hat, nllHat, se, side, false, endedCrept);
  return bound;
}

// The estimates of a model other than the Gaussian two: its parameters with
// Wald intervals (kept inside the domain) and profile intervals (one-sided
// for a parameter on a bound, reaching the domain's end where the deviance
// stays below the cut-off), the criteria, and the area with its delta-method
// standard error, its interval taken on the probit scale so it stays in
// [0, 1]. creptFrom: where a fit creeping to the bound the maximum lies on
// stopped (NewtonSummary::creptFrom), or empty.
void modelEstimates(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& theta,
                    const std::vector<size_t>& freePositions, const ParameterMatrix& V, const Matrix& hessian,
                    const std::vector<Extended>& creptFrom, ModelInference& mi) {
  const int E = model.modelParameters();
  const bool intervals = !V.empty();
  auto freeIndex = [&](size_t position) -> std::optional<size_t> {
    for (size_t i = 0; i < freePositions.size(); ++i)
      if (freePositions[i] == position) return i;
    return std::nullopt;
  };
  for (size_t a = 0; a < theta.size(); ++a) {
    const bool parameter = static_cast<int>(a) < E;
    const std::string name = parameter ? model.parameters()[a].name : "c" + std::to_string(a - static_cast<size_t>(E) + 1);
    const Domain domain = parameter ? model.parameters()[a].domain : Domain::Free;
    const Extended lo = DomainLower(domain), hi = DomainUpper(domain);
    const std::optional<size_t> f = freeIndex(a);
    ParameterEstimate e = plain(name, theta[a]);
    if (intervals && f) {
      e = wald(name, theta[a], std::sqrt(V[*f][*f]));
      e.lower = std::clamp(*e.lower, lo, hi);
      e.upper = std::clamp(*e.upper, lo, hi);
    }
    if (parameter && (intervals || !f)) {
      // Profile: the search scale is the standard error, or for a parameter
      // on its bound the curvature along it alone.
      const Extended se = e.standardError ? *e.standardError
                          : hessian[a][a] > 0 ? 1 / std::sqrt(hessian[a][a]) : 0.1L;
      Extended lowEdge = HasClosedBound(domain) ? lo : -std::numeric_limits<Extended>::infinity();
      Extended highEdge = HasClosedBound(domain) ? hi : std::numeric_limits<Extended>::infinity();
      // The open ends of (-1, 1) are searched up to a point just inside,
      // never beyond, where the engine's transform has no value.
      if (domain == Domain::OpenUnit) lowEdge = -1 + 1e-6L, highEdge = 1 - 1e-6L;
      e.profileLower = profileBound(model, counts, theta, mi.nll, static_cast<int>(a), false, theta[a], se, -1, lowEdge, true);
      e.profileUpper = profileBound(model, counts, theta, mi.nll, static_cast<int>(a), false, theta[a], se, +1, highEdge, true);
      if (domain == Domain::Positive || domain == Domain::OpenUnit) {
        if (e.profileLower) e.profileLower = std::clamp(*e.profileLower, lo, hi);
        if (e.profileUpper) e.profileUpper = std::clamp(*e.profileUpper, lo, hi);
      }
    }
    mi.estimates.push_back(e);
  }
  std::vector<Extended> gradient(static_cast<size_t>(E), 0);
  const Extended area = model.area(theta.data(), gradient.data());
  ParameterEstimate est = plain("area", area);
  if (intervals) {
    Extended variance = 0;
    for (int a = 0; a < E; ++a)
      for (int b = 0; b < E; ++b) {
        const std::optional<size_t> fa = freeIndex(static_cast<size_t>(a)), fb = freeIndex(static_cast<size_t>(b));
        if (fa && fb) variance += gradient[static_cast<size_t>(a)] * V[*fa][*fb] * gradient[static_cast<size_t>(b)];
      }
    const Extended se = std::sqrt(std::max<Extended>(variance, 0));
    est.standardError = se;
    if (area > 0 && area < 1) {
      const Extended u = NormalQuantile(area), seU = se / NormalDensity(u);
      est.lower = phi(u - kNormalQuantile975 * seU);
      est.upper = phi(u + kNormalQuantile975 * seU);
    }
    if (se > 0) {
      est.profileLower = areaProfileBound(model, counts, theta, mi.nll, se, -1);
      est.profileUpper = areaProfileBound(model, counts, theta, mi.nll, se, +1);
      // A maximum on the bound a creeping fit headed for sits where the
      // ridge that led there branches: the tilted fits from it may follow
      // the bound while those from the ridge leave it. The profile deviance
      // is the lower of the two branches', so the interval reaches the
      // farther of their ends.
      if (!creptFrom.empty()) {
        auto farther = [](std::optional<Extended>& kept, std::optional<Extended> other, int side) {
          if (other && (!kept || side * (*other - *kept) > 0)) kept = other;
        };
        farther(est.profileLower, areaProfileBound(model, counts, creptFrom, mi.nll, se, -1), -1);
        farther(est.profileUpper, areaProfileBound(model, counts, creptFrom, mi.nll, se, +1), +1);
      }
    }
  }
  mi.estimates.push_back(est);
}

// The model's numbers, or its error: a fault in its arithmetic stops only it.
ModelInference inferModelAlone(const SdtModel& model, const RatingCounts& counts,
                               const std::vector<std::vector<Extended>>& starts, const std::string& startName,
                               const std::vector<std::string>& dataFlags, Extended totalTrials) {
  ClearFpFaults();
  try {
    ModelInference mi = inferModel(model, counts, starts, startName, dataFlags, totalTrials);
    CheckFpFaults();
    return mi;
  } catch (const MarquelinError& e) {
    ModelInference failed;
    failed.model = &model == &ModelOf(RatingModel::UnequalVariance) ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
    failed.name = model.shortName();
    failed.words = model.words();
    failed.error = "The " + model.words() + " inference failed: " + e.what();
    return failed;
  }
}

// Regularized upper incomplete gamma function Q(a, x): a series below a + 1,
// a continued fraction (modified Lentz) above.
Extended gammaQ(Extended a, Extended x) {
  if (!(x > 0)) return 1;
  const Extended logPrefactor = -x + a * std::log(x) - std::lgamma(a);
  const Extended eps = std::numeric_limits<Extended>::epsilon();
  if (x < a + 1) {
    Extended term = 1 / a, sum = term;
    for (int n = 1; n < 10000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * eps) break;
    }
    return 1 - sum * std::exp(logPrefactor);
  }
  const Extended tiny = std::numeric_limits<Extended>::min() / eps;
  Extended b = x + 1 - a, c = 1 / tiny, dd = 1 / b, h = dd;
  for (int i = 1; i < 10000; ++i) {
    const Extended an = -i * (i - a);
    b += 2;
    dd = an * dd + b;
    if (std::fabs(dd) < tiny) dd = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    dd = 1 / dd;
    const Extended delta = dd * c;
    h *= delta;
    if (std::fabs(delta - 1) < eps) break;
  }
  return std::exp(logPrefactor) * h;
}

// Trapezoids under the observed ROC points (cumulative shares from the top
// category down), from (0, 0) to (1, 1).
Extended empiricalArea(const RatingCounts& counts) {
  const int N = counts.N;
  const Extended TN = rowTotal(counts.noise, N), TS = rowTotal(counts.signal, N);
  Extended area = 0, f0 = 0, h0 = 0, cn = 0, cs = 0;
  for (int i = N; i >= 1; --i) {
    cn += counts.noise[static_cast<size_t>(i)];
    cs += counts.signal[static_cast<size_t>(i)];
    const Extended f = i == 1 ? 1 : cn / TN, h = i == 1 ? 1 : cs / TS;
    area += (f - f0) * (h + h0) / 2;
    f0 = f, h0 = h;
  }
  return area;
}

// The numbers of a table fitted with its empty categories merged, given back
// in the data's numbering: criterion c_i always lies between categories i and
// i + 1 of the data. Where empty categories separate two kept ones, their
// criteria coincide: the lowest carries the merged table's estimate, the
// others its value alone; below the first kept category they lie at -inf, above
// the last at +inf. Each merged category is named in the notes, not the flags:
// the fit is the merged table's interior maximum, and nothing is withheld.
void restoreDataNumbering(ModelInference& mi, const std::vector<int>& mergedCategories, int originalN) {
  if (!mi.error.empty() || mergedCategories.empty()) return;
  std::vector<int> kept;  // the data's number of each fitted category
  for (int i = 1; i <= originalN; ++i)
    if (std::find(mergedCategories.begin(), mergedCategories.end(), i) == mergedCategories.end()) kept.push_back(i);
  const int N = static_cast<int>(kept.size());
  auto isCriterion = [](const std::string& name) {
    return name.size() > 1 && name[0] == 'c' && name.find_first_not_of("0123456789", 1) == std::string::npos;
  };
  std::vector<ParameterEstimate> fitted;  // the merged table's c1..c(N-1)
  std::vector<ParameterEstimate> others;
  size_t firstCriterion = mi.estimates.size();
  for (const ParameterEstimate& e : mi.estimates) {
    if (isCriterion(e.name)) {
      firstCriterion = std::min(firstCriterion, others.size());
      fitted.push_back(e);
    } else {
      others.push_back(e);
    }
  }
  std::vector<ParameterEstimate> restored;
  int previous = 0;  // the merged criterion the last data criterion took
  for (int i = 1; i <= originalN - 1; ++i) {
    // Kept categories at or below i: the merged criterion i maps onto.
    const int below = static_cast<int>(std::upper_bound(kept.begin(), kept.end(), i) - kept.begin());
    ParameterEstimate e;
    e.name = "c" + std::to_string(i);
    if (below == 0) {
      e.value = -std::numeric_limits<Extended>::infinity();
    } else if (below == N) {
      e.value = std::numeric_limits<Extended>::infinity();
    } else if (below != previous) {
      e = fitted[static_cast<size_t>(below - 1)];
      e.name = "c" + std::to_string(i);
    } else {
      e.value = fitted[static_cast<size_t>(below - 1)].value;
    }
    previous = below;
    restored.push_back(e);
  }
  others.insert(others.begin() + static_cast<std::ptrdiff_t>(firstCriterion), restored.begin(), restored.end());
  mi.estimates = std::move(others);

  for (std::string& name : mi.parameterNames) {
    if (!isCriterion(name)) continue;
    const int j = std::stoi(name.substr(1));
    name = "c" + std::to_string(kept[static_cast<size_t>(j - 1)]);
  }
  std::vector<CellFit> cells;
  for (int row = 0; row < 2; ++row) {
    for (int i = 1; i <= originalN; ++i) {
      CellFit cell{i, row == 1, 0, 0};
      const auto k = std::find(kept.begin(), kept.end(), i);
      if (k != kept.end()) {
        for (const CellFit& c : mi.cells)
          if (c.signalRow == cell.signalRow && c.category == static_cast<int>(k - kept.begin()) + 1) cell = c;
        cell.category = i;
      }
      cells.push_back(cell);
    }
  }
  mi.cells = std::move(cells);

  for (int m : mergedCategories) {
    std::string what;
    if (m < kept.front()) {
      what = "so c" + std::to_string(m) + " lies at -inf";
    } else if (m > kept.back()) {
      what = "so c" + std::to_string(m - 1) + " lies at +inf";
    } else {
      what = "so c" + std::to_string(m) + " equals c" + std::to_string(m - 1);
    }
    mi.notes.push_back("Category " + std::to_string(m) + " holds no trial in either row: the table is fitted with it " +
                       "merged, " + what);
  }
}

// The chosen models of options.models: the Gaussian two as fitted, each other
// model from the starts its model reads off their fits (and the data's
// equal-variance start); then the likelihood-ratio test of every nested pair
// among them and the information criteria side by side.
void inferChosenModels(const RatingCounts& counts, const RatingCounts& unmerged, const std::vector<std::string>& dataFlags,
                       Inference& result) {
  ChosenModels& chosen = result.chosen;
  const ModelInference& ev = result.equalVariance;
  const ModelInference& uv = result.unequalVariance;
  std::vector<Extended> evTheta = ev.error.empty() ? GaussianTheta(ev) : dataStart(RatingModel::EqualVariance, dataQuantiles(counts));
  const std::vector<Extended> uvTheta = uv.error.empty() ? GaussianTheta(uv) : std::vector<Extended>{};
  for (const std::string& name : result.options.models) {
    if (name == kMetaDName) {
      chosen.metaD = FitMetaD(unmerged);
      chosen.models.push_back(MetaDInference(*chosen.metaD));
      continue;
    }
    const SdtModel* model = FindModel(name);
    if (!model) throw InvalidArgument("There is no model named '" + name + "'");
    if (name == "uv") {
      chosen.models.push_back(uv);
    } else if (name == "ev") {
      chosen.models.push_back(ev);
    } else {
      chosen.models.push_back(inferModelAlone(*model, counts, model->starts(evTheta, uvTheta), "gaussian fits", dataFlags,
                                              result.totalTrials));
    }
    chosen.models.back().name = model->shortName();
    chosen.models.back().words = model->words();
  }
  auto find = [&](const std::string& name) -> const ModelInference* {
    for (const ModelInference& m : chosen.models)
      if (m.name == name) return &m;
    return nullptr;
  };
  for (const ModelInference& larger : chosen.models) {
    if (larger.name == kMetaDName) continue;
    for (const NestedReduction& r : FindModel(larger.name)->reductions()) {
      const ModelInference* smaller = find(r.smaller);
      if (!smaller) continue;
      NestedTest test;
      test.larger = larger.name;
      test.smaller = r.smaller;
      char value[32];
      std::snprintf(value, sizeof value, "%.0Lf", r.value);
      test.hypothesis = FindModel(larger.name)->parameters()[static_cast<size_t>(r.parameter)].name + " = " + value;
      test.df = larger.parameters - smaller->parameters;
      test.boundaryNull = r.onBoundary;
      if (!larger.error.empty() || !smaller->error.empty()) {
        test.withheld = "a model has no fit";
      } else if (!dataFlags.empty()) {
        test.withheld = "the data lie on a boundary (see the flags), where the chi-square distribution does not apply";
      } else if (larger.flags.size() > larger.bounds.size() || smaller->flags.size() > smaller->bounds.size()) {
        test.withheld = "a fit runs off to a boundary (see its flags), where the chi-square distribution does not apply";
      } else {
        test.statistic = std::max<Extended>(0, 2 * (smaller->nll - larger.nll));
        // A larger model whose maximum is the smaller one's differs only by rounding.
        if (*test.statistic <= 1e-12L * (1 + std::fabs(larger.nll))) test.statistic = 0;
        const Extended upper = ChiSquareSurvival(*test.statistic, test.df);
        // Self and Liang: with the null value at the end of the domain the
        // statistic is 0 half of the time, so the tail halves.
        test.p = test.boundaryNull ? (*test.statistic > 0 ? upper / 2 : Extended{1}) : upper;
      }
      chosen.nestedTests.push_back(test);
    }
  }
  Extended best = std::numeric_limits<Extended>::infinity();
  for (const ModelInference& m : chosen.models)
    if (m.error.empty() && m.name != kMetaDName) best = std::min(best, m.aic);
  Extended total = 0;
  for (const ModelInference& m : chosen.models) {
    if (!m.error.empty() || m.name == kMetaDName) continue;
    ModelComparison c{m.name, m.aic, m.bic, m.aicc, m.aic - best, std::exp(-(m.aic - best) / 2)};
    total += c.akaikeWeight;
    chosen.comparison.push_back(c);
  }
  for (ModelComparison& c : chosen.comparison) c.akaikeWeight /= total;
}

}  // namespace

Extended ChiSquareSurvival(Extended x, Extended df) { return gammaQ(df / 2, x / 2); }

std::vector<Extended> GaussianTheta(const ModelInference& m) {
  std::vector<Extended> theta;
  for (const ParameterEstimate& e : m.estimates) {
    if (e.name == "d_prime") theta.insert(theta.begin(), e.value);
    if (e.name == "R") theta.push_back(std::log(e.value));
    if (e.name.size() > 1 && e.name[0] == 'c' && std::isdigit(static_cast<unsigned char>(e.name[1]))) theta.push_back(e.value);
  }
  return theta;
}

ModelInference InferOneModel(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& evFit,
                             const std::vector<Extended>& uvFit) {
  const ThreadSettingScope profiles(tProfileIntervals, true);
  const int N = counts.N;
  if (N < kMinFittedCategories || N > kMaxFittedCategories)
    throw InvalidArgument("The inference needs 2 to 24 rating categories, not " + std::to_string(N));
  const Extended total = rowTotal(counts.noise, N) + rowTotal(counts.signal, N);
  const std::vector<std::string> dataFlags = DegenerateDataReasons(counts);
  const bool unequal = &model == &ModelOf(RatingModel::UnequalVariance);
  if (unequal || &model == &ModelOf(RatingModel::EqualVariance)) {
    const RatingModel gaussian = unequal ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
    return inferModelAlone(model, counts, {dataStart(gaussian, dataQuantiles(counts))}, "data", dataFlags, total);
  }
  return inferModelAlone(model, counts, model.starts(evFit, uvFit), "gaussian fits", dataFlags, total);
}

std::optional<Extended> ProfileLikelihoodBound(const SdtModel& model, const RatingCounts& counts,
                                               const std::vector<Extended>& hat, Extended nllHat, int fixed,
                                               Extended psiHat, Extended se, int side) {
  return profileBound(model, counts, hat, nllHat, fixed, false, psiHat, se, side);
}

Extended NormalQuantile(Extended p) { return NormalQuantilePolished(p); }

void RestoreDataNumbering(ModelInference& model, const std::vector<int>& mergedCategories, int originalN) {
  restoreDataNumbering(model, mergedCategories, originalN);
}

Inference ComputeInference(const TAnalysisState& state, const InferenceOptions& options) {
  const ThreadSettingScope profiles(tProfileIntervals, options.profile);
  const ThreadSettingScope doubleFits(tDoubleFits, options.doublePrecision);
  Inference result;
  result.options = options;
  const int N0 = state.CategoryCount;
  result.originalCategories = N0;
  if (N0 < kMinFittedCategories || N0 > kMaxFittedCategories)
    throw DataRefused(N0 < kMinFittedCategories ? DataRefused::Reason::TooFewCategories
                                                : DataRefused::Reason::TooManyCategories,
                      "The inference needs 2 to 24 rating categories, but the data have " + std::to_string(N0),
                      {N0});
  RatingCounts counts = CountsOf(state);
  RatingCounts unmerged = counts;  // meta-d' needs the table's own categories
  bool remedied = false;
  if (options.mergeEmpty) {
    RatingCounts merged;
    for (int i = 1; i <= N0; ++i) {
      if (counts.noise[static_cast<size_t>(i)] <= 0 && counts.signal[static_cast<size_t>(i)] <= 0) {
        result.mergedCategories.push_back(i);
        continue;
      }
      ++merged.N;
      merged.noise[static_cast<size_t>(merged.N)] = counts.noise[static_cast<size_t>(i)];
      merged.signal[static_cast<size_t>(merged.N)] = counts.signal[static_cast<size_t>(i)];
    }
    if (merged.N < kMinFittedCategories)
      throw DataRefused(DataRefused::Reason::TooFewCategories,
                        "After merging the empty categories fewer than 2 categories hold trials", {merged.N});
    remedied = !result.mergedCategories.empty();
    counts = merged;
  }
  if (options.add != 0) {
    if (!(options.add > 0) || !std::isfinite(options.add))
      throw InvalidArgument("The constant added to every cell must be positive");
    for (int i = 1; i <= counts.N; ++i) {
      counts.noise[static_cast<size_t>(i)] += options.add;
      counts.signal[static_cast<size_t>(i)] += options.add;
    }
    for (int i = 1; i <= unmerged.N; ++i) {
      unmerged.noise[static_cast<size_t>(i)] += options.add;
      unmerged.signal[static_cast<size_t>(i)] += options.add;
    }
    result.added = options.add;
    remedied = true;
  }
  const int N = counts.N;
  result.categories = N;
  result.noiseTrials = rowTotal(counts.noise, N);
  result.signalTrials = rowTotal(counts.signal, N);
  if (!(result.noiseTrials > 0) || !(result.signalTrials > 0))
    throw DataRefused(result.noiseTrials > 0 ? DataRefused::Reason::ZeroSignalTotal : DataRefused::Reason::ZeroNoiseTotal,
                      "A row of the data holds no trial, so no proportion can be computed");
  result.totalTrials = result.noiseTrials + result.signalTrials;
  result.empiricalArea = empiricalArea(counts);

  const std::vector<std::string> dataFlags = DegenerateDataReasons(counts);
  const bool fromState = options.exactFitsInState && !remedied;
  const std::string startName = fromState ? "exact engine" : "data";
  const DataQuantiles quantiles = fromState ? DataQuantiles{} : dataQuantiles(counts);
  for (RatingModel model : {RatingModel::UnequalVariance, RatingModel::EqualVariance}) {
    // The start keeps its storage on the thread from table to table.
    thread_local std::vector<std::vector<Extended>> starts(1);
    if (fromState)
      stateStartInto(model, state, starts[0]);
    else
      dataStartInto(model, quantiles, starts[0]);
    (model == RatingModel::UnequalVariance ? result.unequalVariance : result.equalVariance) =
        inferModelAlone(ModelOf(model), counts, starts, startName, dataFlags, result.totalTrials);
  }

  if (!options.models.empty()) inferChosenModels(counts, unmerged, dataFlags, result);

  const ModelInference& ne = result.unequalVariance;
  const ModelInference& eq = result.equalVariance;
  if (N == 2) {
    result.lrWithheld = "with two categories both models saturate the table (df 0), and R is not identified";
  } else if (!ne.error.empty() || !eq.error.empty()) {
    result.lrWithheld = "a model has no fit";
  } else if (!ne.flags.empty() || !eq.flags.empty()) {
    result.lrWithheld = std::string("the ") + (!ne.flags.empty() ? "unequal-variance" : "equal-variance") +
                        " fit lies on a boundary (see its flags), where the chi-square distribution does not apply";
  } else {
    result.lrStatistic = std::max<Extended>(0, 2 * (eq.nll - ne.nll));
    result.lrP = ChiSquareSurvival(*result.lrStatistic, 1);
  }
  restoreDataNumbering(result.unequalVariance, result.mergedCategories, N0);
  restoreDataNumbering(result.equalVariance, result.mergedCategories, N0);
  for (ModelInference& m : result.chosen.models)
    if (m.name != kMetaDName) restoreDataNumbering(m, result.mergedCategories, N0);
  if (!options.profile) {
    const char* const note = "Profile-likelihood intervals were not computed: none were asked for";
    for (ModelInference* m : {&result.unequalVariance, &result.equalVariance}) m->notes.push_back(note);
    for (ModelInference& m : result.chosen.models) m.notes.push_back(note);
  }
  return result;
}

}  // namespace marquelin
