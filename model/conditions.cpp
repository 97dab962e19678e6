// Each condition is first fitted on its own by the single-table inference;
// those fits start the joint fit, whose shared slots start at the
// conditions' mean. A test of equality refits the joint model with the tested
// parameter shared as well, started from the free joint fit. Profiles, and
// the fit with two conditions' areas held equal, are joint fits with a
// Lagrange multiplier on the function concerned (a parameter, a difference,
// an area): the multiplier is searched until the deviance reaches the
// cut-off, or the function its held value. Categories empty
// in every row of every condition are merged before fitting and given back in
// the data's numbering, as for one table.
#include "model/conditions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "common/errors.h"
#include "model/cholesky.h"
#include "model/degenerate_data.h"
#include "model/empirical_area.h"
#include "model/normal.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

using Row = std::array<Extended, kMaxFittedCategories + 1>;

Extended phi(Extended x) { return NormalUpperTail(-x); }

Extended rowTotal(const Row& row, int N) {
  Extended total = 0;
  for (int i = 1; i <= N; ++i) total += row[static_cast<size_t>(i)];
  return total;
}

Extended saturatedNll(const Row& row, int N) {
  const Extended total = rowTotal(row, N);
  Extended nll = 0;
  for (int i = 1; i <= N; ++i) {
    const Extended n = row[static_cast<size_t>(i)];
    if (n > 0) nll -= n * std::log(n / total);
  }
  return nll;
}

// A condition's own theta out of its separate fit (the estimates as reported:
// a parameter stepped as a logarithm is reported as the quantity).
std::optional<std::vector<Extended>> separateTheta(const SdtModel& model, const ModelInference& m, int N) {
  if (!m.error.empty()) return std::nullopt;
  auto find = [&](const std::string& name) -> const ParameterEstimate* {
    for (const ParameterEstimate& e : m.estimates)
      if (e.name == name) return &e;
    return nullptr;
  };
  std::vector<Extended> theta;
  for (const ModelParameter& p : model.parameters()) {
    const ParameterEstimate* e = find(p.name);
    if (e) {
      theta.push_back(e->value);
    } else if ((e = find(OutputName(p)))) {
      theta.push_back(std::log(e->value));
    } else {
      return std::nullopt;
    }
  }
  for (int j = 1; j <= N - 1; ++j) {
    const ParameterEstimate* e = find("c" + std::to_string(j));
    if (!e || !std::isfinite(e->value)) return std::nullopt;
    theta.push_back(e->value);
  }
  return theta;
}

// One model's joint fit with what the conditions' rows need of it.
struct JointModel {
  JointProblem problem;
  JointFit fit;
  Matrix V;             // covariance over the slots, 0 in the rows of slots on a bound; empty when withheld
  std::string error;    // no joint fit
  std::vector<ModelInference> conditions;
};

bool isGaussian(const SdtModel& model) {
  return &model == &ModelOf(RatingModel::UnequalVariance) || &model == &ModelOf(RatingModel::EqualVariance);
}

ParameterEstimate estimateWithSe(std::string name, Extended value, std::optional<Extended> se, Domain domain) {
  ParameterEstimate e{std::move(name), value, {}, {}, {}, {}, {}};
  if (!se) return e;
  e.standardError = *se;
  e.lower = std::clamp(value - kNormalQuantile975 * *se, DomainLower(domain), DomainUpper(domain));
  e.upper = std::clamp(value + kNormalQuantile975 * *se, DomainLower(domain), DomainUpper(domain));
  return e;
}

// The area of condition c and its gradient over the joint slots.
Extended conditionArea(const JointModel& jm, int c, std::vector<Extended>& gradient) {
  const JointLayout& L = jm.problem.layout;
  const std::vector<Extended> t = ConditionTheta(L, jm.fit.theta, c);
  std::vector<Extended> local(static_cast<size_t>(L.E), 0);
  const Extended area = jm.problem.model->area(t.data(), local.data());
  gradient.assign(static_cast<size_t>(L.size()), 0);
  for (int a = 0; a < L.E; ++a)
    gradient[static_cast<size_t>(L.position[static_cast<size_t>(c)][static_cast<size_t>(a)])] += local[static_cast<size_t>(a)];
  return area;
}

Extended quadratic(const std::vector<Extended>& g, const Matrix& V) {
  Extended v = 0;
  for (size_t a = 0; a < g.size(); ++a)
    for (size_t b = 0; b < g.size(); ++b) v += g[a] * V[a][b] * g[b];
  return std::max<Extended>(v, 0);
}

// A smooth function of the joint slots: its value, with its gradient and
// Hessian when asked (the form a tilted joint fit takes).
using SlotFunction = std::function<Extended(const std::vector<Extended>&, std::vector<Extended>*, Matrix*)>;

// A weighted sum of slots, or of their exponentials (a parameter stepped as a
// logarithm, taken as the quantity).
SlotFunction slotSum(std::vector<std::pair<size_t, Extended>> terms, bool exponential) {
  return [terms, exponential](const std::vector<Extended>& theta, std::vector<Extended>* gradient, Matrix* hessian) {
    const size_t k = theta.size();
    if (gradient) gradient->assign(k, 0);
    if (hessian) hessian->assign(k, std::vector<Extended>(k, 0));
    Extended value = 0;
    for (const auto& [s, w] : terms) {
      const Extended v = exponential ? std::exp(theta[s]) : theta[s];
      value += w * v;
      if (gradient) (*gradient)[s] += w * (exponential ? v : 1);
      if (hessian && exponential) (*hessian)[s][s] += w * v;
    }
    return value;
  };
}

// The area of condition c at theta, with its gradient over the slots.
Extended areaAt(const JointProblem& p, const std::vector<Extended>& theta, int c, std::vector<Extended>& gradient) {
  const JointLayout& L = p.layout;
  const std::vector<Extended> t = ConditionTheta(L, theta, c);
  std::vector<Extended> local(static_cast<size_t>(L.E), 0);
  const Extended area = p.model->area(t.data(), local.data());
  gradient.assign(static_cast<size_t>(L.size()), 0);
  for (int a = 0; a < L.E; ++a)
    gradient[static_cast<size_t>(L.position[static_cast<size_t>(c)][static_cast<size_t>(a)])] += local[static_cast<size_t>(a)];
  return area;
}

// A weighted sum of the conditions' areas. The models give the area's
// gradient, not its second derivatives: the Hessian is taken by central
// differences of the gradient, which only steers the Newton steps (the
// maximum itself is where the exact gradient vanishes).
SlotFunction areaSum(const JointProblem* p, std::vector<std::pair<int, Extended>> terms) {
  return [p, terms](const std::vector<Extended>& theta, std::vector<Extended>* gradient, Matrix* hessian) {
    const size_t k = theta.size();
    auto at = [&](const std::vector<Extended>& x, std::vector<Extended>& g) {
      g.assign(k, 0);
      Extended value = 0;
      std::vector<Extended> one;
      for (const auto& [c, w] : terms) {
        value += w * areaAt(*p, x, c, one);
        for (size_t s = 0; s < k; ++s) g[s] += w * one[s];
      }
      return value;
    };
    std::vector<Extended> g;
    const Extended value = at(theta, g);
    if (gradient) *gradient = g;
    if (hessian) {
      hessian->assign(k, std::vector<Extended>(k, 0));
      std::vector<Extended> x = theta, up, down;
      for (size_t s = 0; s < k; ++s) {
        if (g[s] == 0 && p->layout.local[s] >= p->layout.E) continue;  // the criteria do not move an area
        const Extended h = 1e-5L * (1 + std::fabs(theta[s]));
        x[s] = theta[s] + h;
        at(x, up);
        x[s] = theta[s] - h;
        at(x, down);
        x[s] = theta[s];
        for (size_t r = 0; r < k; ++r) (*hessian)[r][s] = (up[r] - down[r]) / (2 * h);
      }
      for (size_t r = 0; r < k; ++r)
        for (size_t s = 0; s < r; ++s) (*hessian)[r][s] = (*hessian)[s][r] = ((*hessian)[r][s] + (*hessian)[s][r]) / 2;
    }
    return value;
  };
}

// The joint maximum with a Lagrange multiplier eta on g: the largest
// likelihood among the points with g at the value it takes there.
struct TiltedPoint {
  Extended nll = 0;  // the joint nll itself, not the tilted objective
  Extended g = 0;
  std::vector<int> atBound;
};

std::optional<TiltedPoint> tiltedFit(const JointProblem& p, const SlotFunction& g, Extended eta,
                                     std::vector<Extended>& warm) {
  JointFitOptions options;
  options.decrementTol = 1e-20L;  // the deviance to well below the roots' tolerance
  options.tilted = g;
  options.tilt = eta;
  const JointFit fit = FitJoint(p, warm, options);
  if (!fit.converged || !std::isfinite(fit.nll)) return std::nullopt;
  TiltedPoint out;
  out.g = g(fit.theta, nullptr, nullptr);
  out.nll = fit.nll + eta * out.g;
  out.atBound = fit.atBound;
  warm = fit.theta;
  return out;
}

// The root of f, increasing in x >= 0 with f(0) < 0, from the first guess x1:
// the bracket is grown by secant steps (between 1.5 and 4 times as far) until
// f changes sign, then closed by Illinois false position. Nothing when a
// point fails or no root lies within 1e8 times the first guess.
template <class F>
std::optional<Extended> increasingRoot(F f, Extended f0, Extended x1, Extended tolerance) {
  Extended inside = 0, fIn = f0;   // the farthest point known below the root
  std::optional<Extended> outside;  // the nearest point known above it
  Extended fOut = 0;
  int kept = 0;                     // which end the last step kept (Illinois)
  Extended x = x1;
  for (int it = 0; it < 60; ++it) {
    const std::optional<Extended> fx = f(x);
    if (!fx) return std::nullopt;
    if (std::fabs(*fx) <= tolerance) return x;
    if (*fx < 0) {
      inside = x, fIn = *fx;
      if (kept == -1 && outside) fOut /= 2;  // a stale end: halve its weight
      kept = -1;
    } else {
      outside = x, fOut = *fx;
      if (kept == 1) fIn /= 2;
      kept = 1;
    }
    Extended next;
    if (outside) {
      if (std::fabs(*outside - inside) <= 1e-15L * std::fabs(*outside)) return x;
      next = inside - fIn * (*outside - inside) / (fOut - fIn);
      if (!(next > inside && next < *outside)) next = (inside + *outside) / 2;
    } else {
      const Extended secant = fIn - f0 != 0 ? inside - fIn * inside / (fIn - f0) : 4 * inside;
      next = std::clamp(secant, 1.5L * inside, 4 * inside);
      if (next > 1e8L * x1) return std::nullopt;
    }
    x = next;
  }
  return std::nullopt;
}

// One end (side -1: lower, +1: upper) of the 95% profile-likelihood interval
// of g, the point of extreme g whose deviance from the joint maximum is z^2;
// se (g's standard error) sets the first multiplier. Nothing when the fits
// fail or the deviance stays below the cut-off; `pinned` names a slot whose
// closed bound ends the interval where the tilt drives it onto the bound.
std::optional<Extended> profileEnd(const JointProblem& p, const JointFit& hat, const SlotFunction& g, Extended se,
                                   int side, int pinned = -1) {
  if (!(se > 0) || !std::isfinite(se)) return std::nullopt;
  const Extended z = kNormalQuantile975;
  std::vector<Extended> warm = hat.theta;
  std::optional<TiltedPoint> last;
  bool onEdge = false;
  auto excess = [&](Extended x) -> std::optional<Extended> {
    last = tiltedFit(p, g, side * x, warm);
    if (!last) return std::nullopt;
    const Extended t = std::sqrt(std::max<Extended>(0, 2 * (last->nll - hat.nll)));
    if (pinned >= 0 && t < z && std::find(last->atBound.begin(), last->atBound.end(), pinned) != last->atBound.end()) {
      onEdge = true;  // the bound is inside the interval: it ends there
      return std::nullopt;
    }
    return t - z;
  };
  const std::optional<Extended> root = increasingRoot(excess, -z, z / se, 1e-10L);
  if (onEdge && last) return last->g;
  if (!root || !last) return std::nullopt;
  return last->g;
}

// The joint maximum with g held at 0 (Lagrange's condition on the tilted
// fits); se is g's standard error at the free maximum. Its nll, or nothing.
std::optional<Extended> constrainedNll(const JointProblem& p, const JointFit& hat, const SlotFunction& g, Extended se) {
  const Extended g0 = g(hat.theta, nullptr, nullptr);
  if (g0 == 0) return hat.nll;
  if (!(se > 0) || !std::isfinite(se)) return std::nullopt;
  const Extended direction = g0 > 0 ? -1 : 1;  // the multiplier's sign that moves g toward 0
  std::vector<Extended> warm = hat.theta;
  std::optional<TiltedPoint> last;
  auto remaining = [&](Extended x) -> std::optional<Extended> {
    last = tiltedFit(p, g, direction * x, warm);
    if (!last) return std::nullopt;
    return direction * last->g;
  };
  const std::optional<Extended> root =
      increasingRoot(remaining, -std::fabs(g0), std::fabs(g0) / (se * se), 1e-12L * se);
  if (!root || !last) return std::nullopt;
  return last->nll;
}

// Condition c's row of the joint fit, in the single table's terms.
ModelInference conditionModel(const JointModel& jm, int c, const RatingCounts& own, Extended totalTrials,
                              const std::vector<std::string>& dataFlags) {
  const JointProblem& p = jm.problem;
  const SdtModel& model = *p.model;
  const JointLayout& L = p.layout;
  const int N = L.N, E = L.E, k = L.size();
  const bool unequal = &model == &ModelOf(RatingModel::UnequalVariance);
  ModelInference mi;
  mi.model = unequal ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
  mi.name = model.shortName();
  mi.words = model.words();
  mi.parameters = k;
  mi.engine = "newton";
  mi.start = "separate fits";
  if (!jm.error.empty()) {
    mi.error = jm.error;
    return mi;
  }
  const JointFit& fit = jm.fit;
  mi.converged = fit.converged;
  mi.iterations = fit.iterations;
  mi.evaluations = fit.evaluations;
  mi.gradientNorm = fit.gradientNorm;
  mi.nll = fit.nll;
  mi.aic = 2 * mi.nll + 2 * k;
  if (totalTrials - k - 1 >= 1) mi.aicc = mi.aic + 2.0L * k * (k + 1) / (totalTrials - k - 1);
  mi.bic = 2 * mi.nll + k * std::log(totalTrials);

  // Goodness of fit over every row counted: each row's free proportions less
  // the parameters, a criterion between categories empty in every row of
  // its set counting in neither.
  int free = 0, idle = 0;
  Extended saturated = 0, pearson = 0;
  int smallCells = 0;
  for (int d = 0; d < L.conditions; ++d) {
    const RatingCounts& t = p.tables[static_cast<size_t>(d)];
    const std::vector<Extended> theta = ConditionTheta(L, fit.theta, d);
    std::vector<Extended> pn, ps;
    model.categoryProbabilities(N, theta.data(), pn, ps);
    for (int r = 0; r < 2; ++r) {
      const Row& row = r == 0 ? t.noise : t.signal;
      const Extended total = rowTotal(row, N);
      if (!(total > 0)) continue;  // a shared noise row after the first
      int occupied = 0;
      for (int i = 1; i <= N; ++i) {
        if (row[static_cast<size_t>(i)] > 0) ++occupied;
        const Extended expected = total * (r == 0 ? pn : ps)[static_cast<size_t>(i - 1)];
        if (expected > 0) {
          const Extended diff = row[static_cast<size_t>(i)] - expected;
          pearson += diff * diff / expected;
        }
        if (expected < 5) ++smallCells;
      }
      free += std::max(0, occupied - 1);
      saturated += saturatedNll(row, N);
    }
  }
  for (int s = 0; s < k; ++s) {
    const int i = L.local[static_cast<size_t>(s)];
    if (i < E) continue;
    const int j = i - E + 1;  // c_j between categories j and j + 1
    bool below = false, above = false;
    for (int d = 0; d < L.conditions; ++d) {
      if (L.position[static_cast<size_t>(d)][static_cast<size_t>(i)] != s) continue;
      const RatingCounts& t = p.tables[static_cast<size_t>(d)];
      for (int m = 1; m <= N; ++m) {
        const bool any = t.noise[static_cast<size_t>(m)] > 0 || t.signal[static_cast<size_t>(m)] > 0;
        if (any && m <= j) below = true;
        if (any && m > j) above = true;
      }
    }
    if (!below || !above) ++idle;
  }
  mi.df = std::max(0, free - (k - idle));
  mi.gSquared = std::max<Extended>(0, 2 * (mi.nll - saturated));
  mi.pearsonChiSquare = pearson;
  if (smallCells > 0)
    mi.warnings.push_back(std::to_string(smallCells) + " expected counts over the conditions' rows are below 5, so the "
                          "chi-square p-values are only rough");

  // The condition's own cells.
  const std::vector<Extended> theta = ConditionTheta(L, fit.theta, c);
  {
    std::vector<Extended> pn, ps;
    model.categoryProbabilities(N, theta.data(), pn, ps);
    const Extended TN = rowTotal(own.noise, N), TS = rowTotal(own.signal, N);
    for (int r = 0; r < 2; ++r)
      for (int i = 1; i <= N; ++i)
        mi.cells.push_back(CellFit{i, r == 1, (r == 0 ? own.noise : own.signal)[static_cast<size_t>(i)],
                                   (r == 0 ? TN : TS) * (r == 0 ? pn : ps)[static_cast<size_t>(i - 1)]});
  }
  if (isGaussian(model) && theta[0] < 0)
    mi.warnings.push_back("d' is negative: the signal trials were rated lower than the noise trials; check that "
                          "category " + std::to_string(N) + " is the surest \"signal\" rating (a reversed scale)");

  mi.flags = dataFlags;
  if (unequal && N == 2)
    mi.flags.push_back("With two categories the unequal-variance model has 3 parameters for 2 free proportions, "
                       "so d' and R are not identified");
  if (!fit.boundaryReason.empty() && mi.flags.empty()) mi.flags.push_back("The fit lies on a boundary: " + fit.boundaryReason);
  const bool flagged = !mi.flags.empty();
  for (int s : fit.atBound) {
    const int i = L.local[static_cast<size_t>(s)];
    const int owner = L.owner[static_cast<size_t>(s)];
    if (owner >= 0 && owner != c) continue;
    char value[32];
    std::snprintf(value, sizeof value, "%.0Lf", fit.theta[static_cast<size_t>(s)]);
    mi.bounds.push_back(model.parameters()[static_cast<size_t>(i)].name + " lies on its bound " + value +
                        ": the maximum is on the edge of the parameter space");
    mi.flags.push_back(mi.bounds.back());
  }
  if (mi.df < 1) {
    mi.pWithheld = "df " + std::to_string(mi.df) + ": the model has as many parameters as the tables have free proportions";
  } else if (flagged) {
    mi.pWithheld = "the fit lies on a boundary of the parameter space, where the chi-square distribution does not apply";
  } else {
    mi.gSquaredP = ChiSquareSurvival(mi.gSquared, mi.df);
    mi.pearsonP = ChiSquareSurvival(mi.pearsonChiSquare, mi.df);
  }

  // The condition's block of the joint covariance.
  const std::vector<int>& at = L.position[static_cast<size_t>(c)];
  const bool intervals = !jm.V.empty() && !flagged;
  mi.covarianceProblem = jm.V.empty() ? "the joint information matrix has no inverse" : flagged ? "the fit lies on a boundary (see the flags)" : "";
  mi.intervalsWithheld = !intervals;
  auto onBound = [&](int s) { return std::find(fit.atBound.begin(), fit.atBound.end(), s) != fit.atBound.end(); };
  auto se = [&](int s) -> std::optional<Extended> {
    if (!intervals || onBound(s)) return std::nullopt;
    return std::sqrt(jm.V[static_cast<size_t>(s)][static_cast<size_t>(s)]);
  };
  for (size_t i = 0; i < at.size(); ++i) {
    if (onBound(at[i])) continue;
    mi.parameterNames.push_back(static_cast<int>(i) < E ? model.parameters()[i].name : "c" + std::to_string(static_cast<int>(i) - E + 1));
  }
  if (intervals) {
    const size_t kFree = static_cast<size_t>(std::count_if(at.begin(), at.end(), [&](int s) { return !onBound(s); }));
    mi.covariance.resize(kFree);
    mi.correlation.resize(kFree);
    size_t row = 0;
    for (size_t a = 0; a < at.size(); ++a) {
      if (onBound(at[a])) continue;
      size_t column = 0;
      for (size_t b = 0; b < at.size(); ++b) {
        if (onBound(at[b])) continue;
        const Extended v = jm.V[static_cast<size_t>(at[a])][static_cast<size_t>(at[b])];
        mi.covariance[row][column] = v;
        mi.correlation[row][column] = v / std::sqrt(jm.V[static_cast<size_t>(at[a])][static_cast<size_t>(at[a])] *
                                                    jm.V[static_cast<size_t>(at[b])][static_cast<size_t>(at[b])]);
        ++column;
      }
      ++row;
    }
  }

  // Profile-likelihood interval of a model parameter's slot, on its natural
  // scale; a closed bound of its domain ends it where the deviance there is
  // still below the cut-off.
  // A slot on its bound has the bound for one end and the other searched on
  // the scale of the curvature along it alone.
  auto profile = [&](ParameterEstimate& e, int s, Domain domain, bool logScale) {
    if (!intervals) return;
    std::optional<Extended> sd = se(s);
    const SlotFunction g = slotSum({{static_cast<size_t>(s), 1}}, false);
    const int pinned = HasClosedBound(domain) ? s : -1;
    std::optional<Extended> lo, hi;
    if (onBound(s)) {
      const Extended v = fit.theta[static_cast<size_t>(s)];
      const LikelihoodDerivatives d = JointNegLogLik(p, fit.theta, true);
      const Extended curvature = d.defined ? d.hessian[static_cast<size_t>(s)][static_cast<size_t>(s)] : 0;
      sd = curvature > 0 ? 1 / std::sqrt(curvature) : 0.1L;
      const bool atLower = v <= DomainLower(domain);
      (atLower ? lo : hi) = v;
      (atLower ? hi : lo) = profileEnd(p, fit, g, *sd, atLower ? +1 : -1, pinned);
    } else {
      if (!sd) return;
      lo = profileEnd(p, fit, g, *sd, -1, pinned);
      hi = profileEnd(p, fit, g, *sd, +1, pinned);
    }
    if (logScale) {
      if (lo) lo = std::exp(*lo);
      if (hi) hi = std::exp(*hi);
    }
    e.profileLower = lo;
    e.profileUpper = hi;
  };

  // Estimates: a parameter stepped as a logarithm is reported as the quantity
  // (its interval the exponential of the logarithm's).
  for (int a = 0; a < E; ++a) {
    const ModelParameter& mp = model.parameters()[static_cast<size_t>(a)];
    const int s = at[static_cast<size_t>(a)];
    const Extended v = fit.theta[static_cast<size_t>(s)];
    if (OutputName(mp) != mp.name) {
      ParameterEstimate e{OutputName(mp), std::exp(v), {}, {}, {}, {}, {}};
      if (const std::optional<Extended> sd = se(s)) {
        e.standardError = std::exp(v) * *sd;
        e.lower = std::exp(v - kNormalQuantile975 * *sd);
        e.upper = std::exp(v + kNormalQuantile975 * *sd);
      }
      profile(e, s, mp.domain, true);
      mi.estimates.push_back(e);
      if (unequal) {
        ParameterEstimate slope{"zroc_slope", std::exp(-v), {}, {}, {}, {}, {}};
        // The slope 1/R falls as R rises: its profile ends are R's inverted.
        if (e.profileUpper) slope.profileLower = 1 / *e.profileUpper;
        if (e.profileLower) slope.profileUpper = 1 / *e.profileLower;
        ParameterEstimate intercept{"zroc_intercept", theta[0] / std::exp(v), {}, {}, {}, {}, {}};
        if (const std::optional<Extended> sd = se(s)) {
          slope.standardError = *sd / std::exp(v);
          slope.lower = std::exp(-v - kNormalQuantile975 * *sd);
          slope.upper = std::exp(-v + kNormalQuantile975 * *sd);
          // a = d'/R: gradient (1/R, -d'/R) over (d', ln R).
          const size_t sd0 = static_cast<size_t>(at[0]), s1 = static_cast<size_t>(s);
          const Extended R = std::exp(v), ga = 1 / R, gb = -theta[0] / R;
          intercept = estimateWithSe("zroc_intercept", theta[0] / R,
                                     std::sqrt(ga * ga * jm.V[sd0][sd0] + 2 * ga * gb * jm.V[sd0][s1] + gb * gb * jm.V[s1][s1]),
                                     Domain::Free);
        }
        mi.estimates.push_back(slope);
        mi.estimates.push_back(intercept);
      }
    } else {
      ParameterEstimate e = estimateWithSe(mp.name, v, se(s), mp.domain);
      profile(e, s, mp.domain, false);
      mi.estimates.push_back(e);
    }
  }
  for (int j = 1; j <= N - 1; ++j) {
    const int s = at[static_cast<size_t>(E + j - 1)];
    mi.estimates.push_back(estimateWithSe("c" + std::to_string(j), fit.theta[static_cast<size_t>(s)], se(s), Domain::Free));
  }
  // The area by the delta method, its interval on the probit scale so it stays in [0, 1].
  std::vector<Extended> gradient;
  const Extended area = conditionArea(jm, c, gradient);
  ParameterEstimate est{isGaussian(model) ? "Az" : "area", area, {}, {}, {}, {}, {}};
  if (intervals) {
    for (int s : fit.atBound) gradient[static_cast<size_t>(s)] = 0;
    const Extended sd = std::sqrt(quadratic(gradient, jm.V));
    est.standardError = sd;
    if (area > 0 && area < 1) {
      const Extended u = NormalQuantile(area), seU = sd / NormalDensity(u);
      est.lower = phi(u - kNormalQuantile975 * seU);
      est.upper = phi(u + kNormalQuantile975 * seU);
    }
    const SlotFunction g = areaSum(&p, {{c, 1}});
    est.profileLower = profileEnd(p, fit, g, sd, -1);
    est.profileUpper = profileEnd(p, fit, g, sd, +1);
  }
  mi.estimates.push_back(est);
  if (isGaussian(model)) {
    // d_a = sqrt(2) Phi^-1(Az).
    const Extended u = NormalQuantile(area);
    ParameterEstimate da{"d_a", std::sqrt(2.0L) * u, {}, {}, {}, {}, {}};
    if (est.standardError) da = estimateWithSe("d_a", da.value, std::sqrt(2.0L) * *est.standardError / NormalDensity(u), Domain::Free);
    mi.estimates.push_back(da);
  }
  return mi;
}

// The joint fit of one model and its covariance; an error instead where it cannot be had.
JointModel fitJointModel(const SdtModel& model, const std::vector<RatingCounts>& tables, const JointShare& share,
                         const std::vector<std::vector<Extended>>& starts) {
  JointModel jm;
  jm.problem = MakeJointProblem(model, tables, share);
  ClearFpFaults();
  try {
    jm.fit = FitJoint(jm.problem, JointStart(jm.problem, starts));
    CheckFpFaults();
  } catch (const MarquelinError& e) {
    jm.error = "The joint " + model.words() + " fit failed: " + e.what();
    return jm;
  }
  if (!std::isfinite(jm.fit.nll)) {
    jm.error = "The joint " + model.words() + " fit has no start where the likelihood is positive";
    return jm;
  }
  const LikelihoodDerivatives d = JointNegLogLik(jm.problem, jm.fit.theta, true);
  std::vector<size_t> freeSlots;
  for (size_t s = 0; s < jm.fit.theta.size(); ++s)
    if (std::find(jm.fit.atBound.begin(), jm.fit.atBound.end(), static_cast<int>(s)) == jm.fit.atBound.end())
      freeSlots.push_back(s);
  Matrix info(freeSlots.size(), std::vector<Extended>(freeSlots.size()));
  for (size_t a = 0; a < freeSlots.size(); ++a)
    for (size_t b = 0; b < freeSlots.size(); ++b) info[a][b] = d.hessian[freeSlots[a]][freeSlots[b]];
  ParameterMatrix inverse;
  if (d.defined && InvertPositiveDefinite(info, inverse).empty()) {
    jm.V.assign(jm.fit.theta.size(), std::vector<Extended>(jm.fit.theta.size(), 0));
    for (size_t a = 0; a < freeSlots.size(); ++a)
      for (size_t b = 0; b < freeSlots.size(); ++b) jm.V[freeSlots[a]][freeSlots[b]] = inverse[a][b];
  }
  return jm;
}

// The model's sensitivity parameter: d_prime, or the familiarity's F.
std::string sensitivityOf(const SdtModel& model) {
  for (const char* name : {"d_prime", "F"})
    if (HasOutputName(model, name)) return name;
  return OutputName(model.parameters().front());
}

// The difference, second condition minus first, of model parameter a (as the
// quantity reported) or with a < 0 of the areas.
SlotFunction differenceOf(const JointModel& jm, int a) {
  if (a < 0) return areaSum(&jm.problem, {{0, -1}, {1, 1}});
  const JointLayout& L = jm.problem.layout;
  const ModelParameter& mp = jm.problem.model->parameters()[static_cast<size_t>(a)];
  return slotSum({{static_cast<size_t>(L.position[0][static_cast<size_t>(a)]), -1},
                  {static_cast<size_t>(L.position[1][static_cast<size_t>(a)]), 1}},
                 OutputName(mp) != mp.name);
}

ConditionTest testOf(const SdtModel& model, const std::string& name, const JointModel& free,
                     const std::vector<RatingCounts>& tables, const ConditionsOptions& options,
                     const std::vector<std::string>& names, bool dataFlagged) {
  ConditionTest t;
  t.model = model.shortName();
  t.test = name;
  t.conditions = names;
  const int K = static_cast<int>(names.size());
  t.df = K - 1;
  t.nullDistribution = "chi2(" + std::to_string(t.df) + ")";
  const JointLayout& L = free.problem.layout;
  int a = -1;  // the model parameter tested
  for (int i = 0; i < L.E; ++i)
    if (OutputName(model.parameters()[static_cast<size_t>(i)]) == name) a = i;
  const bool shared = a >= 0 && std::find(free.problem.share.parameters.begin(), free.problem.share.parameters.end(), name) !=
                                    free.problem.share.parameters.end();
  if (!free.error.empty()) {
    t.withheld = "the model has no joint fit";
    return t;
  }
  if (shared) {
    t.withheld = name + " is shared by the conditions in the joint fit";
    return t;
  }
  // A parameter on a closed bound is an answer, not a failure (as for nested models).
  const bool flagged = dataFlagged || !free.fit.boundaryReason.empty();

  // The difference of two conditions, second minus first.
  if (K == 2 && !free.V.empty() && !flagged) {
    std::vector<Extended> g(free.fit.theta.size(), 0);
    if (a >= 0) {
      const size_t s0 = static_cast<size_t>(L.position[0][static_cast<size_t>(a)]);
      const size_t s1 = static_cast<size_t>(L.position[1][static_cast<size_t>(a)]);
      const bool logScale = OutputName(model.parameters()[static_cast<size_t>(a)]) != model.parameters()[static_cast<size_t>(a)].name;
      const Extended v0 = free.fit.theta[s0], v1 = free.fit.theta[s1];
      t.difference = logScale ? std::exp(v1) - std::exp(v0) : v1 - v0;
      g[s0] = logScale ? -std::exp(v0) : -1;
      g[s1] = logScale ? std::exp(v1) : 1;
    } else {
      std::vector<Extended> g0, g1;
      const Extended area0 = conditionArea(free, 0, g0), area1 = conditionArea(free, 1, g1);
      t.difference = area1 - area0;
      for (size_t s = 0; s < g.size(); ++s) g[s] = g1[s] - g0[s];
    }
    t.differenceSe = std::sqrt(quadratic(g, free.V));
    t.differenceLower = *t.difference - kNormalQuantile975 * *t.differenceSe;
    t.differenceUpper = *t.difference + kNormalQuantile975 * *t.differenceSe;
    const SlotFunction difference = differenceOf(free, a);
    t.differenceProfileLower = profileEnd(free.problem, free.fit, difference, *t.differenceSe, -1);
    t.differenceProfileUpper = profileEnd(free.problem, free.fit, difference, *t.differenceSe, +1);
  }

  if (flagged) {
    t.withheld = "a fit lies on a boundary (see its flags), where the chi-square distribution does not apply";
    return t;
  }
  std::string tested = name;
  if (a < 0) {
    // Equal areas: only where the area is a function of one parameter that
    // rises with it (the equal-variance model's Phi(d'/sqrt 2)) is that a
    // shared parameter.
    if (model.shortName() != "ev") {
      // Any other model: the fit with the areas held equal is found by a
      // Lagrange multiplier on their difference.
      if (K != 2) {
        t.withheld = "the likelihood-ratio test of equal areas is given for two conditions with this model";
        return t;
      }
      if (free.V.empty()) {
        t.withheld = "the joint information matrix has no inverse";
        return t;
      }
      const SlotFunction difference = differenceOf(free, -1);
      const std::optional<Extended> nll = constrainedNll(free.problem, free.fit, difference, *t.differenceSe);
      if (!nll) {
        t.withheld = "the fit with the areas held equal across the conditions failed";
        return t;
      }
      Extended g2 = std::max<Extended>(0, 2 * (*nll - free.fit.nll));
      if (g2 <= 1e-12L * (1 + std::fabs(free.fit.nll))) g2 = 0;  // equal at rounding level
      t.statistic = g2;
      t.p = ChiSquareSurvival(g2, t.df);
      return t;
    }
    tested = "d_prime";
  }
  ConditionsOptions held = options;
  held.share.parameters = free.problem.share.parameters;
  held.share.parameters.push_back(tested);
  std::vector<std::vector<Extended>> starts;
  for (int c = 0; c < K; ++c) starts.push_back(ConditionTheta(L, free.fit.theta, c));
  const JointModel equal = fitJointModel(model, tables, held.share, starts);
  if (!equal.error.empty() || !equal.fit.boundaryReason.empty()) {
    t.withheld = "the fit with " + name + " equal across the conditions " +
                 (equal.error.empty() ? "lies on a boundary: " + equal.fit.boundaryReason : "failed");
    return t;
  }
  Extended g2 = std::max<Extended>(0, 2 * (equal.fit.nll - free.fit.nll));
  if (g2 <= 1e-12L * (1 + std::fabs(free.fit.nll))) g2 = 0;  // equal at rounding level
  t.statistic = g2;
  t.p = ChiSquareSurvival(g2, t.df);
  return t;
}

}  // namespace

ConditionsInference CompareConditions(const std::vector<std::string>& names, const std::vector<RatingCounts>& tables,
                                      const ConditionsOptions& options, const PairedRatingCounts* paired) {
  if (tables.size() < 2 || names.size() != tables.size())
    throw InvalidArgument("Conditions are compared when there are at least two, each with its table");
  const int N0 = tables.front().N;
  for (const RatingCounts& t : tables)
    if (t.N != N0) throw InvalidArgument("The conditions' tables must have the same number of categories");
  if (N0 < kMinFittedCategories || N0 > kMaxFittedCategories)
    throw DataRefused(N0 < kMinFittedCategories ? DataRefused::Reason::TooFewCategories : DataRefused::Reason::TooManyCategories,
                      "The inference needs 2 to 24 rating categories, but the data have " + std::to_string(N0), {N0});
  const int K = static_cast<int>(tables.size());

  // Categories empty in every row of every condition are merged.
  std::vector<int> merged;
  std::vector<RatingCounts> fitted(tables.size());
  for (int i = 1; i <= N0; ++i) {
    bool any = false;
    for (const RatingCounts& t : tables) any = any || t.noise[static_cast<size_t>(i)] > 0 || t.signal[static_cast<size_t>(i)] > 0;
    if (!any && options.inference.mergeEmpty) {
      merged.push_back(i);
      continue;
    }
    for (size_t c = 0; c < tables.size(); ++c) {
      RatingCounts& f = fitted[c];
      ++f.N;
      f.noise[static_cast<size_t>(f.N)] = tables[c].noise[static_cast<size_t>(i)];
      f.signal[static_cast<size_t>(f.N)] = tables[c].signal[static_cast<size_t>(i)];
    }
  }
  const int N = fitted.front().N;
  if (N < kMinFittedCategories)
    throw DataRefused(DataRefused::Reason::TooFewCategories, "After merging the empty categories fewer than 2 categories hold trials", {N});

  // Each condition on its own: its numbers for the rows, its fits for the starts.
  ConditionsInference result;
  result.names = names;
  InferenceOptions separate = options.inference;
  separate.mergeEmpty = false;
  separate.exactFitsInState = false;
  std::vector<std::string> models = options.inference.models;
  const bool defaultModels = models.empty();
  if (defaultModels) models = {"uv", "ev"};
  separate.models = models;
  std::vector<RatingCounts> counted = fitted;  // with the added constant
  for (int c = 0; c < K; ++c) {
    TAnalysisState state;
    state.CategoryCount = N;
    for (int i = 1; i <= N; ++i) {
      state.NFreq[i] = static_cast<int32_t>(fitted[static_cast<size_t>(c)].noise[static_cast<size_t>(i)]);
      state.SFreq[i] = static_cast<int32_t>(fitted[static_cast<size_t>(c)].signal[static_cast<size_t>(i)]);
      counted[static_cast<size_t>(c)].noise[static_cast<size_t>(i)] += options.inference.add;
      counted[static_cast<size_t>(c)].signal[static_cast<size_t>(i)] += options.inference.add;
    }
    result.conditions.push_back(ComputeInference(state, separate));
    Inference& inf = result.conditions.back();
    inf.options = options.inference;
    inf.originalCategories = N0;
    inf.mergedCategories = merged;
  }

  // The joint fit of each model, then its rows and tests.
  Extended totalTrials = 0;
  for (int c = 0; c < K; ++c) {
    totalTrials += rowTotal(counted[static_cast<size_t>(c)].signal, N);
    if (c == 0 || !options.share.noise) totalTrials += rowTotal(counted[static_cast<size_t>(c)].noise, N);
  }
  bool dataFlagged = false;
  std::vector<std::vector<std::string>> dataFlags;
  for (int c = 0; c < K; ++c) {
    dataFlags.push_back(DegenerateDataReasons(counted[static_cast<size_t>(c)]));
    dataFlagged = dataFlagged || !dataFlags.back().empty();
  }
  std::vector<std::vector<ModelInference>> rows(static_cast<size_t>(K));
  for (const std::string& name : models) {
    const SdtModel* model = FindModel(name);
    if (!model) throw InvalidArgument("There is no model named '" + name + "'");
    std::vector<std::vector<Extended>> starts;
    for (int c = 0; c < K; ++c) {
      const Inference& inf = result.conditions[static_cast<size_t>(c)];
      const ModelInference* own = nullptr;
      if (!inf.chosen.models.empty()) {
        for (const ModelInference& m : inf.chosen.models)
          if (m.name == name) own = &m;
      } else {
        own = name == "uv" ? &inf.unequalVariance : &inf.equalVariance;
      }
      const std::optional<std::vector<Extended>> theta = own ? separateTheta(*model, *own, N) : std::nullopt;
      if (theta) starts.push_back(*theta);
    }
    JointModel jm;
    if (static_cast<int>(starts.size()) < K) {
      jm.problem = MakeJointProblem(*model, counted, options.share);
      jm.error = "The joint " + model->words() + " fit has no start: a condition's own fit failed";
    } else {
      jm = fitJointModel(*model, counted, options.share, starts);
    }
    for (int c = 0; c < K; ++c) {
      ModelInference mi = conditionModel(jm, c, counted[static_cast<size_t>(c)], totalTrials, dataFlags[static_cast<size_t>(c)]);
      RestoreDataNumbering(mi, merged, N0);
      rows[static_cast<size_t>(c)].push_back(mi);
    }
    std::vector<std::string> tests = options.tests;
    if (tests.empty()) tests = {sensitivityOf(*model), "area"};
    for (const std::string& test : tests) {
      if (!HasOutputName(*model, test)) continue;
      result.tests.push_back(testOf(*model, test, jm, counted, options, names, dataFlagged));
    }
  }

  // The empirical areas of two conditions by DeLong's test: paired where the
  // same cases are rated in both, else unpaired, their trials independent
  // (with a shared noise row they are not, and the test is withheld).
  if (K == 2) {
    ConditionTest t;
    t.model = paired ? "empirical-paired" : "empirical";
    t.test = "area";
    t.conditions = names;
    t.df = 1;
    t.nullDistribution = "chi2(1)";
    if (options.share.noise && !paired) {
      t.withheld = "the conditions share their noise trials, so their empirical areas are not independent";
    } else {
      const EmpiricalAreaTest d =
          paired ? DeLongPaired(*paired) : DeLongUnpaired(DeLongArea(counted[0]), DeLongArea(counted[1]));
      t.statistic = d.z * d.z;  // DeLong's z squared, on the scale of the likelihood-ratio statistics
      t.p = d.p;
      t.difference = d.difference;
      t.differenceSe = d.standardError;
      t.differenceLower = d.difference - kNormalQuantile975 * d.standardError;
      t.differenceUpper = d.difference + kNormalQuantile975 * d.standardError;
    }
    result.tests.push_back(t);
  }

  for (int c = 0; c < K; ++c) {
    Inference& inf = result.conditions[static_cast<size_t>(c)];
    std::vector<ModelInference>& own = rows[static_cast<size_t>(c)];
    inf.lrStatistic.reset();
    inf.lrP.reset();
    inf.lrWithheld = "the conditions are fitted jointly: their tests are in the comparisons";
    inf.chosen = ChosenModels{};
    if (defaultModels) {
      inf.unequalVariance = own[0];
      inf.equalVariance = own[1];
      continue;
    }
    inf.chosen.models = own;
    Extended best = std::numeric_limits<Extended>::infinity(), total = 0;
    for (const ModelInference& m : own)
      if (m.error.empty()) best = std::min(best, m.aic);
    for (const ModelInference& m : own) {
      if (!m.error.empty()) continue;
      inf.chosen.comparison.push_back(ModelComparison{m.name, m.aic, m.bic, m.aicc, m.aic - best, std::exp(-(m.aic - best) / 2)});
      total += inf.chosen.comparison.back().akaikeWeight;
    }
    for (ModelComparison& m : inf.chosen.comparison) m.akaikeWeight /= total;
  }
  return result;
}

}  // namespace marquelin
