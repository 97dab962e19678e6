// meta-d' by maximum likelihood of the confidence ratings given the type-1
// response (Maniscalco and Lau 2012, 2014). Each rating's probability is an
// interval probability of the normal strength divided by that of its
// response side, so each term of the nll is a sum of log interval
// probabilities; every endpoint is linear in the parameters, which gives the
// derivatives in closed form:
//   d ln P = dP/P, d2 ln P = d2P/P - dP dP'/P^2,
//   dP = phi(z_hi) dz_hi - phi(z_lo) dz_lo, d2P = -z_hi phi(z_hi) dz_hi dz_hi' + z_lo phi(z_lo) dz_lo dz_lo'.
// The engine steps m and the type-2 criteria relative to the type-1 one, so
// holding m (for its profile) never moves a criterion past the type-1 one.
#include "model/meta_d.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

#include "model/cholesky.h"
#include "model/inference.h"
#include "model/newton_fit.h"
#include "model/normal.h"

namespace marquelin {

namespace {

// Below this an interval probability counts as 0: its reciprocal, squared, could overflow.
constexpr Extended kSmallestProbability = 1e-1000L;
constexpr Extended kStartGap = 0.02L;     // least distance between start criteria
constexpr Extended kMergedGap = 1e-7L;    // criteria closer than this have merged
constexpr Extended kFarAway = 30;         // a criterion this far from the type-1 one has run off
constexpr Extended kSingular = 1e-13L;    // Cholesky pivot ratio below which the information is singular

// One end of an interval on the strength axis: z = t - mu, with t = ratio m +
// u_slot (slot 0: the type-1 criterion itself, no u) and mu = -m/2 or m/2.
struct End {
  bool infinite = false;
  Extended z = 0;
  int slot = 0;       // 1..N-2: the u it moves with; 0: none
  Extended dzdm = 0;  // ratio - d mu / d m
};

// Accumulates -weight * ln P(lo < X < hi) into out.
bool addInterval(Extended weight, const End& lo, const End& hi, bool derivatives, int k, FixedDerivatives& out) {
  if (weight == 0) return true;
  Extended P;
  if (lo.infinite) {
    P = NormalUpperTail(-hi.z);
  } else if (hi.infinite) {
    P = NormalUpperTail(lo.z);
  } else {
    if (!(hi.z > lo.z)) return false;
    // Both tails keep their relative precision: subtract the smaller side's values.
    P = lo.z > 0 ? NormalUpperTail(lo.z) - NormalUpperTail(hi.z) : NormalUpperTail(-hi.z) - NormalUpperTail(-lo.z);
  }
  if (!(P > kSmallestProbability)) return false;
  out.nll -= weight * std::log(P);
  if (!derivatives) return true;
  std::array<Extended, kMaxParameters> dP{};
  std::array<Extended, kMaxParameters> gradHi{}, gradLo{};
  Extended phiHi = 0, phiLo = 0;
  if (!hi.infinite) {
    phiHi = NormalDensity(hi.z);
    gradHi[0] = hi.dzdm;
    if (hi.slot > 0) gradHi[static_cast<size_t>(hi.slot)] = 1;
  }
  if (!lo.infinite) {
    phiLo = NormalDensity(lo.z);
    gradLo[0] = lo.dzdm;
    if (lo.slot > 0) gradLo[static_cast<size_t>(lo.slot)] = 1;
  }
  for (int a = 0; a < k; ++a) dP[static_cast<size_t>(a)] = phiHi * gradHi[static_cast<size_t>(a)] - phiLo * gradLo[static_cast<size_t>(a)];
  const Extended curvHi = -hi.z * phiHi, curvLo = lo.z * phiLo;
  for (int a = 0; a < k; ++a) {
    const size_t i = static_cast<size_t>(a);
    out.gradient[i] -= weight * dP[i] / P;
    for (int b = 0; b < k; ++b) {
      const size_t j = static_cast<size_t>(b);
      const Extended d2P = curvHi * gradHi[i] * gradHi[j] + curvLo * gradLo[i] * gradLo[j];
      out.hessian[i][j] -= weight * (d2P / P - dP[i] * dP[j] / (P * P));
    }
  }
  return true;
}

// The slot of the type-2 criterion between categories j and j+1 (j != K).
int slotOf(int j, int K) { return j < K ? j : j - 1; }

// The engine's view of the type-2 fit: one parameter, meta-d', and N - 2
// ordered "criteria", the type-2 criteria relative to the type-1 one. Its
// likelihood is the type-2 one above; the rating-model faces of SdtModel
// (cumulative probabilities, area) have no meaning here and are never asked for.
class TypeTwoObjective final : public SdtModel {
public:
  TypeTwoObjective(const RatingCounts& table, Extended ratio) : table_(table), ratio_(ratio) {}
  std::string shortName() const override { return "meta-d"; }
  std::string words() const override { return "meta-d'"; }
  const std::vector<ModelParameter>& parameters() const override { return parameters_; }
  void cumulative(bool, const Extended*, Extended, bool, Cumulative& out) const override {
    assert(false && "the type-2 objective has no cumulative probabilities");
    out = Cumulative{};
  }
  void negLogLikInto(const RatingCounts&, const Extended* theta, bool derivatives,
                     FixedDerivatives& out) const override {
    MetaDNegLogLikInto(table_, ratio_, theta, derivatives, out);
  }
  Extended area(const Extended*, Extended*) const override { return 0; }
  std::string runOff(const Extended*) const override { return ""; }
  // The counts the engine is handed: only their N (one more than the
  // criteria it keeps ordered) is read.
  RatingCounts engineCounts() const {
    RatingCounts c;
    c.N = table_.N - 1;
    return c;
  }

private:
  const RatingCounts& table_;
  Extended ratio_;
  std::vector<ModelParameter> parameters_{{"meta_d", Domain::Free}};
};

std::string fixed(Extended value, int digits = 3) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Lf", digits, value);
  return buffer;
}

Extended rowSum(const std::array<Extended, kMaxFittedCategories + 1>& row, int from, int to) {
  Extended s = 0;
  for (int i = from; i <= to; ++i) s += std::max<Extended>(row[static_cast<size_t>(i)], 0);
  return s;
}

}  // namespace

std::string MetaDRemedy(int32_t N) {
  return "--add K adds K to every cell before fitting (the field's tools add 1/N, here --add " +
         (N > 0 ? fixed(1.0L / N, 4) : std::string("0.5")) + ")";
}

TypeOneSplit SplitTypeOne(const RatingCounts& counts) {
  const int K = counts.N / 2;
  TypeOneSplit s;
  const Extended noise = rowSum(counts.noise, 1, counts.N), signal = rowSum(counts.signal, 1, counts.N);
  const Extended hits = rowSum(counts.signal, K + 1, counts.N), falseAlarms = rowSum(counts.noise, K + 1, counts.N);
  s.hitRate = hits / signal;
  s.falseAlarmRate = falseAlarms / noise;
  // z of a rate above one half through its complement (total - part is
  // exact there): z is then odd to the last bit, and a table symmetric about
  // its middle has c1 exactly 0.
  auto z = [](Extended part, Extended total) {
    return part / total > 0.5L ? -NormalQuantile((total - part) / total) : NormalQuantile(part / total);
  };
  const Extended zH = z(hits, signal), zF = z(falseAlarms, noise);
  s.d = zH - zF;
  s.c = -(zH + zF) / 2;
  if (s.c == 0) s.c = 0;  // no "-0" in any output
  const Extended phiH = NormalDensity(zH), phiF = NormalDensity(zF);
  s.dStandardError = std::sqrt(s.hitRate * (1 - s.hitRate) / (signal * phiH * phiH) +
                               s.falseAlarmRate * (1 - s.falseAlarmRate) / (noise * phiF * phiF));
  return s;
}

void MetaDNegLogLikInto(const RatingCounts& counts, Extended ratio, const Extended* theta, bool derivatives,
                        FixedDerivatives& out) {
  const int N = counts.N, K = N / 2, k = N - 1;
  out.defined = false;
  out.nll = 0;
  if (derivatives)
    for (int a = 0; a < k; ++a) {
      out.gradient[static_cast<size_t>(a)] = 0;
      for (int b = 0; b < k; ++b) out.hessian[static_cast<size_t>(a)][static_cast<size_t>(b)] = 0;
    }
  // The criteria must keep their sides of the type-1 criterion and their order.
  for (int s = 2; s <= N - 2; ++s)
    if (!(theta[s] > theta[s - 1])) return;
  if (!(theta[slotOf(K - 1, K)] < 0) || !(theta[slotOf(K + 1, K)] > 0)) return;
  const Extended m = theta[0];
  for (const bool signalRow : {false, true}) {
    const Extended mu = signalRow ? m / 2 : -m / 2;
    const Extended dzdm = ratio - (signalRow ? 0.5L : -0.5L);
    const auto& row = signalRow ? counts.signal : counts.noise;
    // The end between categories j and j+1, j = 0..N.
    auto end = [&](int j) {
      End e;
      if (j == 0 || j == N) {
        e.infinite = true;
        return e;
      }
      e.slot = j == K ? 0 : slotOf(j, K);
      e.z = ratio * m + (e.slot ? theta[e.slot] : 0) - mu;
      e.dzdm = dzdm;
      return e;
    };
    for (int i = 1; i <= N; ++i) {
      const Extended n = std::max<Extended>(row[static_cast<size_t>(i)], 0);
      if (!addInterval(n, end(i - 1), end(i), derivatives, k, out)) return;
    }
    // Conditional on the response: divide by each side's probability.
    if (!addInterval(-rowSum(row, 1, K), end(0), end(K), derivatives, k, out)) return;
    if (!addInterval(-rowSum(row, K + 1, N), end(K), end(N), derivatives, k, out)) return;
  }
  out.defined = true;
}

MetaDFit FitMetaD(const RatingCounts& counts) {
  MetaDFit fit;
  const int N = counts.N, K = N / 2;
  fit.levels = K;
  fit.parameters = N - 1;
  if (N % 2 != 0) {
    fit.error = "meta-d' needs an even number of categories (K confidence levels for each type-1 response), "
                "but the table has " + std::to_string(N);
    return fit;
  }
  if (N < 4) {
    fit.error = "meta-d' needs at least two confidence levels for each type-1 response (4 or more categories), "
                "but the table has " + std::to_string(N);
    return fit;
  }
  const Extended noise = rowSum(counts.noise, 1, N), signal = rowSum(counts.signal, 1, N);
  if (!(noise > 0) || !(signal > 0)) {
    fit.error = std::string("degenerate table: the ") + (noise > 0 ? "signal" : "noise") + " row holds no trial";
    return fit;
  }
  // Type 1: both rates strictly inside (0, 1), or d'1 is infinite.
  const Extended hits = rowSum(counts.signal, K + 1, N), falseAlarms = rowSum(counts.noise, K + 1, N);
  const std::string range = "categories " + std::to_string(K + 1) + ".." + std::to_string(N);
  std::vector<std::string> degenerate;
  if (!(hits > 0)) degenerate.push_back("the type-1 hit rate is 0 (no signal trial in " + range + ")");
  if (!(hits < signal)) degenerate.push_back("the type-1 hit rate is 1 (every signal trial in " + range + ")");
  if (!(falseAlarms > 0)) degenerate.push_back("the type-1 false-alarm rate is 0 (no noise trial in " + range + ")");
  if (!(falseAlarms < noise)) degenerate.push_back("the type-1 false-alarm rate is 1 (every noise trial in " + range + ")");
  if (!degenerate.empty()) {
    std::string what;
    for (const std::string& d : degenerate) what += (what.empty() ? "" : "; ") + d;
    fit.error = "degenerate table for meta-d': " + what + ", so d'1 is infinite; " + MetaDRemedy(N);
    return fit;
  }
  fit.typeOne = SplitTypeOne(counts);
  const TypeOneSplit& t1 = fit.typeOne;
  if (t1.d == 0) {
    fit.error = "d'1 is 0 (the type-1 hit and false-alarm rates are equal), so the type-1 criterion, at "
                "meta-d' c1/d'1, has no place on the meta-d' axis";
    return fit;
  }
  const Extended ratio = t1.c / t1.d;

  // Start: meta-d' = d'1 (the type-1 criterion then lies at c1) and each
  // type-2 criterion where the equal-variance model puts it from the table's
  // cumulative rates (a half trial added to keep them inside (0, 1)), kept
  // on its side of the type-1 criterion and in order.
  std::vector<Extended> start(static_cast<size_t>(N - 1));
  start[0] = t1.d;
  auto rough = [&](int j) {
    const Extended h = (rowSum(counts.signal, j + 1, N) + 0.5L) / (signal + 1);
    const Extended f = (rowSum(counts.noise, j + 1, N) + 0.5L) / (noise + 1);
    return -(NormalQuantile(h) + NormalQuantile(f)) / 2 - t1.c;
  };
  Extended next = 0;
  for (int j = K - 1; j >= 1; --j) next = start[static_cast<size_t>(slotOf(j, K))] = std::min(rough(j), next - kStartGap);
  next = 0;
  for (int j = K + 1; j <= N - 1; ++j) next = start[static_cast<size_t>(slotOf(j, K))] = std::max(rough(j), next + kStartGap);

  const TypeTwoObjective objective(counts, ratio);
  const RatingCounts engineCounts = objective.engineCounts();
  const NewtonSummary s = NewtonFit(objective, engineCounts, start);
  if (!std::isfinite(s.nll)) {
    fit.error = "the type-2 likelihood is 0 at the start; " + MetaDRemedy(N);
    return fit;
  }
  const std::vector<Extended>& theta = s.theta;
  fit.metaD = theta[0];
  fit.nll = s.nll;
  fit.converged = s.converged;
  fit.iterations = s.iterations;
  fit.evaluations = s.evaluations;
  fit.gradientNorm = s.gradientNorm;
  fit.typeOneCriterion = ratio * fit.metaD;
  for (int j = 1; j <= N - 1; ++j) {
    if (j == K) continue;
    fit.criterionIndex.push_back(j);
    fit.criteria.push_back(fit.typeOneCriterion + theta[static_cast<size_t>(slotOf(j, K))]);
  }
  fit.mDiff = fit.metaD - t1.d;

  // Where the fit runs off: a category empty in both rows puts the maximum on
  // a boundary (its two criteria merge, or an end criterion leaves for
  // infinity) however the engine stopped; otherwise criteria that merged or
  // left the scale at the end point, or an engine that found no maximum.
  auto between = [](int j) { return "the criterion between categories " + std::to_string(j) + " and " + std::to_string(j + 1); };
  std::vector<Extended> all;  // t_1..t_(N-1), the type-1 one included
  for (int j = 1; j <= N - 1; ++j)
    all.push_back(j == K ? fit.typeOneCriterion : fit.typeOneCriterion + theta[static_cast<size_t>(slotOf(j, K))]);
  std::vector<std::string> ranOff;
  for (int i = 1; i <= N; ++i) {
    if (counts.noise[static_cast<size_t>(i)] > 0 || counts.signal[static_cast<size_t>(i)] > 0) continue;
    const std::string empty = "category " + std::to_string(i) + " is empty in both rows, so ";
    if (i == 1) ranOff.push_back(empty + between(1) + " runs off the scale toward -infinity");
    else if (i == N) ranOff.push_back(empty + between(N - 1) + " runs off the scale toward +infinity");
    else ranOff.push_back(empty + between(i - 1) + " and " + between(i) + " merge");
  }
  if (ranOff.empty()) {
    for (int j = 2; j <= N - 1; ++j)
      if (all[static_cast<size_t>(j - 1)] - all[static_cast<size_t>(j - 2)] < kMergedGap)
        ranOff.push_back(between(j - 1) + " and " + between(j) + " merge");
    for (int j = 1; j <= N - 1; ++j)
      if (j != K && std::fabs(theta[static_cast<size_t>(slotOf(j, K))]) > kFarAway)
        ranOff.push_back(between(j) + " runs off the scale");
    if (std::fabs(fit.metaD) > kFarAway) ranOff.push_back("meta-d' runs off to infinity");
    if (!s.converged && ranOff.empty()) ranOff.push_back("no maximum was reached");
  }
  for (const std::string& r : ranOff)
    fit.flags.push_back("the type-2 fit runs off to a boundary: " + r + "; its intervals are withheld; " + MetaDRemedy(N));

  // Observed and fitted type-2 rates and the goodness of fit.
  std::vector<Extended> pNoise(static_cast<size_t>(N + 1)), pSignal(static_cast<size_t>(N + 1));
  for (const bool signalRow : {false, true}) {
    const Extended mu = signalRow ? fit.metaD / 2 : -fit.metaD / 2;
    auto Phi = [&](int j) {  // P(X < t_j) for this row, t_0 = -inf, t_N = +inf
      if (j == 0) return Extended{0};
      if (j == N) return Extended{1};
      return NormalUpperTail(mu - all[static_cast<size_t>(j - 1)]);
    };
    auto& p = signalRow ? pSignal : pNoise;
    const Extended below = Phi(K), above = NormalUpperTail(fit.typeOneCriterion - mu);
    for (int i = 1; i <= K; ++i) p[static_cast<size_t>(i)] = (Phi(i) - Phi(i - 1)) / below;
    for (int i = K + 1; i <= N; ++i) {
      const Extended lo = all[static_cast<size_t>(i - 2)] - mu;
      p[static_cast<size_t>(i)] = (NormalUpperTail(lo) - (i == N ? 0 : NormalUpperTail(all[static_cast<size_t>(i - 1)] - mu))) / above;
    }
    const auto& row = signalRow ? counts.signal : counts.noise;
    for (int i = 1; i <= N; ++i) {
      const Extended n = std::max<Extended>(row[static_cast<size_t>(i)], 0);
      const Extended side = i <= K ? rowSum(row, 1, K) : rowSum(row, K + 1, N);
      const Extended expected = side * p[static_cast<size_t>(i)];
      if (n > 0 && expected > 0) fit.gSquared += 2 * n * std::log(n / expected);
    }
  }
  fit.gSquared = std::max<Extended>(fit.gSquared, 0);
  fit.df = N - 3;
  if (fit.flags.empty()) fit.gSquaredP = ChiSquareSurvival(fit.gSquared, fit.df);
  for (int level = 2; level <= K; ++level) {
    // "signal" side: levels count up from K+1; "noise" side: down from K.
    TypeTwoRate sig{true, level};
    const int top = K + level;  // categories top..N are rated at this level or surer
    sig.observedHit = rowSum(counts.signal, top, N) / rowSum(counts.signal, K + 1, N);
    sig.observedFalseAlarm = rowSum(counts.noise, top, N) / rowSum(counts.noise, K + 1, N);
    TypeTwoRate noi{false, level};
    const int bottom = K + 1 - level;  // categories 1..bottom
    noi.observedHit = rowSum(counts.noise, 1, bottom) / rowSum(counts.noise, 1, K);
    noi.observedFalseAlarm = rowSum(counts.signal, 1, bottom) / rowSum(counts.signal, 1, K);
    for (int i = top; i <= N; ++i) {
      sig.expectedHit += pSignal[static_cast<size_t>(i)];
      sig.expectedFalseAlarm += pNoise[static_cast<size_t>(i)];
    }
    for (int i = 1; i <= bottom; ++i) {
      noi.expectedHit += pNoise[static_cast<size_t>(i)];
      noi.expectedFalseAlarm += pSignal[static_cast<size_t>(i)];
    }
    fit.rates.push_back(noi);
    fit.rates.push_back(sig);
  }

  // Standard error and profile interval of meta-d', given d'1 and c1.
  if (fit.flags.empty()) {
    FixedDerivatives d;
    MetaDNegLogLikInto(counts, ratio, theta.data(), true, d);
    std::array<std::array<Extended, kMaxParameters>, kMaxParameters> L{};
    const size_t k = static_cast<size_t>(N - 1);
    if (d.defined && CholeskyFactor(d.hessian, k, L, kSingular) == CholeskyOutcome::Factored) {
      std::array<Extended, kMaxParameters> e{}, x{};
      e[0] = 1;
      CholeskySolve(L, k, e, x);
      const Extended se = std::sqrt(x[0]);
      fit.metaDStandardError = se;
      fit.profileLower = ProfileLikelihoodBound(objective, engineCounts, theta, fit.nll, 0, fit.metaD, se, -1);
      fit.profileUpper = ProfileLikelihoodBound(objective, engineCounts, theta, fit.nll, 0, fit.metaD, se, +1);
    }
  }

  // The M-ratio divides by d'1: where d'1 cannot be told from 0 it has no size.
  if (std::fabs(t1.d) <= kNormalQuantile975 * t1.dStandardError) {
    fit.mRatioWithheld = "d'1 = " + fixed(t1.d) + " lies within 1.96 standard errors (" + fixed(t1.dStandardError) +
                         ") of 0, so meta-d'/d'1 has no meaningful size; the M-difference is given";
  } else {
    fit.mRatio = fit.metaD / t1.d;
  }
  return fit;
}

}  // namespace marquelin

namespace marquelin {

ModelInference MetaDInference(const MetaDFit& fit) {
  ModelInference m;
  m.name = kMetaDName;
  m.words = "meta-d'";
  m.error = fit.error;
  m.engine = "Newton steps on the type-2 likelihood (the ratings given the type-1 responses)";
  m.start = "type-1 d'1 and the table's cumulative rates";
  m.parameters = fit.parameters;
  if (!fit.error.empty()) return m;
  m.converged = fit.converged;
  m.iterations = fit.iterations;
  m.evaluations = fit.evaluations;
  m.gradientNorm = fit.gradientNorm;
  m.nll = fit.nll;
  // Its likelihood is not that of the table, so no information criterion
  // could be set beside the rating models': none is given.
  m.aic = m.bic = std::numeric_limits<Extended>::infinity();
  m.df = fit.df;
  m.gSquared = fit.gSquared;
  m.gSquaredP = fit.gSquaredP;
  if (!fit.gSquaredP) m.pWithheld = "the type-2 fit lies on a boundary (see its flags)";
  auto wald = [](ParameterEstimate& e, Extended se) {
    e.standardError = se;
    e.lower = e.value - kNormalQuantile975 * se;
    e.upper = e.value + kNormalQuantile975 * se;
  };
  ParameterEstimate d1;
  d1.name = "type1_d";
  d1.value = fit.typeOne.d;
  wald(d1, fit.typeOne.dStandardError);
  m.estimates.push_back(d1);
  ParameterEstimate c1;
  c1.name = "type1_c";
  c1.value = fit.typeOne.c;
  m.estimates.push_back(c1);
  ParameterEstimate meta;
  meta.name = "meta_d";
  meta.value = fit.metaD;
  if (fit.metaDStandardError) wald(meta, *fit.metaDStandardError);
  meta.profileLower = fit.profileLower;
  meta.profileUpper = fit.profileUpper;
  m.estimates.push_back(meta);
  auto plain = [&](const std::string& name, Extended value) {
    ParameterEstimate e;
    e.name = name;
    e.value = value;
    m.estimates.push_back(e);
  };
  if (fit.mRatio) plain("m_ratio", *fit.mRatio);
  plain("m_diff", fit.mDiff);
  for (size_t i = 0; i < fit.criteria.size(); ++i)
    plain("type2_c" + std::to_string(fit.criterionIndex[i]), fit.criteria[i]);
  m.flags = fit.flags;
  m.intervalsWithheld = !fit.flags.empty();
  if (!fit.mRatioWithheld.empty()) m.warnings.push_back("M-ratio withheld: " + fit.mRatioWithheld);
  return m;
}

}  // namespace marquelin
