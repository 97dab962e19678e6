// The joint likelihood is composed from each condition's own (the model's
// negLogLikInto), its gradient and Hessian gathered into the slots through
// the parameter map. The fit works, as the single-table engine does, on
// transformed slots: a positive parameter as its logarithm, one in (-1, 1) as
// its inverse hyperbolic tangent, one with a closed bound as it is (projected
// onto its interval), each set's c1 as it is and the logarithms of the
// criterion increments, so every set stays ordered whatever the step. The
// Jacobian of that map is formed densely: a joint vector has tens of slots.
#include "model/joint_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "model/cholesky.h"

namespace marquelin {

namespace {

constexpr Extended kHairGap = 1e-9L;       // gap given to equal criteria at the start (their log must exist)
constexpr Extended kLambdaStart = 1e-6L;   // start almost at plain Newton: the start is the separate fits
constexpr Extended kLambdaGiveUp = 1e30L;  // no step along the steepest descent helps: stalled
constexpr Extended kLambdaFloor = 1e-20L;  // damping never vanishes entirely
constexpr Extended kMaxStep = 4;           // largest change of a working slot in one step
constexpr Extended kRoundingUlps = 16;     // changes of the nll below this many ulps are rounding
constexpr Extended kSingular = 1e-13L;     // Cholesky pivot ratio below which H counts as singular
constexpr Extended kFarAway = 30;          // a criterion beyond this has run off the scale
constexpr Extended kMergedGap = 1e-7L;     // criteria closer than this have merged

enum class Step { AsIs, Log, Tanh, Box, Criterion, Increment };

struct Working {
  std::vector<Step> step;                // per slot
  std::vector<Extended> lower, upper;    // a Box slot's interval
};

Domain domainOf(const JointProblem& p, int slot) {
  const int i = p.layout.local[static_cast<size_t>(slot)];
  return i < p.layout.E ? p.model->parameters()[static_cast<size_t>(i)].domain : Domain::Free;
}

Working workingOf(const JointProblem& p) {
  const int k = p.layout.size();
  Working w;
  w.step.resize(static_cast<size_t>(k));
  w.lower.resize(static_cast<size_t>(k));
  w.upper.resize(static_cast<size_t>(k));
  for (int s = 0; s < k; ++s) {
    const size_t i = static_cast<size_t>(s);
    const Domain d = domainOf(p, s);
    w.lower[i] = DomainLower(d);
    w.upper[i] = DomainUpper(d);
    if (p.layout.local[i] >= p.layout.E) {
      w.step[i] = p.layout.previous[i] < 0 ? Step::Criterion : Step::Increment;
    } else {
      w.step[i] = d == Domain::Positive ? Step::Log : d == Domain::OpenUnit ? Step::Tanh
                  : HasClosedBound(d)   ? Step::Box : Step::AsIs;
    }
  }
  return w;
}

std::vector<Extended> toWorking(const JointProblem& p, const Working& w, const std::vector<Extended>& theta) {
  std::vector<Extended> u = theta;
  for (size_t s = 0; s < u.size(); ++s) {
    switch (w.step[s]) {
      case Step::Log: u[s] = std::log(theta[s]); break;
      case Step::Tanh: u[s] = std::atanh(theta[s]); break;
      case Step::Box: u[s] = std::clamp(theta[s], w.lower[s], w.upper[s]); break;
      case Step::Increment:
        u[s] = std::log(std::max(theta[s] - theta[static_cast<size_t>(p.layout.previous[s])], kHairGap));
        break;
      default: break;
    }
  }
  return u;
}

// Natural parameters and the Jacobian d theta / d u (rows: theta) at u.
void toNatural(const JointProblem& p, const Working& w, const std::vector<Extended>& u, std::vector<Extended>& theta,
               Matrix* J) {
  const size_t k = u.size();
  theta.assign(k, 0);
  if (J) J->assign(k, std::vector<Extended>(k, 0));
  for (size_t s = 0; s < k; ++s) {
    Extended slope = 1;  // d theta_s / d u_s
    switch (w.step[s]) {
      case Step::Log: theta[s] = std::exp(u[s]); slope = theta[s]; break;
      case Step::Tanh: theta[s] = std::tanh(u[s]); slope = 1 - theta[s] * theta[s]; break;
      case Step::Increment: {
        const size_t prev = static_cast<size_t>(p.layout.previous[s]);
        slope = std::exp(u[s]);
        theta[s] = theta[prev] + slope;
        if (J) (*J)[s] = (*J)[prev];  // a criterion moves with every one below it in its set
        break;
      }
      default: theta[s] = u[s]; break;
    }
    if (J) (*J)[s][s] = slope;
  }
}

struct Point {
  std::vector<Extended> u, theta;
  LikelihoodDerivatives natural;
  std::vector<Extended> g;  // in u
  Matrix H;                 // in u
  std::vector<bool> onBound;
};

// Derivatives in the working slots: g_u = J' g, H_u = J' H J plus, on the
// diagonal, the second derivatives of theta along each transformed slot
// weighted by the gradient (for a log increment, every criterion it moves).
bool evaluate(const JointProblem& p, const Working& w, const JointFitOptions& options, Point& x) {
  const int held = options.heldSlot;
  Matrix J;
  toNatural(p, w, x.u, x.theta, &J);
  x.natural = JointNegLogLik(p, x.theta, true);
  if (!x.natural.defined) return false;
  if (options.tilted) {
    std::vector<Extended> gradient;
    Matrix hessian;
    const Extended g = options.tilted(x.theta, &gradient, &hessian);
    if (!std::isfinite(g)) return false;
    x.natural.nll -= options.tilt * g;
    for (size_t a = 0; a < x.theta.size(); ++a) {
      x.natural.gradient[a] -= options.tilt * gradient[a];
      for (size_t b = 0; b < x.theta.size(); ++b) x.natural.hessian[a][b] -= options.tilt * hessian[a][b];
    }
  }
  const size_t k = x.u.size();
  const std::vector<Extended>& g = x.natural.gradient;
  const Matrix& H = x.natural.hessian;
  x.g.assign(k, 0);
  for (size_t m = 0; m < k; ++m)
    for (size_t s = 0; s < k; ++s) x.g[m] += J[s][m] * g[s];
  Matrix HJ(k, std::vector<Extended>(k, 0));
  for (size_t a = 0; a < k; ++a)
    for (size_t b = 0; b < k; ++b) {
      if (J[b].empty()) continue;
      for (size_t m = 0; m < k; ++m) HJ[a][m] += H[a][b] * J[b][m];
    }
  x.H.assign(k, std::vector<Extended>(k, 0));
  for (size_t m = 0; m < k; ++m)
    for (size_t n = 0; n < k; ++n)
      for (size_t a = 0; a < k; ++a) x.H[m][n] += J[a][m] * HJ[a][n];
  for (size_t m = 0; m < k; ++m) {
    if (w.step[m] == Step::Increment) x.H[m][m] += x.g[m];
    if (w.step[m] == Step::Log) x.H[m][m] += x.theta[m] * g[m];
    if (w.step[m] == Step::Tanh) x.H[m][m] += -2 * x.theta[m] * (1 - x.theta[m] * x.theta[m]) * g[m];
  }
  auto hold = [&](size_t m) {
    x.g[m] = 0;
    for (size_t i = 0; i < k; ++i) x.H[m][i] = x.H[i][m] = 0;
    x.H[m][m] = 1;
  };
  if (held >= 0) hold(static_cast<size_t>(held));
  // A Box slot on its bound where the nll falls only outward is held there.
  x.onBound.assign(k, false);
  for (size_t m = 0; m < k; ++m) {
    if (w.step[m] != Step::Box || static_cast<int>(m) == held) continue;
    if ((x.u[m] <= w.lower[m] && x.g[m] > 0) || (x.u[m] >= w.upper[m] && x.g[m] < 0)) {
      x.onBound[m] = true;
      hold(m);
    }
  }
  return true;
}

bool cholesky(const Matrix& A, Matrix& L) {
  L.assign(A.size(), std::vector<Extended>(A.size(), 0));
  return CholeskyFactor(A, A.size(), L, kSingular) == CholeskyOutcome::Factored;
}

Extended dot(const std::vector<Extended>& a, const std::vector<Extended>& b) {
  Extended s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

Extended largestAbs(const std::vector<Extended>& v) {
  Extended m = 0;
  for (Extended x : v) m = std::max(m, std::fabs(x));
  return m;
}

std::string slotWords(const JointProblem& p, int slot) {
  const int i = p.layout.local[static_cast<size_t>(slot)];
  const int c = p.layout.owner[static_cast<size_t>(slot)];
  const std::string name = i < p.layout.E ? OutputName(p.model->parameters()[static_cast<size_t>(i)])
                                          : "c" + std::to_string(i - p.layout.E + 1);
  return c < 0 ? name : name + " of condition " + std::to_string(c + 1);
}

}  // namespace

std::string OutputName(const ModelParameter& parameter) {
  return parameter.name.rfind("ln_", 0) == 0 ? parameter.name.substr(3) : parameter.name;
}

bool HasOutputName(const SdtModel& model, const std::string& name) {
  if (name == "area") return true;
  for (const ModelParameter& p : model.parameters())
    if (OutputName(p) == name) return true;
  return false;
}

JointProblem MakeJointProblem(const SdtModel& model, const std::vector<RatingCounts>& tables, const JointShare& share) {
  if (tables.size() < 2) throw InvalidArgument("A joint fit needs at least two conditions");
  const int N = tables.front().N;
  for (const RatingCounts& t : tables)
    if (t.N != N) throw InvalidArgument("The conditions' tables must have the same number of categories");
  if (N < kMinFittedCategories || N > kMaxFittedCategories)
    throw InvalidArgument("A joint fit needs 2 to 24 categories, not " + std::to_string(N));
  JointProblem p;
  p.model = &model;
  p.tables = tables;
  const int E = model.modelParameters();
  const int K = static_cast<int>(tables.size());
  p.share.noise = share.noise;
  p.share.criteria = share.criteria || share.noise;
  std::vector<bool> shared(static_cast<size_t>(E), false);
  for (int a = 0; a < E; ++a) {
    const ModelParameter& mp = model.parameters()[static_cast<size_t>(a)];
    shared[static_cast<size_t>(a)] =
        std::find(share.parameters.begin(), share.parameters.end(), OutputName(mp)) != share.parameters.end();
  }
  if (share.noise) {
    for (int c = 1; c < K; ++c)
      for (int i = 1; i <= N; ++i)
        if (tables[static_cast<size_t>(c)].noise[static_cast<size_t>(i)] != tables[0].noise[static_cast<size_t>(i)])
          throw InvalidArgument("A shared noise row must be the same in every condition");
    // A parameter that moves the noise row's probabilities must be one value
    // for the one row: look for it where G_N has a slope in it.
    std::vector<Extended> params(static_cast<size_t>(E));
    for (int a = 0; a < E; ++a) {
      switch (model.parameters()[static_cast<size_t>(a)].domain) {
        case Domain::Positive: params[static_cast<size_t>(a)] = 1.3L; break;
        case Domain::UnitInterval: params[static_cast<size_t>(a)] = 0.3L; break;
        case Domain::OpenUnit: params[static_cast<size_t>(a)] = 0.2L; break;
        default: params[static_cast<size_t>(a)] = 0.7L; break;
      }
    }
    for (Extended x : {-0.6L, 0.4L, 1.1L}) {
      Cumulative cum;
      model.cumulative(false, params.data(), x, true, cum);
      for (int a = 0; a < E; ++a)
        if (cum.d[a] != 0) shared[static_cast<size_t>(a)] = true;
    }
    for (int c = 1; c < K; ++c)
      for (int i = 1; i <= N; ++i) p.tables[static_cast<size_t>(c)].noise[static_cast<size_t>(i)] = 0;
  }
  for (int a = 0; a < E; ++a)
    if (shared[static_cast<size_t>(a)]) p.share.parameters.push_back(OutputName(model.parameters()[static_cast<size_t>(a)]));

  JointLayout& L = p.layout;
  L.conditions = K;
  L.N = N;
  L.E = E;
  L.position.assign(static_cast<size_t>(K), std::vector<int>(static_cast<size_t>(E + N - 1), -1));
  auto add = [&](int i, int owner, int previous) {
    L.local.push_back(i);
    L.owner.push_back(owner);
    L.previous.push_back(previous);
    return L.size() - 1;
  };
  for (int a = 0; a < E; ++a) {
    if (shared[static_cast<size_t>(a)]) {
      const int s = add(a, -1, -1);
      for (int c = 0; c < K; ++c) L.position[static_cast<size_t>(c)][static_cast<size_t>(a)] = s;
    } else {
      for (int c = 0; c < K; ++c) L.position[static_cast<size_t>(c)][static_cast<size_t>(a)] = add(a, c, -1);
    }
  }
  for (int set = 0; set < (p.share.criteria ? 1 : K); ++set) {
    int previous = -1;
    for (int j = 0; j < N - 1; ++j) {
      const int s = add(E + j, p.share.criteria ? -1 : set, previous);
      previous = s;
      for (int c = 0; c < K; ++c)
        if (p.share.criteria || c == set) L.position[static_cast<size_t>(c)][static_cast<size_t>(E + j)] = s;
    }
  }
  return p;
}

std::vector<Extended> ConditionTheta(const JointLayout& layout, const std::vector<Extended>& theta, int c) {
  std::vector<Extended> local;
  for (int s : layout.position[static_cast<size_t>(c)]) local.push_back(theta[static_cast<size_t>(s)]);
  return local;
}

LikelihoodDerivatives JointNegLogLik(const JointProblem& problem, const std::vector<Extended>& theta,
                                     bool derivatives) {
  const JointLayout& L = problem.layout;
  const size_t k = static_cast<size_t>(L.size());
  LikelihoodDerivatives out;
  if (derivatives) {
    out.gradient.assign(k, 0);
    out.hessian.assign(k, std::vector<Extended>(k, 0));
  }
  FixedDerivatives local;
  for (int c = 0; c < L.conditions; ++c) {
    const std::vector<Extended> t = ConditionTheta(L, theta, c);
    problem.model->negLogLikInto(problem.tables[static_cast<size_t>(c)], t.data(), derivatives, local);
    if (!local.defined) return LikelihoodDerivatives{};
    out.nll += local.nll;
    if (!derivatives) continue;
    const std::vector<int>& at = L.position[static_cast<size_t>(c)];
    for (size_t i = 0; i < at.size(); ++i) {
      out.gradient[static_cast<size_t>(at[i])] += local.gradient[i];
      for (size_t j = 0; j < at.size(); ++j)
        out.hessian[static_cast<size_t>(at[i])][static_cast<size_t>(at[j])] += local.hessian[i][j];
    }
  }
  out.defined = true;
  return out;
}

std::vector<Extended> JointStart(const JointProblem& problem, const std::vector<std::vector<Extended>>& fits) {
  const JointLayout& L = problem.layout;
  std::vector<Extended> theta(static_cast<size_t>(L.size()), 0);
  std::vector<int> n(theta.size(), 0);
  for (int c = 0; c < L.conditions; ++c) {
    const std::vector<Extended>& fit = fits[static_cast<size_t>(c)];
    for (size_t i = 0; i < fit.size(); ++i) {
      const size_t s = static_cast<size_t>(L.position[static_cast<size_t>(c)][i]);
      theta[s] += fit[i];
      ++n[s];
    }
  }
  for (size_t s = 0; s < theta.size(); ++s) theta[s] /= n[s];
  return theta;
}

JointFit FitJoint(const JointProblem& problem, const std::vector<Extended>& start, const JointFitOptions& options) {
  const size_t k = static_cast<size_t>(problem.layout.size());
  if (start.size() != k)
    throw InvalidArgument("The joint fit needs " + std::to_string(k) + " start values, not " + std::to_string(start.size()));
  for (Extended v : start)
    if (!std::isfinite(v)) throw InvalidArgument("The joint fit needs finite start values");
  const Working w = workingOf(problem);
  const int held = options.heldSlot;

  Point x, trial;
  x.u = toWorking(problem, w, start);
  JointFit fit;
  fit.evaluations = 1;
  if (!evaluate(problem, w, options, x)) {
    fit.theta = start;
    fit.nll = HUGE_VALL;
    fit.boundaryReason = "the likelihood is 0 at the start (a category with trials has probability 0)";
    return fit;
  }
  Extended lambda = kLambdaStart;  // damping; 1/lambda plays the trust radius
  Extended nu = 2;                 // growth of lambda after successive rejections
  Matrix chol;
  bool definite = false;
  Extended decrement = 0;          // g'H^-1 g / 2 at x, where H is positive definite
  auto decrementAt = [&](const Point& p) {
    definite = cholesky(p.H, chol);
    if (definite) {
      std::vector<Extended> solved(k);
      CholeskySolve(chol, k, p.g, solved);
      decrement = dot(p.g, solved) / 2;
    }
  };
  decrementAt(x);
  while (fit.iterations < options.maxIterations) {
    if (definite && decrement <= options.decrementTol * (1 + std::fabs(x.natural.nll))) {
      fit.converged = true;
      break;
    }
    ++fit.iterations;
    Matrix A = x.H;
    Extended largestDiagonal = 0;
    for (size_t i = 0; i < k; ++i) largestDiagonal = std::max(largestDiagonal, std::fabs(x.H[i][i]));
    for (size_t i = 0; i < k; ++i) A[i][i] += lambda * std::max(std::fabs(x.H[i][i]), 1e-8L * largestDiagonal + 1e-30L);
    if (!cholesky(A, chol)) {
      // H indefinite along some direction: damp harder, toward gradient descent.
      lambda *= nu;
      nu *= 2;
      if (lambda > kLambdaGiveUp) break;
      continue;
    }
    std::vector<Extended> minusG(k), h(k);
    for (size_t i = 0; i < k; ++i) minusG[i] = -x.g[i];
    CholeskySolve(chol, k, minusG, h);
    const Extended longest = largestAbs(h);
    if (longest > kMaxStep)  // far from the maximum a Newton step can be enormous
      for (Extended& v : h) v *= kMaxStep / longest;
    trial.u = x.u;
    bool projected = false;
    for (size_t i = 0; i < k; ++i) {
      trial.u[i] += h[i];
      if (w.step[i] != Step::Box) continue;  // a step across a closed bound stops on it
      const Extended inside = std::clamp(trial.u[i], w.lower[i], w.upper[i]);
      projected = projected || inside != trial.u[i];
      trial.u[i] = inside;
      h[i] = trial.u[i] - x.u[i];
    }
    ++fit.evaluations;
    const bool defined = evaluate(problem, w, options, trial);
    Extended hHh = 0;
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) hHh += h[i] * x.H[i][j] * h[j];
    const Extended predicted = -(dot(x.g, h) + hHh / 2);
    const Extended actual = defined ? x.natural.nll - trial.natural.nll : 0;
    const Extended roundingLevel = kRoundingUlps * std::numeric_limits<Extended>::epsilon() * (1 + std::fabs(x.natural.nll));
    if (projected && !(predicted > roundingLevel && defined && actual > 0)) {
      // The projection bent the step and it did not descend: damp toward the projected gradient step.
      lambda *= nu;
      nu *= 2;
      if (lambda > kLambdaGiveUp) break;
      continue;
    }
    if (predicted <= roundingLevel) {
      // No fall the nll could show: judge by the gradient, and stop once it no longer shrinks.
      if (defined && actual >= -roundingLevel && largestAbs(trial.g) < largestAbs(x.g)) {
        std::swap(x, trial);
        decrementAt(x);
        continue;
      }
      break;
    }
    if (defined && actual > 0) {
      // Accepted: trust the quadratic model more the better it predicted (Nielsen's rule).
      const Extended t = 2 * (actual / predicted) - 1;
      lambda = std::max(lambda * std::max<Extended>(1.0L / 3, 1 - t * t * t), kLambdaFloor);
      nu = 2;
      std::swap(x, trial);
      decrementAt(x);
    } else {
      // Rejected: the likelihood did not rise (or left its domain).
      lambda *= nu;
      nu *= 2;
      if (lambda > kLambdaGiveUp) break;
    }
  }
  fit.theta = x.theta;
  fit.nll = x.natural.nll;
  for (size_t i = 0; i < k; ++i) {
    if (static_cast<int>(i) == held || x.onBound[i]) continue;
    fit.gradientNorm = std::max(fit.gradientNorm, std::fabs(x.natural.gradient[i]));
  }
  for (size_t i = 0; i < k; ++i)
    if (w.step[i] == Step::Box && (x.u[i] <= w.lower[i] || x.u[i] >= w.upper[i])) fit.atBound.push_back(static_cast<int>(i));
  // A stall at rounding level counts as converged when the remaining gain is
  // below 1e-12 of the nll; running out of steps does not.
  if (!fit.converged && fit.iterations < options.maxIterations && definite &&
      decrement <= 1e-12L * (1 + std::fabs(x.natural.nll)))
    fit.converged = true;
  std::string reason;
  auto add = [&](const std::string& text) { reason += (reason.empty() ? "" : "; ") + text; };
  for (int c = 0; c < problem.layout.conditions; ++c) {
    const std::vector<Extended> t = ConditionTheta(problem.layout, fit.theta, c);
    const std::string off = problem.model->runOff(t.data());
    if (!off.empty()) add(off + (problem.layout.conditions > 1 ? " (condition " + std::to_string(c + 1) + ")" : ""));
  }
  for (size_t s = 0; s < k; ++s) {
    if (problem.layout.local[s] < problem.layout.E) continue;
    if (std::fabs(fit.theta[s]) > kFarAway) add(slotWords(problem, static_cast<int>(s)) + " runs off the scale");
    const int prev = problem.layout.previous[s];
    if (prev >= 0 && fit.theta[s] - fit.theta[static_cast<size_t>(prev)] < kMergedGap)
      add(slotWords(problem, prev) + " and " + slotWords(problem, static_cast<int>(s)) + " merge");
  }
  if (!fit.converged && reason.empty())
    reason = "no maximum was reached: the likelihood still rises as the estimates drift (toward infinity or along a ridge)";
  fit.boundaryReason = reason;
  return fit;
}

}  // namespace marquelin
