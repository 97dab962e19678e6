// The limit model: the table with its merged and end categories taken out,
// the others' cumulative probabilities rescaled between the limits A (at
// -inf, 0 unless c1 is at its limit) and B (at +inf, 1 unless c(N-1) is):
//   G'(x) = (G(x) - A) / (B - A),
// so that the composed likelihood of the smaller table, plus for each row
//   n_1 ln A + n_N ln(1 - B) + (its other trials) ln(B - A),
// is the full table's likelihood with those criteria at their limits.
#include "model/limit_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace marquelin {

namespace {

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
// Steps a finite fit takes before the limits are tried: an interior maximum is
// reached within this from the usual starts, while a fit creeping toward a
// limit gains about 1e-10 a step for as long as it is let.
constexpr int kStepsBeforeLimit = 25;

struct Reduction {
  int N = 0;                   // categories of the full table
  bool low = false, high = false;  // c1 at -inf, c(N-1) at +inf
  std::vector<int> kept;       // the full table's number of each category fitted
  RatingCounts reduced;
};

Reduction reductionOf(const RatingCounts& counts, const std::vector<int>& merged, bool low, bool high) {
  Reduction r;
  r.N = counts.N;
  r.low = low;
  r.high = high;
  for (int i = 1; i <= counts.N; ++i) {
    if ((low && i == 1) || (high && i == counts.N)) continue;
    if (std::find(merged.begin(), merged.end(), i) != merged.end()) continue;
    r.kept.push_back(i);
  }
  r.reduced.N = static_cast<int32_t>(r.kept.size());
  for (size_t j = 0; j < r.kept.size(); ++j) {
    r.reduced.noise[j + 1] = counts.noise[static_cast<size_t>(r.kept[j])];
    r.reduced.signal[j + 1] = counts.signal[static_cast<size_t>(r.kept[j])];
  }
  return r;
}

// The base model's end limits in the working precision. In double a limit is
// the base model's own Extended one, rounded: a few operations on the
// model's parameters (1 - Ro, Rn), which cost nothing beside G.
void baseEndLimit(const SdtModel& base, int side, bool signalRow, const Extended* p, Cumulative& out) {
  base.endLimit(side, signalRow, p, out);
}
void baseEndLimit(const SdtModel& base, int side, bool signalRow, const double* p, CumulativeOf<double>& out) {
  Extended wide[kMaxModelParameters]{};
  for (int a = 0; a < base.modelParameters(); ++a) wide[a] = p[a];
  Cumulative limit;
  base.endLimit(side, signalRow, wide, limit);
  out.G = static_cast<double>(limit.G);
  out.Q = static_cast<double>(limit.Q);
  for (int a = 0; a <= kCriterionSlot; ++a) {
    out.d[a] = static_cast<double>(limit.d[a]);
    for (int b = 0; b <= kCriterionSlot; ++b) out.dd[a][b] = static_cast<double>(limit.dd[a][b]);
  }
}

class LimitModel final : public SdtModel {
public:
  LimitModel(const SdtModel& base, const RatingCounts& full, bool low, bool high)
      : base_(base), low_(low), high_(high) {
    const size_t N = static_cast<size_t>(full.N);
    bottom_[0] = low ? full.noise[1] : 0;
    bottom_[1] = low ? full.signal[1] : 0;
    top_[0] = high ? full.noise[N] : 0;
    top_[1] = high ? full.signal[N] : 0;
  }
  std::string shortName() const override { return base_.shortName(); }
  std::string words() const override { return base_.words(); }
  const std::vector<ModelParameter>& parameters() const override { return base_.parameters(); }
  Extended area(const Extended* params, Extended* gradient) const override { return base_.area(params, gradient); }
  void areaGradient(const Extended* params, Extended* gradient) const override { base_.areaGradient(params, gradient); }
  void placeCriteria(Extended* theta, int32_t N) const override { base_.placeCriteria(theta, N); }
  std::string runOff(const Extended* params) const override { return base_.runOff(params); }

  void cumulative(bool signalRow, const Extended* p, Extended x, bool derivatives, Cumulative& out) const override {
    cumulativeIn(signalRow, p, x, derivatives, out);
  }
  bool hasDoubleRoute() const override { return base_.hasDoubleRoute(); }
  void cumulativeInDouble(bool signalRow, const double* p, double x, bool derivatives,
                          CumulativeOf<double>& out) const override {
    cumulativeIn(signalRow, p, x, derivatives, out);
  }

  void negLogLikInto(const RatingCounts& counts, const Extended* theta, bool derivatives,
                     FixedDerivatives& out) const override {
    negLogLikIn(counts, theta, derivatives, out);
  }
  void negLogLikInDoubleInto(const RatingCounts& counts, const double* theta, bool derivatives,
                             FixedDerivativesOf<double>& out) const override {
    negLogLikIn(counts, theta, derivatives, out);
  }

  // Whether every row's trials in a dropped end category, and those between,
  // have mass at the model's parameters p: where not, the likelihood is 0
  // there whatever the criteria (Ro = 0 with recollected trials in category N).
  bool endsHaveMass(const RatingCounts& reduced, const Extended* p) const {
    for (int r = 0; r < 2; ++r) {
      const bool signalRow = r == 1;
      Cumulative A, B;
      limits(signalRow, p, A, B);
      if ((bottom_[r] > 0 && !(A.G > 0)) || (top_[r] > 0 && !(B.Q > 0)) ||
          (trialsIn(reduced, signalRow) > 0 && !(span(A, B) > 0)))
        return false;
    }
    return true;
  }

private:
  // G' in the working precision Real (Extended, or double for the double route).
  template <typename Real>
  void cumulativeIn(bool signalRow, const Real* p, Real x, bool derivatives, CumulativeOf<Real>& out) const {
    CumulativeIn(base_, signalRow, p, x, derivatives, out);
    if (!low_ && !high_) return;
    const LimitsAt<Real>& ends = limitsAt(signalRow, p);
    const CumulativeOf<Real>& A = ends.A;
    const CumulativeOf<Real>& B = ends.B;
    const Real den = span(A, B);
    if (!(den > 0)) {
      // The limits leave this row no mass between them: its likelihood is 0
      // wherever it has trials there (negLogLikInto says so), and G does not matter.
      out = CumulativeOf<Real>{};
      return;
    }
    const Real num = low_ ? out.G - A.G : out.G;
    const Real upper = high_ ? out.Q - B.Q : out.Q;  // B - G
    const Real G = num / den;
    out.Q = upper / den;
    if (!derivatives) {
      out.G = G;
      return;
    }
    // The slots that carry derivatives: the model's parameters and the
    // criterion's (the others stay 0 and are never read).
    int slots[kMaxModelParameters + 1];
    int used = 0;
    for (int a = 0; a < modelParameters(); ++a) slots[used++] = a;
    slots[used++] = kCriterionSlot;
    // Derivatives of the numerator G - A and of the denominator B - A.
    Real dn[kMaxModelParameters + 1]{}, dden[kMaxModelParameters + 1]{};
    for (int s = 0; s < used; ++s) {
      const int a = slots[s];
      dn[a] = out.d[a] - A.d[a];
      dden[a] = B.d[a] - A.d[a];
    }
    Real d[kMaxModelParameters + 1]{};
    for (int s = 0; s < used; ++s) {
      const int a = slots[s];
      d[a] = dn[a] / den - num * dden[a] / (den * den);
    }
    for (int s = 0; s < used; ++s)
      for (int t = 0; t < used; ++t) {
        const int a = slots[s], b = slots[t];
        const Real ddn = out.dd[a][b] - A.dd[a][b], ddd = B.dd[a][b] - A.dd[a][b];
        out.dd[a][b] = ddn / den - (dn[a] * dden[b] + dn[b] * dden[a]) / (den * den) - num * ddd / (den * den) +
                       2 * num * dden[a] * dden[b] / (den * den * den);
      }
    for (int s = 0; s < used; ++s) out.d[slots[s]] = d[slots[s]];
    out.G = G;
  }

  template <typename Real>
  void negLogLikIn(const RatingCounts& counts, const Real* theta, bool derivatives,
                   FixedDerivativesOf<Real>& out) const {
    ComposedNegLogLikInto(*this, counts, theta, derivatives, out);
    if (!out.defined) return;
    const int E = modelParameters();
    for (int r = 0; r < 2; ++r) {
      const bool signalRow = r == 1;
      CumulativeOf<Real> A, B;
      limits(signalRow, theta, A, B);
      const Real inside = static_cast<Real>(trialsIn(counts, signalRow));  // a sum of counts: exact either way
      // -n ln f for f = A, 1 - B and B - A, with f's derivatives in the parameters.
      auto term = [&](Real n, Real f, const Real* df, const Real (*ddf)[kMaxModelParameters + 1]) {
        if (n <= 0) return true;
        if (!(f > 0)) return false;
        out.nll -= n * std::log(f);
        if (!derivatives) return true;
        for (int a = 0; a < E; ++a) {
          out.gradient[static_cast<size_t>(a)] -= n * df[a] / f;
          for (int b = 0; b < E; ++b)
            out.hessian[static_cast<size_t>(a)][static_cast<size_t>(b)] += -n * ddf[a][b] / f + n * df[a] * df[b] / (f * f);
        }
        return true;
      };
      CumulativeOf<Real> upperMass = B;  // 1 - B with its derivatives
      for (int a = 0; a <= kCriterionSlot; ++a) {
        upperMass.d[a] = -B.d[a];
        for (int b = 0; b <= kCriterionSlot; ++b) upperMass.dd[a][b] = -B.dd[a][b];
      }
      CumulativeOf<Real> between = B;  // B - A
      for (int a = 0; a <= kCriterionSlot; ++a) {
        between.d[a] = B.d[a] - A.d[a];
        for (int b = 0; b <= kCriterionSlot; ++b) between.dd[a][b] = B.dd[a][b] - A.dd[a][b];
      }
      if (!term(static_cast<Real>(bottom_[r]), A.G, A.d, A.dd) || !term(static_cast<Real>(top_[r]), B.Q, upperMass.d, upperMass.dd) ||
          !term(inside, span(A, B), between.d, between.dd)) {
        out.defined = false;
        return;
      }
    }
  }

  // The trials of a row of the fitted (reduced) table.
  static Extended trialsIn(const RatingCounts& counts, bool signalRow) {
    Extended trials = 0;
    for (int i = 1; i <= counts.N; ++i) trials += (signalRow ? counts.signal : counts.noise)[static_cast<size_t>(i)];
    return trials;
  }

  // The limits at the two ends of the row (0 and 1 where c1 or c(N-1) is not at its limit).
  template <typename Real>
  void limits(bool signalRow, const Real* p, CumulativeOf<Real>& A, CumulativeOf<Real>& B) const {
    A = CumulativeOf<Real>{};
    A.G = 0;
    A.Q = 1;
    B = CumulativeOf<Real>{};
    B.G = 1;
    B.Q = 0;
    if (low_) baseEndLimit(base_, -1, signalRow, p, A);
    if (high_) baseEndLimit(base_, +1, signalRow, p, B);
  }
  // B - A, each end taken from the side that keeps its precision.
  template <typename Real>
  Real span(const CumulativeOf<Real>& A, const CumulativeOf<Real>& B) const {
    if (!low_) return B.G;
    if (!high_) return A.Q;
    return B.G - A.G;
  }

  // The limits of a row at the model's parameters, as last taken: every
  // criterion of a likelihood evaluation shares them. The model is made for
  // one fit on one thread, so the store needs no lock.
  template <typename Real>
  struct LimitsAt {
    bool taken = false;
    Real p[kMaxModelParameters]{};
    CumulativeOf<Real> A, B;
  };
  template <typename Real>
  const LimitsAt<Real>& limitsAt(bool signalRow, const Real* p) const {
    LimitsAt<Real>& last = lastLimits<Real>()[signalRow ? 1 : 0];
    const int E = modelParameters();
    // The same values, zeros of the same sign (a not-a-number never matches).
    bool same = last.taken;
    for (int a = 0; a < E && same; ++a) same = last.p[a] == p[a] && std::signbit(last.p[a]) == std::signbit(p[a]);
    if (!same) {
      limits(signalRow, p, last.A, last.B);
      std::copy(p, p + E, last.p);
      last.taken = true;
    }
    return last;
  }
  template <typename Real>
  std::array<LimitsAt<Real>, 2>& lastLimits() const {
    if constexpr (std::is_same_v<Real, double>)
      return lastInDouble_;
    else
      return lastInExtended_;
  }

  const SdtModel& base_;
  bool low_, high_;
  Extended bottom_[2]{}, top_[2]{};  // category 1's and N's counts (noise, signal) where dropped
  mutable std::array<LimitsAt<Extended>, 2> lastInExtended_;
  mutable std::array<LimitsAt<double>, 2> lastInDouble_;
};

// The smaller table's start from a full start: each fitted criterion takes
// the full criterion just below its upper category; a criterion at a limit
// in the start is moved one unit beyond its finite neighbour.
std::vector<Extended> reducedStart(const Reduction& r, int E, const std::vector<Extended>& start) {
  std::vector<Extended> out(start.begin(), start.begin() + E);
  for (size_t j = 1; j < r.kept.size(); ++j) out.push_back(start[static_cast<size_t>(E + r.kept[j] - 2)]);
  const size_t k = out.size();
  for (size_t m = static_cast<size_t>(E); m < k; ++m) {
    if (std::isfinite(out[m])) continue;
    if (out[m] < 0) {
      size_t f = m;
      while (f < k && !std::isfinite(out[f])) ++f;
      out[m] = f < k ? out[f] - 1 : -1;
    } else {
      out[m] = m > static_cast<size_t>(E) ? out[m - 1] + 1 : 1;
    }
  }
  for (size_t m = static_cast<size_t>(E) + 1; m < k; ++m) out[m] = std::max(out[m], out[m - 1]);
  return out;
}

// The full parameters from the smaller table's: criteria below the first
// fitted category at -inf, above the last at +inf, merged ones equal.
std::vector<Extended> fullTheta(const Reduction& r, int E, const std::vector<Extended>& reduced) {
  std::vector<Extended> theta(reduced.begin(), reduced.begin() + E);
  for (int j = 1; j <= r.N - 1; ++j) {
    const int below = static_cast<int>(std::upper_bound(r.kept.begin(), r.kept.end(), j) - r.kept.begin());
    if (below == 0) {
      theta.push_back(-kInf);
    } else if (below == static_cast<int>(r.kept.size())) {
      theta.push_back(kInf);
    } else {
      theta.push_back(reduced[static_cast<size_t>(E + below - 1)]);
    }
  }
  return theta;
}

NewtonSummary fitReduced(const SdtModel& model, const RatingCounts& counts, const Reduction& r,
                         const std::vector<Extended>& start, const NewtonOptions& options) {
  const int E = model.modelParameters();
  std::vector<Extended> from = reducedStart(r, E, start);
  const LimitModel limit(model, counts, r.low, r.high);
  const SdtModel& fitted = r.low || r.high ? static_cast<const SdtModel&>(limit) : model;
  // Where the limits leave a row's end trials no mass at the start, the fit
  // would end at its first evaluation: it is not made, and the start moves
  // inside at once, as below.
  const bool massless = (r.low || r.high) && !limit.endsHaveMass(r.reduced, from.data());
  NewtonSummary s;
  if (massless) {
    s.nll = HUGE_VALL;
  } else {
    s = NewtonFit(fitted, r.reduced, from, options);
  }
  if (!std::isfinite(s.nll) && (r.low || r.high)) {
    // No likelihood at the start (Ro = 0 with recollected trials in category
    // N): the parameters on a closed bound move a little inside.
    for (int m = 0; m < E; ++m) {
      const Domain domain = model.parameters()[static_cast<size_t>(m)].domain;
      if (!HasClosedBound(domain) || m == options.fixedParameter) continue;
      const Extended lo = DomainLower(domain), hi = DomainUpper(domain);
      const Extended width = std::isfinite(hi) ? hi - lo : 1;
      from[static_cast<size_t>(m)] = std::clamp(from[static_cast<size_t>(m)], lo + 0.05L * width,
                                                std::isfinite(hi) ? hi - 0.05L * width : kInf);
    }
    const int evaluations = s.evaluations;
    s = NewtonFit(fitted, r.reduced, from, options);
    s.evaluations += evaluations;
  }
  NewtonSummary full = s;
  full.theta = fullTheta(r, E, s.theta);
  if (!s.creptFrom.empty()) full.creptFrom = fullTheta(r, E, s.creptFrom);
  full.boundaryReason = FitBoundaryReason(model, full.theta);
  if (!s.converged && full.boundaryReason.empty()) full.boundaryReason = s.boundaryReason;
  full.atBoundary = !full.boundaryReason.empty();
  return full;
}

// Whether the likelihood at the end's limit can be positive: every row with
// trials in the end category must have a limit that leaves it some mass, for
// some value of the parameters (probed inside the closed bounds).
bool limitPossible(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& start, int side) {
  if (!model.sendsToEnd(side)) return false;
  const int E = model.modelParameters();
  std::vector<Extended> probe(start.begin(), start.begin() + E);
  for (int m = 0; m < E; ++m)
    if (model.parameters()[static_cast<size_t>(m)].domain == Domain::UnitInterval) probe[static_cast<size_t>(m)] = 0.5L;
  const size_t end = side > 0 ? static_cast<size_t>(counts.N) : 1;
  for (int r = 0; r < 2; ++r) {
    const Extended n = (r == 1 ? counts.signal : counts.noise)[end];
    if (n <= 0) continue;
    Cumulative L;
    model.endLimit(side, r == 1, probe.data(), L);
    if (!((side > 0 ? L.Q : L.G) > 0)) return false;
  }
  return true;
}

}  // namespace

LimitFit FitWithLimits(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& start,
                       const NewtonOptions& options) {
  const int N = counts.N;
  std::vector<int> merged;
  for (int j = 2; j <= N - 1; ++j)
    if (counts.noise[static_cast<size_t>(j)] <= 0 && counts.signal[static_cast<size_t>(j)] <= 0) merged.push_back(j);
  const int kept = N - static_cast<int>(merged.size());
  std::vector<std::pair<bool, bool>> ends;  // (low, high) limits to try
  const bool low = kept > 2 && limitPossible(model, counts, start, -1);
  const bool high = kept > 2 && limitPossible(model, counts, start, +1);
  // Both ends first: a fit with one end at its limit may creep toward the other's.
  if (low && high && kept > 3) ends.push_back({true, true});
  if (low) ends.push_back({true, false});
  if (high) ends.push_back({false, true});
  const bool startAtLimit =
      std::any_of(start.begin() + model.modelParameters(), start.end(), [](Extended v) { return !std::isfinite(v); });
  if (merged.empty() && ends.empty() && !startAtLimit) return {NewtonFit(model, counts, start, options), false};

  // The fit with every end criterion finite (middle categories merged).
  const Reduction inner = reductionOf(counts, merged, false, false);
  LimitFit best;
  best.atLimit = !merged.empty();
  if (ends.empty()) {
    best.summary = fitReduced(model, counts, inner, start, options);
    return best;
  }
  // From a finite start the finite fit goes first, for a few steps; where the
  // start already lies at a limit (a profile continuing from a maximum
  // there), that limit goes first. The limits are smaller fits that converge
  // in a few steps; each is abandoned once it cannot beat the best limit so
  // far (a fit started far from its maximum may look worse than a finite
  // maximum for a while, so that one is no yardstick for them).
  // A finite fit that has not converged then goes on only while it can still
  // beat the best limit, instead of creeping toward it.
  int evaluations = 0, iterations = 0;
  NewtonSummary finite;
  finite.nll = HUGE_VALL;
  bool finiteRanOut = true;
  if (!startAtLimit) {
    NewtonOptions first = options;
    first.maxIterations = std::min(options.maxIterations, kStepsBeforeLimit);
    first.callerGoesOn = true;
    finite = fitReduced(model, counts, inner, start, first);
    evaluations += finite.evaluations;
    iterations = finite.iterations;
    finiteRanOut = !finite.converged && finite.iterations >= first.maxIterations;
  } else {
    // The start's own limit first.
    const bool startLow = std::isinf(start[static_cast<size_t>(model.modelParameters())]);
    const bool startHigh = std::isinf(start.back());
    std::stable_partition(ends.begin(), ends.end(),
                          [&](const std::pair<bool, bool>& e) { return e.first == startLow && e.second == startHigh; });
  }
  auto below = [](const NewtonSummary& s) { return s.nll - 1e-12L * (1 + std::fabs(s.nll)); };
  NewtonSummary limit;
  limit.nll = HUGE_VALL;
  for (const auto& [l, h] : ends) {
    NewtonOptions o = options;
    if (std::isfinite(limit.nll)) o.abandonAbove = below(limit);
    NewtonSummary s = fitReduced(model, counts, reductionOf(counts, merged, l, h), start, o);
    evaluations += s.evaluations;
    if (std::isfinite(s.nll) && s.nll < limit.nll) limit = std::move(s);
  }
  if (finiteRanOut) {
    // The finite fit's remaining steps, from where it stopped, for as long as
    // they can still beat the best limit.
    NewtonOptions rest = options;
    rest.maxIterations = options.maxIterations - iterations;
    if (std::isfinite(limit.nll)) rest.abandonAbove = below(limit);
    NewtonSummary more = fitReduced(model, counts, inner, std::isfinite(finite.nll) ? finite.theta : start, rest);
    evaluations += more.evaluations;
    more.iterations += iterations;
    // A first fit that stood on the double route carries double's rounding
    // in its nll: the continuation, which starts from its end and only
    // climbs, replaces it unless it ends clearly lower.
    const Extended slack = finite.inDouble ? 1e-12L * (1 + std::fabs(finite.nll)) : 0;
    if (!std::isfinite(finite.nll) || (std::isfinite(more.nll) && more.nll <= finite.nll + slack)) finite = std::move(more);
  }
  if (std::isfinite(limit.nll) && !(finite.nll <= limit.nll)) {
    best.summary = std::move(limit);
    best.atLimit = true;
  } else {
    best.summary = std::move(finite);
  }
  best.summary.evaluations = evaluations;
  return best;
}

LikelihoodDerivatives LimitDerivatives(const SdtModel& model, const RatingCounts& counts,
                                       const std::vector<Extended>& theta) {
  const int E = model.modelParameters();
  const size_t k = theta.size();
  const bool low = std::isinf(theta[static_cast<size_t>(E)]) && theta[static_cast<size_t>(E)] < 0;
  const bool high = std::isinf(theta[k - 1]) && theta[k - 1] > 0;
  // Categories between two criteria at the same infinite limit have no width.
  std::vector<int> empty;
  for (int i = 2; i <= counts.N - 1; ++i) {
    const Extended below = theta[static_cast<size_t>(E + i - 2)], above = theta[static_cast<size_t>(E + i - 1)];
    if ((std::isinf(below) && below > 0) || (std::isinf(above) && above < 0)) empty.push_back(i);
  }
  const Reduction r = reductionOf(counts, empty, low, high);
  const LimitModel limit(model, counts, low, high);
  std::vector<Extended> reduced(theta.begin(), theta.begin() + E);
  for (size_t m = static_cast<size_t>(E); m < k; ++m)
    if (std::isfinite(theta[m])) reduced.push_back(theta[m]);
  FixedDerivatives fixed;
  limit.negLogLikInto(r.reduced, reduced.data(), true, fixed);
  LikelihoodDerivatives out;
  out.defined = fixed.defined;
  out.nll = fixed.nll;
  // Position in the full theta of each reduced parameter.
  std::vector<size_t> at;
  for (size_t m = 0; m < k; ++m)
    if (m < static_cast<size_t>(E) || std::isfinite(theta[m])) at.push_back(m);
  out.gradient.assign(k, 0);
  out.hessian.assign(k, std::vector<Extended>(k, 0));
  for (size_t a = 0; a < at.size(); ++a) {
    out.gradient[at[a]] = fixed.gradient[a];
    for (size_t b = 0; b < at.size(); ++b) out.hessian[at[a]][at[b]] = fixed.hessian[a][b];
  }
  return out;
}

}  // namespace marquelin
