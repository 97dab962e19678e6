// The random effects are written b = L z with z standard normal, so that the
// inner problem of participant i is
//   g_i(z) = sum_k nll_ik(theta_ik(L z)) + z'z/2,
// convex in z for the equal-variance model (b enters the probit linearly) and
// well defined whatever L is, including a zero row (a variance on its
// boundary). Laplace's method gives
//   -ln L_i = g_i(z^) + ln|R_i|,  R_i R_i' = H_i = L' H_b L + I,
// and adaptive Gauss-Hermite quadrature with z = z^ + sqrt(2) R_i'^-1 t gives
//   -ln L_i = ln|R_i| + (q/2) ln pi - ln sum_t W_t exp(-g_i(z_t) + t't),
// which for one node is Laplace's method again. The outer fit works on
// (d'_1..d'_K, [ln R], c1, ln(c2 - c1), .., L's free entries with its
// diagonal as logarithms) by BFGS steps; its gradient is analytic (the
// implicit-function identity, with the nodes moving with z^ and R_i under
// quadrature), and its curvatures are differences of it, all over inner
// fits converged to the last bits, so the differences see no inner noise
// above rounding. A row of b (and of L) moves d' in every table, or in one
// condition's table alone (a d' per condition), ln R, or every criterion.
#include "model/group_fit.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/errors.h"
#include "model/cholesky.h"
#include "model/inference.h"
#include "model/newton_fit.h"

namespace marquelin {

namespace {

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
constexpr Extended kDiffStep = 1e-3L;        // difference step in the working parameters (all of order 1)
constexpr Extended kBoundaryLogSd = -9.2L;   // a log diagonal below this (sd < 1e-4): the variance is on its boundary
constexpr Extended kMaxOuterStep = 2;        // largest change of a working parameter in one outer step
constexpr Extended kOuterDecrementTol = 1e-10L;  // converged when g'H^-1 g / 2 falls below this
constexpr int kQuasiIterations = 40;             // BFGS steps before damped Newton steps take over
constexpr Extended kStartSd = 0.5L;          // random effects start with this spread, uncorrelated
constexpr int kInnerMaxIterations = 60;
// A participant's |ln R| beyond this has no likelihood in the inner problem:
// R would leave the range in which the signal row's boundaries (c - d')/R and
// their squares can be formed. No fit comes near it (R = e^1000).
constexpr Extended kFarLogR = 1000;

const Extended kLogPi = std::log(std::numbers::pi_v<Extended>);

// Rows of L: one per random effect, a random d' per condition counting one per condition.
constexpr int kMaxSlots = kMaxRandomEffects;
using MatQ = std::array<std::array<Extended, kMaxSlots>, kMaxSlots>;
using VecQ = std::array<Extended, kMaxSlots>;

// Where everything sits in the working vector.
struct Layout {
  int K = 1;                 // conditions
  int N = 0;                 // categories
  bool uv = false;
  int first = 0;             // position of c1 (and of the natural c1)
  int fixedCount = 0;        // d'_1..d'_K, [ln R], c1..c(N-1)
  std::vector<int> effects;  // the kind of each row of L (kRandomDPrime, ...), in order
  std::vector<int> cond;     // the condition of a d' row of its own, -1 for a row every table shares
  bool applies(size_t r, int k) const { return cond[r] < 0 || cond[r] == k; }
  bool full = true;
  // L's entries in the working vector: (row, column) for each, after the fixed part.
  std::vector<std::pair<int, int>> cov;
  int total = 0;
  const std::atomic<bool>* cancel = nullptr;  // the fit's cancel flag, if any
};

// The rows in the order the outputs list them: d' (one, or one per condition),
// R, criteria. Row `lead`, when given, is moved first, so that its standard
// deviation is the single working entry L[0][0].
Layout layoutOf(const GroupData& data, const GroupOptions& options, int lead = -1) {
  Layout L;
  L.K = static_cast<int>(data.conditions.size());
  L.N = data.N;
  L.uv = options.model == RatingModel::UnequalVariance;
  L.first = L.K + (L.uv ? 1 : 0);
  L.fixedCount = L.first + L.N - 1;
  for (int e = 0; e < kRandomEffects; ++e) {
    if (!options.random[static_cast<size_t>(e)]) continue;
    const bool perCondition = e == kRandomDPrime && options.dPrimeByCondition && L.K > 1;
    for (int k = 0; k < (perCondition ? L.K : 1); ++k) {
      L.effects.push_back(e);
      L.cond.push_back(perCondition ? k : -1);
    }
  }
  if (lead > 0 && lead < static_cast<int>(L.effects.size())) {
    std::rotate(L.effects.begin(), L.effects.begin() + lead, L.effects.begin() + lead + 1);
    std::rotate(L.cond.begin(), L.cond.begin() + lead, L.cond.begin() + lead + 1);
  }
  L.full = options.fullCovariance;
  L.cancel = options.cancel;
  const int q = static_cast<int>(L.effects.size());
  for (int r = 0; r < q; ++r)
    for (int c = 0; c <= r; ++c)
      if (r == c || L.full) L.cov.emplace_back(r, c);
  L.total = L.fixedCount + static_cast<int>(L.cov.size());
  return L;
}

// The natural group values of a working vector.
std::vector<Extended> fixedOf(const Layout& L, const std::vector<Extended>& w) {
  std::vector<Extended> f(w.begin(), w.begin() + L.fixedCount);
  for (int m = L.first + 1; m < L.fixedCount; ++m)
    f[static_cast<size_t>(m)] = f[static_cast<size_t>(m - 1)] + std::exp(w[static_cast<size_t>(m)]);
  return f;
}

// L (over the chosen effects, q x q) of a working vector.
MatQ cholOf(const Layout& L, const std::vector<Extended>& w) {
  MatQ C{};
  for (size_t e = 0; e < L.cov.size(); ++e) {
    const auto [r, c] = L.cov[e];
    const Extended v = w[static_cast<size_t>(L.fixedCount) + e];
    C[static_cast<size_t>(r)][static_cast<size_t>(c)] = r == c ? std::exp(v) : v;
  }
  return C;
}

// L from a positive semidefinite Sigma (q x q) by a Cholesky factorisation
// that lets a zero variance through (its column is 0).
MatQ cholOfSigma(const MatQ& sigma, size_t q) {
  MatQ C{};
  for (size_t j = 0; j < q; ++j) {
    Extended s = sigma[j][j];
    for (size_t m = 0; m < j; ++m) s -= C[j][m] * C[j][m];
    C[j][j] = s > 0 ? std::sqrt(s) : 0;
    for (size_t i = j + 1; i < q; ++i) {
      Extended t = sigma[i][j];
      for (size_t m = 0; m < j; ++m) t -= C[i][m] * C[j][m];
      C[i][j] = C[j][j] > 0 ? t / C[j][j] : 0;
    }
  }
  return C;
}

// The shifts of d', ln R and the criteria of table k, from the rows' effects b.
std::array<Extended, kRandomEffects> shiftsOf(const Layout& L, const VecQ& b, int k) {
  std::array<Extended, kRandomEffects> shift{};
  for (size_t r = 0; r < L.effects.size(); ++r)
    if (L.applies(r, k)) shift[static_cast<size_t>(L.effects[r])] += b[r];
  return shift;
}

// The natural parameters of table k of a participant whose effects are b.
void thetaOf(const Layout& L, const std::vector<Extended>& fixed, const VecQ& b, int k, Extended* theta) {
  const int first = L.uv ? 2 : 1;
  const auto shift = shiftsOf(L, b, k);
  theta[0] = fixed[static_cast<size_t>(k)] + shift[kRandomDPrime];
  if (L.uv) theta[1] = fixed[static_cast<size_t>(L.K)] + shift[kRandomLogR];
  for (int j = 0; j < L.N - 1; ++j)
    theta[static_cast<size_t>(first + j)] = fixed[static_cast<size_t>(L.first + j)] + shift[kRandomCriteria];
}

// The inner objective of one participant at z, with its gradient and Hessian in z.
struct Inner {
  bool defined = false;
  Extended g = 0;
  VecQ grad{};
  MatQ hess{};
};

// With `keep`, table k's derivatives are left in keep[k].
void innerEval(const Layout& L, const std::vector<RatingCounts>& tables, const std::vector<Extended>& fixed,
               const MatQ& C, const Extended* z, bool derivatives, Inner& out, FixedDerivatives* keep = nullptr) {
  const size_t q = L.effects.size();
  // b = C z, one entry per row of L.
  VecQ b{};
  for (size_t r = 0; r < q; ++r) {
    Extended s = 0;
    for (size_t c = 0; c <= r; ++c) s += C[r][c] * z[c];
    b[r] = s;
  }
  const RatingModel model = L.uv ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
  const int first = L.uv ? 2 : 1;
  std::array<Extended, kMaxParameters> theta{};
  FixedDerivatives local;
  Extended nll = 0;
  VecQ gb{};  // d nll / d b
  MatQ hb{};
  for (int k = 0; k < L.K; ++k) {
    const RatingCounts& t = tables[static_cast<size_t>(k)];
    if (t.N == 0) continue;
    thetaOf(L, fixed, b, k, theta.data());
    if (L.uv && !(std::fabs(theta[1]) <= kFarLogR)) {
      out.defined = false;
      return;
    }
    FixedDerivatives& d = keep ? keep[k] : local;
    NegLogLikDerivativesInto(model, t, theta.data(), d, derivatives);
    if (!d.defined) {
      out.defined = false;
      return;
    }
    nll += d.nll;
    if (!derivatives) continue;
    // The Jacobian of theta in b: d' and ln R are moved one each, every criterion by the shift.
    const int p = first + L.N - 1;
    auto gradOf = [&](int e) {
      if (e == kRandomDPrime) return d.gradient[0];
      if (e == kRandomLogR) return d.gradient[1];
      Extended s = 0;
      for (int j = first; j < p; ++j) s += d.gradient[static_cast<size_t>(j)];
      return s;
    };
    // Row sums of the Hessian over the criteria, for the shift's entries.
    auto hessOf = [&](int e, int f) {
      auto range = [&](int x, int& lo, int& hi) {
        if (x == kRandomDPrime) lo = 0, hi = 1;
        else if (x == kRandomLogR) lo = 1, hi = 2;
        else lo = first, hi = p;
      };
      int a0, a1, c0, c1;
      range(e, a0, a1);
      range(f, c0, c1);
      Extended s = 0;
      for (int a = a0; a < a1; ++a)
        for (int c = c0; c < c1; ++c) s += d.hessian[static_cast<size_t>(a)][static_cast<size_t>(c)];
      return s;
    };
    for (size_t r = 0; r < q; ++r) {
      if (!L.applies(r, k)) continue;
      gb[r] += gradOf(L.effects[r]);
      for (size_t c = 0; c < q; ++c)
        if (L.applies(c, k)) hb[r][c] += hessOf(L.effects[r], L.effects[c]);
    }
  }
  Extended zz = 0;
  for (size_t r = 0; r < q; ++r) zz += z[r] * z[r];
  out.g = nll + zz / 2;
  out.defined = std::isfinite(out.g);
  if (!derivatives) return;
  // grad_z = C' gb + z,  H_z = C' H_b C + I.
  for (size_t a = 0; a < q; ++a) {
    Extended s = 0;
    for (size_t r = a; r < q; ++r) s += C[r][a] * gb[r];
    out.grad[a] = s + z[a];
  }
  for (size_t a = 0; a < q; ++a)
    for (size_t c = 0; c < q; ++c) {
      Extended s = 0;
      for (size_t r = a; r < q; ++r)
        for (size_t t = c; t < q; ++t)
          s += C[r][a] * hb[r][t] * C[t][c];
      out.hess[a][c] = s + (a == c ? 1 : 0);
    }
}

// The inner fit of one participant: z^ from the warm start z (updated in
// place), with the Cholesky factor of H at z^.
struct InnerFit {
  bool defined = false;
  Extended g = 0;
  MatQ R{};  // H = R R'
  int iterations = 0;
  bool converged = false;
};

// The tables' derivatives at the inner fit's current point and at its trial
// point, one per condition: after a fit, `at` holds them at z^.
struct TableBuffers {
  std::vector<FixedDerivatives> at, trial;
};

InnerFit innerFit(const Layout& L, const std::vector<RatingCounts>& tables, const std::vector<Extended>& fixed,
                  const MatQ& C, VecQ& z, TableBuffers* keep = nullptr) {
  const size_t q = L.effects.size();
  InnerFit fit;
  Inner at;
  FixedDerivatives* atTables = keep ? keep->at.data() : nullptr;
  innerEval(L, tables, fixed, C, z.data(), true, at, atTables);
  if (!at.defined) {  // the warm start lies where the data have no likelihood: start at the group's values
    z.fill(0);
    innerEval(L, tables, fixed, C, z.data(), true, at, atTables);
    if (!at.defined) return fit;
  }
  for (;;) {
    MatQ R{};
    // H is positive definite wherever the data's Hessian is semidefinite; elsewhere
    // (the unequal-variance model far out) a multiple of I is added until it is.
    Extended shift = 0;
    MatQ A = at.hess;
    while (CholeskyFactor(A, q, R, 1e-30L) != CholeskyOutcome::Factored) {
      shift = shift == 0 ? 1e-6L : shift * 10;
      A = at.hess;
      for (size_t a = 0; a < q; ++a) A[a][a] += shift;
      if (shift > 1e30L) return fit;
    }
    VecQ h{}, minusG{};
    for (size_t a = 0; a < q; ++a) minusG[a] = -at.grad[a];
    CholeskySolve(R, q, minusG, h);
    Extended decrement = 0;
    for (size_t a = 0; a < q; ++a) decrement += at.grad[a] * -h[a];
    decrement /= 2;
    if (shift == 0 && decrement <= 1e-32L * (1 + std::fabs(at.g))) {
      fit.converged = true;
      fit.R = R;
      break;
    }
    if (fit.iterations >= kInnerMaxIterations) {
      fit.R = R;
      fit.converged = shift == 0 && decrement <= 1e-20L * (1 + std::fabs(at.g));
      break;
    }
    ++fit.iterations;
    // Halve the step until g falls (or stays within rounding of where it was).
    bool moved = false;
    Extended t = 1;
    const Extended accept = at.g + 8 * std::numeric_limits<Extended>::epsilon() * std::fabs(at.g);
    for (int halving = 0; halving < 60; ++halving, t /= 2) {
      VecQ trial = z;
      for (size_t a = 0; a < q; ++a) trial[a] += t * h[a];
      // The tables' nll is never negative, so g at the trial is at least its
      // z'z/2 (summed as innerEval sums it): a trial whose prior term alone
      // exceeds what is accepted is rejected without evaluating the tables
      // there, where a near-singular shifted H sends the step (and a
      // participant's R) out of range.
      Extended zz = 0;
      for (size_t a = 0; a < q; ++a) zz += trial[a] * trial[a];
      if (zz / 2 > accept) continue;
      Inner next;
      innerEval(L, tables, fixed, C, trial.data(), true, next, keep ? keep->trial.data() : nullptr);
      if (next.defined && next.g <= accept) {
        const bool changed = trial != z;
        z = trial;
        at = next;
        if (keep) std::swap(keep->at, keep->trial);
        moved = changed;
        break;
      }
    }
    if (!moved) {  // no step lowers g: z^ is as close as rounding allows
      fit.R = R;
      fit.converged = shift == 0 && decrement <= 1e-20L * (1 + std::fabs(at.g));
      break;
    }
  }
  fit.defined = true;
  fit.g = at.g;
  return fit;
}

// The natural parameters an effect moves: d' one, ln R one, the shift every criterion.
void rangeOf(const Layout& L, int effect, int& lo, int& hi) {
  const int first = L.uv ? 2 : 1;
  if (effect == kRandomDPrime) lo = 0, hi = 1;
  else if (effect == kRandomLogR) lo = 1, hi = 2;
  else lo = first, hi = first + L.N - 1;
}


// The gradient of the Laplace approximation -ln L_i = g(z^, w) + ln|R| over the
// free working parameters, added to `grad`, with dz^/dw per free parameter in
// `slopes`, by the implicit-function identity:
// dz^/dw = -H^-1 d2g/dz dw, and d ln|H| = tr(H^-1 dH) with dH through C and
// through the tables' Hessians (their derivatives along the natural directions
// from the tables' third derivatives in closed form). False where a table has
// no likelihood there.
// What the quadrature gradient needs of each free working parameter besides
// dz^/dw: the change of the fixed values (df) and of L (dC), the derivative
// of ln|R|, and dH, the change of the inner Hessian at z^.
struct QuadratureParts {
  std::vector<std::vector<Extended>> df;
  std::vector<MatQ> dC, dH;
  std::vector<Extended> logDet;
};

bool laplaceGradient(const Layout& L, const std::vector<RatingCounts>& tables, const std::vector<Extended>& w,
                     const std::vector<Extended>& fixed, const MatQ& C, const InnerFit& fit,
                     const VecQ& z, const std::vector<FixedDerivatives>& atZ, const std::vector<int>& free,
                     std::vector<Extended>& grad, std::vector<VecQ>& slopes, QuadratureParts* parts = nullptr) {
  const size_t q = L.effects.size();
  const RatingModel model = L.uv ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
  const int first = L.uv ? 2 : 1;
  const int pm = first + L.N - 1;
  // H^-1 from H = R R'.
  MatQ Hinv{};
  for (size_t a = 0; a < q; ++a) {
    VecQ e{}, x{};
    e[a] = 1;
    CholeskySolve(fit.R, q, e, x);
    for (size_t c = 0; c < q; ++c) Hinv[c][a] = x[c];
  }
  // M = C R'^-1, so that P = C H^-1 C' = M M': row r of M solves R y = (row r of C)'.
  MatQ M{};
  for (size_t r = 0; r < q; ++r)
    for (size_t a = 0; a < q; ++a) {
      Extended v = C[r][a];
      for (size_t c = 0; c < a; ++c) v -= fit.R[a][c] * M[r][c];
      M[r][a] = v / fit.R[a][a];
    }
  VecQ b{};
  for (size_t r = 0; r < q; ++r) {
    Extended s = 0;
    for (size_t c = 0; c <= r; ++c) s += C[r][c] * z[c];
    b[r] = s;
  }
  // Per table at z^: gradient, Hessian, and T, the derivative of tr(P Hb)
  // along each natural parameter.
  struct TableAt {
    const FixedDerivatives& d;  // the inner fit's, at z^
    std::array<Extended, kMaxParameters> T{};
    std::array<std::array<Extended, kMaxParameters>, kMaxSlots> Hu{};  // per row r: sum of the Hessian's rows that r moves
    std::vector<std::array<Extended, kMaxParameters>> D3;  // for quadrature: d Hb[r][c] / d theta, row-major q x q
  };
  std::vector<TableAt> at;
  at.reserve(static_cast<size_t>(L.K));
  for (int k = 0; k < L.K; ++k) at.push_back({atZ[static_cast<size_t>(k)], {}, {}, {}});
  VecQ gb{};  // d g / d b
  MatQ Hb{};  // the data's Hessian in b
  for (int k = 0; k < L.K; ++k) {
    const RatingCounts& t = tables[static_cast<size_t>(k)];
    if (t.N == 0) continue;
    TableAt& ta = at[static_cast<size_t>(k)];
    std::array<Extended, kMaxParameters> theta{};
    thetaOf(L, fixed, b, k, theta.data());
    if (!ta.d.defined) return false;
    for (size_t r = 0; r < q; ++r) {
      if (!L.applies(r, k)) continue;
      int a0, a1;
      rangeOf(L, L.effects[r], a0, a1);
      for (int a = a0; a < a1; ++a) {
        gb[r] += ta.d.gradient[static_cast<size_t>(a)];
        for (int l = 0; l < pm; ++l) ta.Hu[r][static_cast<size_t>(l)] += ta.d.hessian[static_cast<size_t>(a)][static_cast<size_t>(l)];
      }
    }
    for (size_t r = 0; r < q; ++r)
      for (size_t c = 0; c < q; ++c) {
        if (!L.applies(r, k) || !L.applies(c, k)) continue;
        int a0, a1, c0, c1;
        rangeOf(L, L.effects[r], a0, a1);
        rangeOf(L, L.effects[c], c0, c1);
        for (int a = a0; a < a1; ++a)
          for (int e = c0; e < c1; ++e) Hb[r][c] += ta.d.hessian[static_cast<size_t>(a)][static_cast<size_t>(e)];
      }
    // tr(P Hb) = sum_s m_s' Hessian m_s over the natural directions m_s of
    // the columns of M (P = M M'): its derivative is the tables' third
    // derivatives contracted with them.
    std::array<std::array<Extended, kMaxParameters>, kMaxSlots> m{};
    for (size_t c = 0; c < q; ++c)
      for (size_t r = 0; r < q; ++r) {
        if (!L.applies(r, k)) continue;
        int a0, a1;
        rangeOf(L, L.effects[r], a0, a1);
        for (int a = a0; a < a1; ++a) m[c][static_cast<size_t>(a)] += M[r][c];
      }
    if (!NegLogLikThirdAlong(model, t, theta.data(), m.data(), static_cast<int>(q), ta.T.data())) return false;
    if (!parts) continue;
    // The third derivatives along each pair of rows, D3[r][c][l] = d Hb[r][c] / d theta_l,
    // by polarisation: (u_r + u_c)'H(u_r + u_c) - u_r'H u_r - u_c'H u_c = 2 u_r'H u_c.
    std::array<std::array<Extended, kMaxParameters>, kMaxSlots> u{};
    for (size_t r = 0; r < q; ++r) {
      if (!L.applies(r, k)) continue;
      int a0, a1;
      rangeOf(L, L.effects[r], a0, a1);
      for (int a = a0; a < a1; ++a) u[r][static_cast<size_t>(a)] = 1;
    }
    std::array<std::array<Extended, kMaxParameters>, kMaxSlots> own{};
    for (size_t r = 0; r < q; ++r)
      if (!NegLogLikThirdAlong(model, t, theta.data(), &u[r], 1, own[r].data())) return false;
    ta.D3.assign(q * q, {});
    for (size_t r = 0; r < q; ++r)
      for (size_t c = 0; c <= r; ++c) {
        std::array<Extended, kMaxParameters> both{};
        if (r == c) {
          both = own[r];
        } else {
          std::array<Extended, kMaxParameters> sum{}, third{};
          for (int l = 0; l < pm; ++l) sum[static_cast<size_t>(l)] = u[r][static_cast<size_t>(l)] + u[c][static_cast<size_t>(l)];
          if (!NegLogLikThirdAlong(model, t, theta.data(), &sum, 1, third.data())) return false;
          for (int l = 0; l < pm; ++l)
            both[static_cast<size_t>(l)] = (third[static_cast<size_t>(l)] - own[r][static_cast<size_t>(l)] - own[c][static_cast<size_t>(l)]) / 2;
        }
        ta.D3[r * q + c] = ta.D3[c * q + r] = both;
      }
  }
  // T along a natural direction dtheta.
  auto alongT = [&](const TableAt& ta, const std::array<Extended, kMaxParameters>& dtheta) {
    Extended s = 0;
    for (int l = 0; l < pm; ++l) s += ta.T[static_cast<size_t>(l)] * dtheta[static_cast<size_t>(l)];
    return s;
  };
  // The inner gradient at z^ (0 up to the inner fit's convergence).
  VecQ gz{};
  for (size_t a = 0; a < q; ++a) {
    Extended s = z[a];
    for (size_t r = a; r < q; ++r) s += C[r][a] * gb[r];
    gz[a] = s;
  }
  // The natural direction of table k for a change of the fixed values df and of the effects db.
  auto directionOf = [&](int k, const std::vector<Extended>& df, const VecQ& db) {
    std::array<Extended, kMaxParameters> d{};
    thetaOf(L, df, db, k, d.data());
    return d;
  };
  std::vector<Extended> df(static_cast<size_t>(L.fixedCount), 0);
  for (size_t fi = 0; fi < free.size(); ++fi) {
    const int m = free[fi];
    std::fill(df.begin(), df.end(), 0);
    MatQ dC{};
    if (m < L.first) {
      df[static_cast<size_t>(m)] = 1;
    } else if (m < L.fixedCount) {
      const Extended scale = m == L.first ? 1 : std::exp(w[static_cast<size_t>(m)]);
      for (int j = m; j < L.fixedCount; ++j) df[static_cast<size_t>(j)] = scale;
    } else {
      const auto [r, c] = L.cov[static_cast<size_t>(m - L.fixedCount)];
      dC[static_cast<size_t>(r)][static_cast<size_t>(c)] = r == c ? C[static_cast<size_t>(r)][static_cast<size_t>(r)] : 1;
    }
    // db at fixed z: dC z.
    VecQ dbFixedZ{};
    for (size_t r = 0; r < q; ++r) {
      Extended s = 0;
      for (size_t c = 0; c < q; ++c) s += dC[r][c] * z[c];
      dbFixedZ[r] = s;
    }
    // dg/dw at fixed z, and d(grad_z g)/dw = dC' gb + C' J' Gamma dtheta.
    Extended partial = 0;
    VecQ Jd{};  // J' Gamma dtheta, over the rows
    for (int k = 0; k < L.K; ++k) {
      if (tables[static_cast<size_t>(k)].N == 0) continue;
      const TableAt& ta = at[static_cast<size_t>(k)];
      const auto dt = directionOf(k, df, dbFixedZ);
      for (int l = 0; l < pm; ++l) partial += ta.d.gradient[static_cast<size_t>(l)] * dt[static_cast<size_t>(l)];
      for (size_t r = 0; r < q; ++r) {
        if (!L.applies(r, k)) continue;
        for (int l = 0; l < pm; ++l) Jd[r] += ta.Hu[r][static_cast<size_t>(l)] * dt[static_cast<size_t>(l)];
      }
    }
    VecQ rhs{}, dz{};
    for (size_t a = 0; a < q; ++a) {
      Extended s = 0;
      for (size_t r = 0; r < q; ++r) s += dC[r][a] * gb[r] + C[r][a] * Jd[r];
      rhs[a] = -s;
    }
    CholeskySolve(fit.R, q, rhs, dz);
    slopes[fi] = dz;
    // The whole change of b: dC z + C dz.
    VecQ db = dbFixedZ;
    for (size_t r = 0; r < q; ++r) {
      Extended s = 0;
      for (size_t c = 0; c < q; ++c) s += C[r][c] * dz[c];
      db[r] += s;
    }
    Extended logDet = 0;  // d ln|R| = tr(H^-1 dH) / 2
    for (int k = 0; k < L.K; ++k) {
      if (tables[static_cast<size_t>(k)].N == 0) continue;
      logDet += alongT(at[static_cast<size_t>(k)], directionOf(k, df, db)) / 2;
    }
    // tr(H^-1 C' Hb dC), the change of H through C (both sides, halved).
    for (size_t a = 0; a < q; ++a)
      for (size_t c = 0; c < q; ++c) {
        Extended ChbdC = 0;  // (C' Hb dC)[c][a]
        for (size_t r = 0; r < q; ++r)
          for (size_t t = 0; t < q; ++t) ChbdC += C[r][c] * Hb[r][t] * dC[t][a];
        logDet += Hinv[a][c] * ChbdC;
      }
    Extended gzdz = 0;
    for (size_t a = 0; a < q; ++a) gzdz += gz[a] * dz[a];
    grad[fi] += partial + gzdz + logDet;
    if (parts) {
      // dH = dC' Hb C + C' Hb dC + C' dHb C, dHb through the tables' third derivatives along dtheta.
      MatQ dHb{};
      for (int k = 0; k < L.K; ++k) {
        if (tables[static_cast<size_t>(k)].N == 0) continue;
        const TableAt& ta = at[static_cast<size_t>(k)];
        const auto dt = directionOf(k, df, db);
        for (size_t r = 0; r < q; ++r)
          for (size_t c = 0; c < q; ++c)
            for (int l = 0; l < pm; ++l) dHb[r][c] += ta.D3[r * q + c][static_cast<size_t>(l)] * dt[static_cast<size_t>(l)];
      }
      MatQ dH{};
      for (size_t a = 0; a < q; ++a)
        for (size_t c = 0; c < q; ++c) {
          Extended v = 0;
          for (size_t r = 0; r < q; ++r)
            for (size_t t = 0; t < q; ++t)
              v += dC[r][a] * Hb[r][t] * C[t][c] + C[r][a] * Hb[r][t] * dC[t][c] + C[r][a] * dHb[r][t] * C[t][c];
          dH[a][c] = v;
        }
      parts->df[fi] = df;
      parts->dC[fi] = dC;
      parts->dH[fi] = dH;
      parts->logDet[fi] = logDet;
    }
  }
  return true;
}

// Node n of the product rule (q dimensions, `nodes` each): its log weight,
// t't, the move y = sqrt(2) R'^-1 t (back substitution with the upper
// triangle R') and the point z = z^ + y.
void nodeOf(size_t n, size_t q, int nodes, const std::vector<Extended>& gx, const std::vector<Extended>& gw,
            const MatQ& R, const VecQ& zHat, VecQ& y, VecQ& z, Extended& logW, Extended& tt) {
  size_t rest = n;
  VecQ t{};
  for (size_t a = 0; a < q; ++a) {
    const size_t index = rest % static_cast<size_t>(nodes);
    rest /= static_cast<size_t>(nodes);
    t[a] = gx[index];
    logW += std::log(gw[index]);
    tt += t[a] * t[a];
  }
  for (size_t a = q; a-- > 0;) {
    Extended s = std::numbers::sqrt2_v<Extended> * t[a];
    for (size_t m = a + 1; m < q; ++m) s -= R[m][a] * y[m];
    y[a] = s / R[a][a];
  }
  for (size_t a = 0; a < q; ++a) z[a] = zHat[a] + y[a];
}

// The gradient of the adaptive quadrature -ln L_i = ln|R| + (q/2) ln pi -
// ln sum_t W_t exp(-g(z_t) + t't), z_t = z^ + y_t, y_t = sqrt(2) R'^-1 t, over
// the free working parameters, added to `grad`: d ln|R| as with Laplace's
// method, and the nodes' mean of dg(z_t)/dw under their weights, where z_t
// moves with z^ and with R (dR = R Phi(R^-1 dH R'^-1), Phi the lower
// triangle with half the diagonal): dy_t = -R'^-1 dR' y_t. `value` gets the
// marginal nll, summed as marginalOf sums it. False where a table has no
// likelihood at z^.
bool quadratureGradient(const Layout& L, const std::vector<RatingCounts>& tables, const std::vector<Extended>& w,
                        const std::vector<Extended>& fixed, const MatQ& C, const InnerFit& fit, const VecQ& zHat,
                        TableBuffers& buffers, const std::vector<int>& free, int nodes,
                        const std::vector<Extended>& gx, const std::vector<Extended>& gw, std::vector<Extended>& grad,
                        std::vector<VecQ>& slopes, Extended& value) {
  const size_t q = L.effects.size();
  const size_t nf = free.size();
  const int first = L.uv ? 2 : 1;
  const int pm = first + L.N - 1;
  QuadratureParts parts;
  parts.df.resize(nf);
  parts.dC.resize(nf);
  parts.dH.resize(nf);
  parts.logDet.resize(nf);
  std::vector<Extended> unused(nf, 0);
  if (!laplaceGradient(L, tables, w, fixed, C, fit, zHat, buffers.at, free, unused, slopes, &parts)) return false;
  // dR' per free parameter: dR = R Phi(X), X = R^-1 dH R'^-1.
  std::vector<MatQ> dR(nf);
  for (size_t fi = 0; fi < nf; ++fi) {
    MatQ Y{}, X{};  // Y = R^-1 dH (forward substitution by columns), X = Y R'^-1 = (R^-1 Y')'
    for (size_t c = 0; c < q; ++c)
      for (size_t a = 0; a < q; ++a) {
        Extended v = parts.dH[fi][a][c];
        for (size_t m = 0; m < a; ++m) v -= fit.R[a][m] * Y[m][c];
        Y[a][c] = v / fit.R[a][a];
      }
    for (size_t r = 0; r < q; ++r)
      for (size_t a = 0; a < q; ++a) {
        Extended v = Y[r][a];
        for (size_t m = 0; m < a; ++m) v -= fit.R[a][m] * X[r][m];
        X[r][a] = v / fit.R[a][a];
      }
    for (size_t a = 0; a < q; ++a)
      for (size_t c = 0; c <= a; ++c) {
        Extended v = 0;
        for (size_t m = c; m <= a; ++m) v += fit.R[a][m] * (m == c ? X[m][c] / 2 : X[m][c]);
        dR[fi][a][c] = v;
      }
  }
  Extended logDetR = 0;
  for (size_t a = 0; a < q; ++a) logDetR += std::log(fit.R[a][a]);
  size_t count = 1;
  for (size_t a = 0; a < q; ++a) count *= static_cast<size_t>(nodes);
  Extended sum = 0;
  std::vector<Extended> weighted(nf, 0);
  Inner at;
  std::array<Extended, kMaxParameters> theta{};
  for (size_t n = 0; n < count; ++n) {
    VecQ y{}, z{};
    Extended logW = 0, tt = 0;
    nodeOf(n, q, nodes, gx, gw, fit.R, zHat, y, z, logW, tt);
    innerEval(L, tables, fixed, C, z.data(), true, at, buffers.trial.data());
    if (!at.defined) continue;  // the data have likelihood 0 there
    const Extended weight = std::exp(logW - (at.g - fit.g) + tt);
    sum += weight;
    for (size_t fi = 0; fi < nf; ++fi) {
      // dz_t = dz^ - R'^-1 dR' y (back substitution with the upper triangle R').
      VecQ v{}, x{};
      for (size_t a = 0; a < q; ++a)
        for (size_t m = a; m < q; ++m) v[a] += dR[fi][m][a] * y[m];
      for (size_t a = q; a-- > 0;) {
        Extended s = v[a];
        for (size_t m = a + 1; m < q; ++m) s -= fit.R[m][a] * x[m];
        x[a] = s / fit.R[a][a];
      }
      // dg at z_t: the tables' gradients along the change of theta at fixed z
      // (df, and dC z_t), and grad_z g along dz_t.
      VecQ dbFixed{};
      for (size_t r = 0; r < q; ++r)
        for (size_t c = 0; c < q; ++c) dbFixed[r] += parts.dC[fi][r][c] * z[c];
      Extended dg = 0;
      for (int k = 0; k < L.K; ++k) {
        if (tables[static_cast<size_t>(k)].N == 0) continue;
        thetaOf(L, parts.df[fi], dbFixed, k, theta.data());
        const FixedDerivatives& d = buffers.trial[static_cast<size_t>(k)];
        for (int l = 0; l < pm; ++l) dg += d.gradient[static_cast<size_t>(l)] * theta[static_cast<size_t>(l)];
      }
      for (size_t a = 0; a < q; ++a) dg += at.grad[a] * (slopes[fi][a] - x[a]);
      weighted[fi] += weight * dg;
    }
  }
  value = fit.g + logDetR + static_cast<Extended>(q) / 2 * kLogPi - std::log(sum);
  for (size_t fi = 0; fi < nf; ++fi) grad[fi] += parts.logDet[fi] + weighted[fi] / sum;
  return true;
}

// -ln L_i by Laplace's method (nodes 1) or adaptive quadrature.
Extended marginalOf(const Layout& L, const std::vector<RatingCounts>& tables, const std::vector<Extended>& fixed,
                    const MatQ& C, const InnerFit& fit, const VecQ& zHat, int nodes,
                    const std::vector<Extended>& gx, const std::vector<Extended>& gw) {
  const size_t q = L.effects.size();
  Extended logDet = 0;
  for (size_t a = 0; a < q; ++a) logDet += std::log(fit.R[a][a]);
  if (nodes == 1) return fit.g + logDet;
  // Every node of the product rule; the sum is taken relative to exp(-g^).
  size_t count = 1;
  for (size_t a = 0; a < q; ++a) count *= static_cast<size_t>(nodes);
  Extended sum = 0;
  Inner at;
  for (size_t n = 0; n < count; ++n) {
    VecQ y{}, z{};
    Extended logW = 0, tt = 0;
    nodeOf(n, q, nodes, gx, gw, fit.R, zHat, y, z, logW, tt);
    innerEval(L, tables, fixed, C, z.data(), false, at);
    if (!at.defined) continue;  // the data have likelihood 0 there
    sum += std::exp(logW - (at.g - fit.g) + tt);
  }
  return fit.g + logDet + static_cast<Extended>(q) / 2 * kLogPi - std::log(sum);
}

// The whole study's marginal nll at a working vector, with the warm starts of
// the inner fits carried along.
struct Evaluator {
  const GroupData& data;
  const Layout& L;
  int nodes;
  std::vector<Extended> gx, gw;
  std::vector<VecQ> warm;
  TableBuffers tables;  // the tables' derivatives of the participant at hand
  // dz^/dw per participant and free parameter at the last point withGradient
  // saw: a nearby point's inner fits start from the modes moved along them.
  std::vector<std::vector<VecQ>> slopes;

  Evaluator(const GroupData& d, const Layout& l, int n) : data(d), L(l), nodes(n), warm(d.participants.size()) {
    tables.at.resize(static_cast<size_t>(l.K));
    tables.trial.resize(static_cast<size_t>(l.K));
    GaussHermite(n, gx, gw);
    for (auto& z : warm) z.fill(0);
  }

  // Every fit, profile and test evaluates here, participant by participant:
  // the place where a cancel is seen soonest.
  void stopIfCancelled() const {
    if (L.cancel && L.cancel->load(std::memory_order_relaxed)) throw FitCancelled{};
  }

  Extended operator()(const std::vector<Extended>& w) {
    const std::vector<Extended> fixed = fixedOf(L, w);
    const MatQ C = cholOf(L, w);
    Extended total = 0;
    for (size_t i = 0; i < data.participants.size(); ++i) {
      stopIfCancelled();
      const InnerFit fit = innerFit(L, data.tables[i], fixed, C, warm[i]);
      if (!fit.defined) return kInf;
      total += marginalOf(L, data.tables[i], fixed, C, fit, warm[i], nodes, gx, gw);
    }
    return std::isfinite(total) ? total : kInf;
  }

  bool gradientOf(const std::vector<Extended>& w, const std::vector<int>& free, Extended& value,
                  std::vector<Extended>& grad) {
    return withGradient(w, free, value, grad);
  }

  // The value with its gradient over the free parameters, analytic with
  // Laplace's method and with quadrature; false where the value or the
  // gradient is not defined.
  bool withGradient(const std::vector<Extended>& w, const std::vector<int>& free, Extended& value,
                    std::vector<Extended>& grad) {
    const std::vector<Extended> fixed = fixedOf(L, w);
    const MatQ C = cholOf(L, w);
    grad.assign(free.size(), 0);
    slopes.resize(data.participants.size());
    Extended total = 0;
    for (size_t i = 0; i < data.participants.size(); ++i) {
      stopIfCancelled();
      slopes[i].resize(free.size());
      const InnerFit fit = innerFit(L, data.tables[i], fixed, C, warm[i], &tables);
      if (!fit.defined) return false;
      if (nodes != 1) {
        Extended part = 0;
        if (!quadratureGradient(L, data.tables[i], w, fixed, C, fit, warm[i], tables, free, nodes, gx, gw, grad,
                                slopes[i], part))
          return false;
        total += part;
        continue;
      }
      total += marginalOf(L, data.tables[i], fixed, C, fit, warm[i], nodes, gx, gw);
      if (!laplaceGradient(L, data.tables[i], w, fixed, C, fit, warm[i], tables.at, free, grad, slopes[i])) return false;
    }
    value = total;
    return std::isfinite(total);
  }

  // The warm starts for a point `move` (over the free parameters) away from
  // the one whose modes are `centre` and whose slopes are `along`: the modes
  // moved to first order. Without slopes for these free parameters, the
  // modes themselves.
  void predict(const std::vector<VecQ>& centre, const std::vector<std::vector<VecQ>>& along,
               const std::vector<Extended>& move) {
    warm = centre;
    if (along.size() != warm.size()) return;
    for (size_t i = 0; i < warm.size(); ++i) {
      if (along[i].size() != move.size()) return (void)(warm = centre);
      for (size_t a = 0; a < move.size(); ++a)
        if (move[a] != 0)
          for (size_t r = 0; r < L.effects.size(); ++r) warm[i][r] += move[a] * along[i][a][r];
    }
  }
};

using Matrix2 = std::vector<std::vector<Extended>>;

// A start for the group values: the pooled tables of each condition fitted alone.
std::vector<Extended> startOf(const GroupData& data, const Layout& L) {
  const RatingModel model = L.uv ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
  std::vector<Extended> w(static_cast<size_t>(L.total), 0);
  std::vector<Extended> criteria(static_cast<size_t>(L.N - 1), 0);
  Extended lnR = 0;
  int fitted = 0;
  for (int k = 0; k < L.K; ++k) {
    RatingCounts pooled;
    pooled.N = L.N;
    for (const auto& tables : data.tables) {
      const RatingCounts& t = tables[static_cast<size_t>(k)];
      if (t.N == 0) continue;
      for (int j = 1; j <= L.N; ++j) {
        pooled.noise[static_cast<size_t>(j)] += t.noise[static_cast<size_t>(j)];
        pooled.signal[static_cast<size_t>(j)] += t.signal[static_cast<size_t>(j)];
      }
    }
    std::vector<Extended> start{1};
    if (L.uv) start.push_back(0);
    for (int j = 0; j < L.N - 1; ++j) start.push_back(-1 + 2.5L * j / std::max(1, L.N - 2));
    Extended dPrime = 1;
    try {
      const NewtonSummary s = NewtonFit(model, pooled, start);
      if (s.converged) {
        dPrime = s.theta[0];
        if (L.uv) lnR += s.theta[1];
        const size_t c0 = L.uv ? 2 : 1;
        for (int j = 0; j < L.N - 1; ++j) criteria[static_cast<size_t>(j)] += s.theta[c0 + static_cast<size_t>(j)];
        ++fitted;
      }
    } catch (const MarquelinError&) {
      // a condition whose pooled table cannot be fitted starts from the plain values
    }
    w[static_cast<size_t>(k)] = dPrime;
  }
  if (fitted == 0) {
    for (int j = 0; j < L.N - 1; ++j) criteria[static_cast<size_t>(j)] = -1 + 2.5L * j / std::max(1, L.N - 2);
    fitted = 1;
  }
  if (L.uv) w[static_cast<size_t>(L.K)] = lnR / fitted;
  w[static_cast<size_t>(L.first)] = criteria[0] / fitted;
  for (int j = 1; j < L.N - 1; ++j) {
    const Extended gap = (criteria[static_cast<size_t>(j)] - criteria[static_cast<size_t>(j - 1)]) / fitted;
    w[static_cast<size_t>(L.first + j)] = std::log(std::max(gap, Extended(1e-3L)));
  }
  for (size_t e = 0; e < L.cov.size(); ++e)
    w[static_cast<size_t>(L.fixedCount) + e] = L.cov[e].first == L.cov[e].second ? std::log(kStartSd) : 0;
  return w;
}

// Solves A x = b for the symmetric positive definite A (n x n); false when it is not.
bool spdSolve(const Matrix2& A, const std::vector<Extended>& b, std::vector<Extended>& x) {
  const size_t n = b.size();
  Matrix2 R(n, std::vector<Extended>(n, 0));
  if (CholeskyFactor(A, n, R, 1e-18L) != CholeskyOutcome::Factored) return false;
  x.assign(n, 0);
  CholeskySolve(R, n, b, x);
  return true;
}

// An outer fit's end: the working vector, which entries it held, the
// marginal nll, and its gradient and curvature over the free entries.
struct OuterFit {
  std::vector<Extended> w;
  std::vector<bool> held;
  Extended nll = kInf;
  std::vector<Extended> grad;  // over the free parameters
  Matrix2 hess;
  bool converged = false;
  int iterations = 0;
  std::string stopReason;
};

// Gradient (five-point) and Hessian (second differences) of f over the free parameters.
void differences(Evaluator& f, const std::vector<Extended>& w, Extended f0, const std::vector<int>& free,
                 std::vector<Extended>& grad, Matrix2& hess) {
  const size_t n = free.size();
  const Extended h = kDiffStep;
  grad.assign(n, 0);
  hess.assign(n, std::vector<Extended>(n, 0));
  auto at = [&](std::initializer_list<std::pair<size_t, Extended>> moves) {
    std::vector<Extended> x = w;
    for (auto [a, s] : moves) x[static_cast<size_t>(free[a])] += s;
    return f(x);
  };
  for (size_t a = 0; a < n; ++a) {
    const Extended p1 = at({{a, h}}), m1 = at({{a, -h}}), p2 = at({{a, 2 * h}}), m2 = at({{a, -2 * h}});
    grad[a] = (-p2 + 8 * p1 - 8 * m1 + m2) / (12 * h);
    hess[a][a] = (p1 - 2 * f0 + m1) / (h * h);
  }
  for (size_t a = 0; a < n; ++a)
    for (size_t c = a + 1; c < n; ++c) {
      const Extended pp = at({{a, h}, {c, h}}), pm = at({{a, h}, {c, -h}}), mp = at({{a, -h}, {c, h}}),
                     mm = at({{a, -h}, {c, -h}});
      hess[a][c] = hess[c][a] = (pp - pm - mp + mm) / (4 * h * h);
    }
}

constexpr Extended kGradientDiffStep = 1e-4L;  // difference step of the analytic gradient for the Hessian

// The gradient and Hessian of f over the free parameters: the analytic
// gradient and its difference (central for the final information, forward
// while iterating). Where the analytic gradient has no value, both are
// differences of the marginal nll.
void derivatives(Evaluator& f, const std::vector<Extended>& w, Extended f0, const std::vector<int>& free, bool central,
                 std::vector<Extended>& grad, Matrix2& hess) {
  const size_t n = free.size();
  Extended value = 0;
  std::vector<Extended> g0;
  if (!f.withGradient(w, free, value, g0)) return differences(f, w, f0, free, grad, hess);
  const auto warm = f.warm;  // every shifted point starts its inner fits from here, moved along the slopes
  const auto slopes = f.slopes;
  auto restore = [&] { f.warm = warm, f.slopes = slopes; };
  hess.assign(n, std::vector<Extended>(n, 0));
  const Extended h = kGradientDiffStep;
  for (size_t a = 0; a < n; ++a) {
    std::vector<Extended> up, down, move(n, 0);
    std::vector<Extended> x = w;
    x[static_cast<size_t>(free[a])] += h;
    move[a] = h;
    f.predict(warm, slopes, move);
    if (!f.withGradient(x, free, value, up)) return restore(), differences(f, w, f0, free, grad, hess);
    if (central) {
      x[static_cast<size_t>(free[a])] = w[static_cast<size_t>(free[a])] - h;
      move[a] = -h;
      f.predict(warm, slopes, move);
      if (!f.withGradient(x, free, value, down)) return restore(), differences(f, w, f0, free, grad, hess);
      for (size_t c = 0; c < n; ++c) hess[a][c] = (up[c] - down[c]) / (2 * h);
    } else {
      for (size_t c = 0; c < n; ++c) hess[a][c] = (up[c] - g0[c]) / h;
    }
  }
  restore();
  for (size_t a = 0; a < n; ++a)
    for (size_t c = a + 1; c < n; ++c) hess[a][c] = hess[c][a] = (hess[a][c] + hess[c][a]) / 2;
  grad = g0;
}

// A log diagonal that has run below the boundary mark, with its row's other
// entries near 0 too: the variance is 0. Its row is held at 0 from here on.
// True when one was dropped.
bool dropBoundary(const Layout& L, std::vector<Extended>& w, std::vector<bool>& held) {
  bool dropped = false;
  for (size_t e = 0; e < L.cov.size(); ++e) {
    const auto [r, c] = L.cov[e];
    const size_t m = static_cast<size_t>(L.fixedCount) + e;
    if (r != c || held[m] || !(w[m] < kBoundaryLogSd)) continue;
    bool rowSmall = true;
    for (size_t o = 0; o < L.cov.size(); ++o)
      if (L.cov[o].first == r && L.cov[o].second != r && std::fabs(w[static_cast<size_t>(L.fixedCount) + o]) > 1e-4L)
        rowSmall = false;
    if (!rowSmall) continue;
    for (size_t o = 0; o < L.cov.size(); ++o)
      if (L.cov[o].first == r || L.cov[o].second == r) {
        const size_t mo = static_cast<size_t>(L.fixedCount) + o;
        held[mo] = true;
        w[mo] = L.cov[o].first == L.cov[o].second ? -kInf : 0;
      }
    dropped = true;
  }
  return dropped;
}

std::vector<int> freeOf(const Layout& L, const std::vector<bool>& held) {
  std::vector<int> free;
  for (int m = 0; m < L.total; ++m)
    if (!held[static_cast<size_t>(m)]) free.push_back(m);
  return free;
}

// The block of a matrix over all working parameters that the free ones span, and back.
Matrix2 restrictTo(const Matrix2& full, const std::vector<int>& free) {
  Matrix2 out(free.size(), std::vector<Extended>(free.size(), 0));
  for (size_t a = 0; a < free.size(); ++a)
    for (size_t c = 0; c < free.size(); ++c)
      out[a][c] = full[static_cast<size_t>(free[a])][static_cast<size_t>(free[c])];
  return out;
}

Matrix2 expandFrom(const Matrix2& block, const std::vector<int>& free, int total) {
  Matrix2 out(static_cast<size_t>(total), std::vector<Extended>(static_cast<size_t>(total), 0));
  for (size_t a = 0; a < free.size(); ++a)
    for (size_t c = 0; c < free.size(); ++c)
      out[static_cast<size_t>(free[a])][static_cast<size_t>(free[c])] = block[a][c];
  return out;
}

OuterFit outerFitDamped(Evaluator& f, const Layout& L, std::vector<Extended> w, std::vector<bool> held,
                        int maxIterations, bool information);

// The outer fit by quasi-Newton steps on the analytic gradient: the
// curvature starts as `curvature` (over all working
// parameters) or a difference of the gradient, and is updated by BFGS from
// each step's change of the gradient; a step that finds no decrease along it
// differences the curvature afresh. At convergence the observed information
// (the central difference of the gradient) checks the Newton decrement once
// more, and steps on from there if it is not yet small. Falls back to the
// damped Newton fit where the gradient has no value.
OuterFit quasiNewtonFit(Evaluator& f, const Layout& L, std::vector<Extended> w, std::vector<bool> held,
                        int maxIterations, bool information, const Matrix2* curvature) {
  OuterFit out;
  std::vector<int> free = freeOf(L, held);
  Extended value = 0;
  std::vector<Extended> grad;
  if (!f.gradientOf(w, free, value, grad)) return outerFitDamped(f, L, w, held, maxIterations, information);
  Matrix2 B;                 // the curvature over the free parameters
  bool differenced = false;  // B is a fresh difference of the gradient at w
  bool verified = false;     // B is the central difference: the observed information
  auto difference = [&](bool central) {
    derivatives(f, w, value, free, central, grad, B);
    differenced = true;
    verified = central;
  };
  if (curvature && !curvature->empty()) B = restrictTo(*curvature, free);
  else difference(false);
  while (out.iterations < maxIterations) {
    if (dropBoundary(L, w, held)) {
      const std::vector<int> kept = free;
      free = freeOf(L, held);
      B = restrictTo(expandFrom(B, kept, L.total), free);
      if (!f.gradientOf(w, free, value, grad)) return outerFitDamped(f, L, w, held, maxIterations, information);
      differenced = verified = false;
      continue;
    }
    const size_t n = free.size();
    std::vector<Extended> minusG(n), step;
    for (size_t a = 0; a < n; ++a) minusG[a] = -grad[a];
    if (!spdSolve(B, minusG, step)) {
      if (!differenced) {
        difference(false);
        continue;
      }
      // A difference that is not positive definite (far from the maximum):
      // its diagonal is raised until it is, and the updates go on from there
      // (steepest descent, scaled, where no shift does).
      bool shifted = false;
      for (Extended mu = 1e-6L; mu <= 1e30L && !shifted; mu *= 10) {
        Matrix2 A = B;
        for (size_t a = 0; a < n; ++a) A[a][a] += mu * std::max(std::fabs(B[a][a]), Extended(1));
        if (spdSolve(A, minusG, step)) B = A, shifted = true;
      }
      if (!shifted) step = minusG;
    }
    Extended slope = 0;  // g's, negative along a descent direction
    for (size_t a = 0; a < n; ++a) slope += grad[a] * step[a];
    if (-slope / 2 <= kOuterDecrementTol) {
      if (!information || verified) {
        out.converged = true;
        break;
      }
      difference(true);  // the observed information, and the decrement by it
      continue;
    }
    // Many steps without convergence (a flat ridge, e.g. a correlation near
    // +-1, where the updates learn the curvature slowly): damped Newton steps
    // on the differenced curvature take over from here.
    if (out.iterations >= kQuasiIterations) {
      OuterFit rest = outerFitDamped(f, L, w, held, maxIterations - out.iterations, information);
      rest.iterations += out.iterations;
      return rest;
    }
    ++out.iterations;
    Extended longest = 0;
    for (Extended x : step) longest = std::max(longest, std::fabs(x));
    const Extended scale = longest > kMaxOuterStep ? kMaxOuterStep / longest : 1;
    // Backtracking until the nll falls by a part of what the slope promises.
    bool moved = false;
    std::vector<Extended> trial, nextGrad;
    Extended next = 0, t = scale;
    const auto centre = f.warm;  // the modes at w, and their slopes: each trial's inner fits start from them
    const auto along = f.slopes;
    for (int halving = 0; halving < 40 && !moved; ++halving, t /= 2) {
      trial = w;
      std::vector<Extended> move(n);
      for (size_t a = 0; a < n; ++a) trial[static_cast<size_t>(free[a])] += move[a] = t * step[a];
      f.predict(centre, along, move);
      moved = f.gradientOf(trial, free, next, nextGrad) && next <= value + 1e-4L * t * slope;
      if (moved) break;
    }
    if (!moved) {
      if (!differenced) {
        difference(false);
        continue;
      }
      out.stopReason = "the outer fit stalled: no step lowers the marginal likelihood";
      break;
    }
    // BFGS: B + y y'/y's - B s s' B / s'B s, skipped where y's is not positive.
    std::vector<Extended> sv(n), y(n), Bs(n, 0);
    Extended ys = 0, sBs = 0;
    for (size_t a = 0; a < n; ++a) sv[a] = t * step[a], y[a] = nextGrad[a] - grad[a], ys += y[a] * sv[a];
    for (size_t a = 0; a < n; ++a)
      for (size_t c = 0; c < n; ++c) Bs[a] += B[a][c] * sv[c];
    for (size_t a = 0; a < n; ++a) sBs += sv[a] * Bs[a];
    if (ys > 1e-12L * std::sqrt(std::max(Extended(0), sBs * ys)) && sBs > 0)
      for (size_t a = 0; a < n; ++a)
        for (size_t c = 0; c < n; ++c) B[a][c] += y[a] * y[c] / ys - Bs[a] * Bs[c] / sBs;
    w = trial;
    value = next;
    grad = nextGrad;
    differenced = verified = false;
  }
  if (!out.converged && out.stopReason.empty()) out.stopReason = "the outer fit reached its iteration limit";
  if (information && !verified) difference(true);
  f(w);  // the warm starts at the final point
  out.w = w;
  out.held = held;
  out.nll = value;
  out.grad = grad;
  out.hess = B;
  return out;
}

// The outer fit, by quasi-Newton steps (damped Newton steps where the
// gradient has no value at the start). With `information` false (a
// constrained fit whose maximum alone is wanted) the final Hessian is not
// recomputed. `curvature`, over all working parameters, starts the
// quasi-Newton curvature (a profile's fits start from the maximum's).
OuterFit outerFit(Evaluator& f, const Layout& L, std::vector<Extended> w, std::vector<bool> held, int maxIterations,
                  bool information = true, const Matrix2* curvature = nullptr) {
  if (std::isfinite(f(w))) return quasiNewtonFit(f, L, w, held, maxIterations, information, curvature);
  return outerFitDamped(f, L, w, held, maxIterations, information);
}

// The outer Levenberg-Marquardt fit over the free working parameters, on
// differences (quadrature) or the analytic gradient's differences.
OuterFit outerFitDamped(Evaluator& f, const Layout& L, std::vector<Extended> w, std::vector<bool> held,
                        int maxIterations, bool information) {
  OuterFit out;
  Extended value = f(w);
  if (!std::isfinite(value))
    throw MarquelinError("the group model has no defined likelihood at its start (a participant's table cannot be fitted)");
  Extended lambda = 1e-4L;  // Levenberg-Marquardt damping: near 0, plain Newton steps
  std::vector<int> free = freeOf(L, held);
  std::vector<Extended> grad;
  Matrix2 hess;
  bool fresh = false;  // grad and hess belong to w
  while (out.iterations < maxIterations) {
    if (!fresh) derivatives(f, w, value, free, false, grad, hess), fresh = true;
    if (dropBoundary(L, w, held)) {
      free = freeOf(L, held);
      value = f(w);
      fresh = false;
      lambda = 1e-4L;
      continue;
    }
    const size_t n = free.size();
    std::vector<Extended> minusG(n), step;
    for (size_t a = 0; a < n; ++a) minusG[a] = -grad[a];
    if (spdSolve(hess, minusG, step)) {
      Extended decrement = 0;
      for (size_t a = 0; a < n; ++a) decrement += grad[a] * -step[a];
      if (decrement / 2 <= kOuterDecrementTol) {
        out.converged = true;
        break;
      }
    }
    ++out.iterations;
    // (H + lambda diag) h = -g; a step that does not lower the nll raises lambda.
    Matrix2 A = hess;
    for (size_t a = 0; a < n; ++a) A[a][a] += lambda * std::max(std::fabs(hess[a][a]), Extended(1));
    if (!spdSolve(A, minusG, step)) {
      lambda = lambda * 10 + 1e-6L;
      if (lambda > 1e30L) {
        out.stopReason = "the outer fit stalled: no step lowers the marginal likelihood";
        break;
      }
      continue;
    }
    Extended longest = 0;
    for (Extended s : step) longest = std::max(longest, std::fabs(s));
    const Extended scale = longest > kMaxOuterStep ? kMaxOuterStep / longest : 1;
    std::vector<Extended> trial = w;
    for (size_t a = 0; a < n; ++a) trial[static_cast<size_t>(free[a])] += scale * step[a];
    const Extended next = f(trial);
    if (next < value) {
      w = trial;
      value = next;
      fresh = false;
      lambda = std::max(lambda / 5, Extended(1e-12L));
    } else {
      lambda = lambda * 8 + 1e-6L;
      if (lambda > 1e30L) {
        out.stopReason = "the outer fit stalled: no step lowers the marginal likelihood";
        break;
      }
    }
  }
  if (!out.converged && out.stopReason.empty()) out.stopReason = "the outer fit reached its iteration limit";
  if (information) derivatives(f, w, value, free, true, grad, hess);  // the final information, central
  f(w);  // the warm starts at the final point
  out.w = w;
  out.held = held;
  out.nll = value;
  out.grad = grad;
  out.hess = hess;
  return out;
}

void checkData(const GroupData& data, const GroupOptions& options) {
  if (data.N < 2 || data.N > kMaxFittedCategories)
    throw InvalidArgument("a group fit needs 2 to 24 categories, not " + std::to_string(data.N));
  if (data.conditions.empty()) throw InvalidArgument("a group fit needs at least one condition");
  if (data.participants.size() < 2)
    throw InvalidArgument("a group fit needs at least 2 participants, not " + std::to_string(data.participants.size()));
  if (data.tables.size() != data.participants.size()) throw InvalidArgument("a group fit needs one row of tables per participant");
  for (const auto& row : data.tables) {
    if (row.size() != data.conditions.size()) throw InvalidArgument("a group fit needs one table per condition");
    for (const RatingCounts& t : row)
      if (t.N != 0 && t.N != data.N) throw InvalidArgument("every table of a group fit needs the study's categories");
  }
  if (options.nodes < 1 || options.nodes > kMaxNodes)
    throw InvalidArgument("quadrature takes 1 to 15 nodes, not " + std::to_string(options.nodes));
  if (options.random[kRandomLogR] && options.model != RatingModel::UnequalVariance)
    throw InvalidArgument("a random R needs the unequal-variance model");
  if (!options.random[0] && !options.random[1] && !options.random[2])
    throw InvalidArgument("a group fit needs at least one random effect");
  const size_t q = layoutOf(data, options).effects.size();
  if (q > kMaxRandomEffects)
    throw InvalidArgument("a group fit takes at most " + std::to_string(kMaxRandomEffects) + " random effects, not " +
                          std::to_string(q) + " (a random d' per condition counts one per condition)");
  if (options.nodes > 1 && q > kMaxQuadratureEffects)
    throw InvalidArgument("quadrature takes at most " + std::to_string(kMaxQuadratureEffects) + " random effects, not " +
                          std::to_string(q) + "; Laplace's method (--quadrature 1) takes more");
}

// Whether a table's two rows do not overlap, or each row lies in one category.
bool degenerate(const RatingCounts& t) {
  int noiseLow = 0, noiseHigh = 0, signalLow = 0, signalHigh = 0, noiseCats = 0, signalCats = 0;
  for (int j = 1; j <= t.N; ++j) {
    if (t.noise[static_cast<size_t>(j)] > 0) {
      if (!noiseLow) noiseLow = j;
      noiseHigh = j, ++noiseCats;
    }
    if (t.signal[static_cast<size_t>(j)] > 0) {
      if (!signalLow) signalLow = j;
      signalHigh = j, ++signalCats;
    }
  }
  if (!noiseCats || !signalCats) return true;
  return (noiseCats == 1 && signalCats == 1) || noiseHigh <= signalLow || signalHigh <= noiseLow;
}

// The reported quantities as functions of the working vector: natural group
// values (with R after ln R), then the SDs and correlations of the chosen effects.
std::vector<Extended> reported(const Layout& L, const std::vector<Extended>& w) {
  std::vector<Extended> out = fixedOf(L, w);
  if (L.uv) out.insert(out.begin() + L.K + 1, std::exp(out[static_cast<size_t>(L.K)]));
  const MatQ C = cholOf(L, w);
  const size_t q = L.effects.size();
  MatQ S{};
  for (size_t a = 0; a < q; ++a)
    for (size_t c = 0; c < q; ++c)
      for (size_t m = 0; m < q; ++m) S[a][c] += C[a][m] * C[c][m];
  for (size_t a = 0; a < q; ++a) out.push_back(std::sqrt(S[a][a]));
  if (L.full)
    for (size_t a = 0; a < q; ++a)
      for (size_t c = a + 1; c < q; ++c) {
        const Extended scale = S[a][a] * S[c][c];  // 0 where a variance is on its boundary
        out.push_back(scale > 0 ? S[a][c] / std::sqrt(scale) : 0);
      }
  return out;
}

}  // namespace

const char* RandomEffectName(int effect) {
  switch (effect) {
    case kRandomDPrime: return "d_prime";
    case kRandomLogR: return "R";
    default: return "criteria";
  }
}

void GaussHermite(int n, std::vector<Extended>& nodes, std::vector<Extended>& weights) {
  if (n < 1 || n > kMaxNodes) throw InvalidArgument("quadrature takes 1 to 15 nodes, not " + std::to_string(n));
  // The orthonormal Hermite polynomials p_0..p_n at x; returns p_n and p_(n-1).
  auto hermite = [n](Extended x, Extended& pn1) {
    Extended p0 = 1 / std::sqrt(std::sqrt(std::numbers::pi_v<Extended>)), pm = 0;
    for (int j = 1; j <= n; ++j) {
      const Extended p = x * std::sqrt(Extended(2) / j) * p0 - std::sqrt(Extended(j - 1) / j) * pm;
      pm = p0;
      p0 = p;
    }
    pn1 = pm;
    return p0;
  };
  nodes.clear();
  weights.clear();
  // The roots lie in (-sqrt(2n+1), sqrt(2n+1)) and are at least 0.3 apart for
  // n <= 15: a scan finds each sign change, bisection and Newton polish it.
  const Extended end = std::sqrt(Extended(2 * n + 1));
  const int steps = 3989;  // odd and prime: no grid point falls on the root at 0 of an odd n
  Extended prevX = -end, prevP1 = 0, prevP = hermite(prevX, prevP1);
  for (int s = 1; s <= steps; ++s) {
    const Extended x = -end + 2 * end * s / steps;
    Extended p1 = 0;
    const Extended p = hermite(x, p1);
    if ((prevP < 0) != (p < 0)) {
      Extended lo = prevX, hi = x, plo = prevP;
      for (int it = 0; it < 200 && hi - lo > 0; ++it) {
        const Extended mid = (lo + hi) / 2;
        if (mid == lo || mid == hi) break;
        Extended q1 = 0;
        const Extended pm = hermite(mid, q1);
        if ((pm < 0) == (plo < 0)) lo = mid, plo = pm;
        else hi = mid;
      }
      Extended root = (lo + hi) / 2, q1 = 0;
      hermite(root, q1);
      // The Christoffel weight, 1 / (n p_(n-1)(x)^2) in the orthonormal polynomials.
      nodes.push_back(root);
      weights.push_back(1 / (n * q1 * q1));
    }
    prevX = x, prevP = p;
  }
  assert(static_cast<int>(nodes.size()) == n);
}

Extended GroupMarginalNll(const GroupData& data, const GroupOptions& options, const std::vector<Extended>& fixed,
                          const std::vector<std::vector<Extended>>& sigma) {
  checkData(data, options);
  const Layout L = layoutOf(data, options);
  const size_t q = L.effects.size();
  MatQ S{};
  for (size_t a = 0; a < q; ++a)
    for (size_t c = 0; c < q; ++c) S[a][c] = sigma[a][c];
  const MatQ C = cholOfSigma(S, q);
  std::vector<Extended> gx, gw;
  GaussHermite(options.nodes, gx, gw);
  Extended total = 0;
  for (size_t i = 0; i < data.participants.size(); ++i) {
    VecQ z{};
    const InnerFit fit = innerFit(L, data.tables[i], fixed, C, z);
    if (!fit.defined) return kInf;
    total += marginalOf(L, data.tables[i], fixed, C, fit, z, options.nodes, gx, gw);
  }
  return total;
}

Extended GroupWorkingNll(const GroupData& data, const GroupOptions& options, const std::vector<Extended>& working) {
  checkData(data, options);
  const Layout L = layoutOf(data, options);
  if (static_cast<int>(working.size()) != L.total) throw InvalidArgument("the working vector has the wrong length");
  Evaluator f(data, L, options.nodes);
  const Extended value = f(working);
  if (!std::isfinite(value)) throw MarquelinError("the group model has no defined likelihood here");
  return value;
}

std::vector<Extended> GroupWorkingGradient(const GroupData& data, const GroupOptions& options,
                                           const std::vector<Extended>& working) {
  checkData(data, options);
  const Layout L = layoutOf(data, options);
  if (static_cast<int>(working.size()) != L.total) throw InvalidArgument("the working vector has the wrong length");
  Evaluator f(data, L, options.nodes);
  std::vector<int> free(static_cast<size_t>(L.total));
  for (int m = 0; m < L.total; ++m) free[static_cast<size_t>(m)] = m;
  Extended value = 0;
  std::vector<Extended> grad;
  if (!f.withGradient(working, free, value, grad)) throw MarquelinError("the group model has no defined gradient here");
  return grad;
}

GroupResult FitGroup(const GroupData& data, const GroupOptions& options) {
  checkData(data, options);
  const Layout L = layoutOf(data, options);
  Evaluator f(data, L, options.nodes);
  const std::vector<Extended> start = startOf(data, L);
  OuterFit fit = outerFit(f, L, start, std::vector<bool>(static_cast<size_t>(L.total), false), options.maxIterations);

  GroupResult result;
  result.model = options.model;
  result.nodes = options.nodes;
  result.marginalNll = fit.nll;
  result.converged = fit.converged;
  result.iterations = fit.iterations;
  result.stopReason = fit.stopReason;
  for (Extended g : fit.grad) result.gradientNorm = std::max(result.gradientNorm, std::fabs(g));
  result.working = fit.w;

  // The covariance of the free working parameters; held ones have none.
  std::vector<int> free;
  for (int m = 0; m < L.total; ++m)
    if (!fit.held[static_cast<size_t>(m)]) free.push_back(m);
  const size_t n = free.size();
  Matrix2 V(static_cast<size_t>(L.total), std::vector<Extended>(static_cast<size_t>(L.total), 0));
  {
    Matrix2 R(n, std::vector<Extended>(n, 0));
    if (CholeskyFactor(fit.hess, n, R, 1e-18L) == CholeskyOutcome::Factored) {
      for (size_t a = 0; a < n; ++a) {
        std::vector<Extended> e(n, 0), x(n, 0);
        e[a] = 1;
        CholeskySolve(R, n, e, x);
        for (size_t c = 0; c < n; ++c) V[static_cast<size_t>(free[a])][static_cast<size_t>(free[c])] = x[c];
      }
    } else {
      result.informationSingular = true;
    }
  }
  result.workingCovariance = V;
  result.workingInformation = expandFrom(fit.hess, free, L.total);

  // The delta method over the reported quantities (closed-form functions of w:
  // central differences with a small step are exact to far below the SEs).
  const std::vector<Extended> values = reported(L, fit.w);
  const size_t r = values.size();
  std::vector<Extended> variance(r, 0);
  {
    Matrix2 J(r, std::vector<Extended>(n, 0));
    const Extended h = 1e-7L;
    for (size_t a = 0; a < n; ++a) {
      std::vector<Extended> up = fit.w, down = fit.w;
      up[static_cast<size_t>(free[a])] += h;
      down[static_cast<size_t>(free[a])] -= h;
      const std::vector<Extended> vu = reported(L, up), vd = reported(L, down);
      for (size_t i = 0; i < r; ++i) J[i][a] = (vu[i] - vd[i]) / (2 * h);
    }
    for (size_t i = 0; i < r; ++i) {
      Extended s = 0;
      for (size_t a = 0; a < n; ++a)
        for (size_t c = 0; c < n; ++c)
          s += J[i][a] * V[static_cast<size_t>(free[a])][static_cast<size_t>(free[c])] * J[i][c];
      variance[i] = s;
    }
  }
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  auto seOf = [&](size_t i) { return result.informationSingular || !(variance[i] >= 0) ? nan : std::sqrt(variance[i]); };
  size_t at = 0;
  for (int k = 0; k < L.K; ++k, ++at) {
    const std::string& c = data.conditions[static_cast<size_t>(k)];
    result.estimates.push_back({c.empty() ? "d_prime" : "d_prime_" + c, values[at], seOf(at)});
  }
  if (L.uv) {
    result.estimates.push_back({"ln_R", values[at], seOf(at)});
    ++at;
    result.estimates.push_back({"R", values[at], seOf(at)});
    ++at;
  }
  for (int j = 1; j < L.N; ++j, ++at) result.estimates.push_back({"c" + std::to_string(j), values[at], seOf(at)});
  const size_t q = L.effects.size();
  std::vector<bool> boundary(q, false);
  for (size_t e = 0; e < L.cov.size(); ++e)
    if (L.cov[e].first == L.cov[e].second && fit.held[static_cast<size_t>(L.fixedCount) + e])
      boundary[static_cast<size_t>(L.cov[e].first)] = true;
  auto nameOf = [&](size_t a) {
    const int k = L.cond[a];
    return std::string(RandomEffectName(L.effects[a])) + (k < 0 ? "" : "_" + data.conditions[static_cast<size_t>(k)]);
  };
  for (size_t a = 0; a < q; ++a, ++at) {
    GroupRandomEffect re;
    re.effect = L.effects[a];
    re.condition = L.cond[a];
    re.name = nameOf(a);
    re.atBoundary = boundary[a];
    re.sd = boundary[a] ? 0 : values[at];
    re.se = boundary[a] ? nan : seOf(at);
    result.randomEffects.push_back(re);
    // A kind stays active while one of its rows does.
    if (!boundary[a]) result.active[static_cast<size_t>(re.effect)] = true;
  }
  if (L.full)
    for (size_t a = 0; a < q; ++a)
      for (size_t c = a + 1; c < q; ++c, ++at) {
        GroupCorrelation corr;
        corr.first = L.effects[a];
        corr.second = L.effects[c];
        corr.name = nameOf(a) + "_" + nameOf(c);
        const bool none = boundary[a] || boundary[c];
        corr.value = none ? nan : values[at];
        corr.se = none ? nan : seOf(at);
        result.correlations.push_back(corr);
      }

  // The participants: conditional modes and SEs from L H^-1 L'.
  const std::vector<Extended> fixed = fixedOf(L, fit.w);
  const MatQ C = cholOf(L, fit.w);
  for (size_t i = 0; i < data.participants.size(); ++i) {
    VecQ z = f.warm[i];
    const InnerFit inner = innerFit(L, data.tables[i], fixed, C, z);
    GroupParticipantMode mode;
    mode.name = data.participants[i];
    mode.innerIterations = inner.iterations;
    mode.innerConverged = inner.converged && inner.defined;
    result.innerMaxIterations = std::max(result.innerMaxIterations, inner.iterations);
    if (!mode.innerConverged) ++result.innerUnconverged;
    // Cov(b) = C H^-1 C' with H^-1 = R'^-1 R^-1: the columns of C R'^-1.
    VecQ mean{}, var{};
    for (size_t a = 0; a < q; ++a)
      for (size_t m = 0; m <= a; ++m) mean[a] += C[a][m] * z[m];
    // M = R^-1 C' (solve R M = C'); Var(b_a) = sum over rows of M(:, a)^2.
    for (size_t a = 0; a < q; ++a) {
      VecQ col{}, y{};
      for (size_t m = 0; m < q; ++m) col[m] = C[a][m];
      for (size_t m = 0; m < q; ++m) {
        Extended s = col[m];
        for (size_t o = 0; o < m; ++o) s -= inner.R[m][o] * y[o];
        y[m] = inner.defined ? s / inner.R[m][m] : nan;
      }
      for (size_t m = 0; m < q; ++m) var[a] += y[m] * y[m];
    }
    // The effect of each kind on table k and its SE: rows never overlap within a table.
    auto effectOn = [&](int kind, int k, Extended& se) {
      se = 0;
      for (size_t a = 0; a < q; ++a)
        if (L.effects[a] == kind && L.applies(a, k)) return se = std::sqrt(var[a]), mean[a];
      return Extended(0);
    };
    std::array<Extended, kRandomEffects> b{}, bSe{};
    for (int e = kRandomLogR; e < kRandomEffects; ++e)
      b[static_cast<size_t>(e)] = effectOn(e, 0, bSe[static_cast<size_t>(e)]);
    for (int k = 0; k < L.K; ++k) {
      Extended se = 0;
      mode.dPrime.push_back(fixed[static_cast<size_t>(k)] + effectOn(kRandomDPrime, k, se));
      mode.dPrimeSe.push_back(se);
    }
    if (L.uv) {
      mode.R = std::exp(fixed[static_cast<size_t>(L.K)] + b[kRandomLogR]);
      mode.RSe = mode.R * bSe[kRandomLogR];
    }
    mode.shift = b[kRandomCriteria];
    mode.shiftSe = bSe[kRandomCriteria];
    for (const RatingCounts& t : data.tables[i]) {
      if (t.N == 0) continue;
      if (degenerate(t)) mode.degenerate = true;
      for (int j = 1; j <= t.N; ++j)
        result.trials += std::max(Extended(0), t.noise[static_cast<size_t>(j)]) +
                         std::max(Extended(0), t.signal[static_cast<size_t>(j)]);
    }
    if (mode.degenerate) ++result.degenerateParticipants;
    result.participants.push_back(mode);
  }
  // Every declared parameter counts, a variance on its boundary too (as mixed-model programs count them).
  result.parameterCount = L.total;
  result.aic = 2 * result.marginalNll + 2 * result.parameterCount;
  result.bic = 2 * result.marginalNll + result.parameterCount * std::log(result.trials);
  return result;
}

namespace {

// The rows of a boundary effect in a fit's working vector: every entry of L
// in the row or column of a log diagonal at minus infinity, held at 0 as the
// full fit held them.
std::vector<bool> boundaryMask(const Layout& L, const std::vector<Extended>& w) {
  std::vector<bool> mask(static_cast<size_t>(L.total), false);
  for (size_t e = 0; e < L.cov.size(); ++e)
    if (std::isinf(w[static_cast<size_t>(L.fixedCount) + e])) mask[static_cast<size_t>(L.fixedCount) + e] = true;
  for (size_t e = 0; e < L.cov.size(); ++e)
    for (size_t o = 0; o < L.cov.size(); ++o)
      if (mask[static_cast<size_t>(L.fixedCount) + o] &&
          (L.cov[e].first == L.cov[o].first || L.cov[e].second == L.cov[o].first))
        mask[static_cast<size_t>(L.fixedCount) + e] = true;
  return mask;
}

// The constrained maxima along one profile: the working entry `held` at trial
// values, the entries of `mask` held where `start` has them. Each fit starts
// from the maximum of the last one on the same side (a trial value close by),
// moved along the curvature's conditional direction (where the other entries
// go when the held one moves), with the last fit's curvature as its
// quasi-Newton start; the inner fits start from the last modes.
class HeldFits {
public:
  HeldFits(const GroupData& data, const Layout& L, int nodes, int maxIterations, std::vector<Extended> start,
           std::vector<bool> mask, int held, Matrix2 curvature = {})
      : f_(data, L, nodes), L_(L), maxIterations_(maxIterations), start_(std::move(start)), last_(start_),
        mask_(std::move(mask)), held_(held), curvature_(std::move(curvature)) {
    mask_[static_cast<size_t>(held_)] = true;
  }

  // The next trial values lie on the other side of the estimate.
  void restart() { last_ = start_; }

  // The marginal nll of the constrained maximum with the held entry at
  // `value`; `zeroed` entries are held at 0 as well for this fit alone, which
  // starts from `from` where given.
  Extended at(Extended value, const std::vector<int>& zeroed = {}, const std::vector<Extended>* from = nullptr) {
    std::vector<Extended> w = from ? *from : last_;
    std::vector<bool> mask = mask_;
    for (int m : zeroed) w[static_cast<size_t>(m)] = 0, mask[static_cast<size_t>(m)] = true;
    const std::vector<int> free = freeOf(L_, mask);
    const Extended move = value - w[static_cast<size_t>(held_)];
    w[static_cast<size_t>(held_)] = value;
    if (!from && !curvature_.empty() && std::isfinite(move)) {
      // B_ff d = -B_fh move: the other entries' best response to the move,
      std::vector<Extended> rhs(free.size()), d;
      for (size_t a = 0; a < free.size(); ++a)
        rhs[a] = -curvature_[static_cast<size_t>(free[a])][static_cast<size_t>(held_)] * move;
      // kept only where it lowers the nll below that of the plain start
      // (a flat direction of the curvature can send it far off).
      if (spdSolve(restrictTo(curvature_, free), rhs, d)) {
        std::vector<Extended> predicted = w;
        for (size_t a = 0; a < free.size(); ++a) predicted[static_cast<size_t>(free[a])] += d[a];
        const Extended plain = f_(w), there = f_(predicted);
        if (there <= plain) w = predicted;
      }
    }
    const OuterFit fit = outerFit(f_, L_, w, mask, maxIterations_, false, curvature_.empty() ? nullptr : &curvature_);
    if (fit.hess.size() == free.size() && fit.held == mask) {
      if (curvature_.empty()) curvature_.assign(static_cast<size_t>(L_.total), std::vector<Extended>(static_cast<size_t>(L_.total), 0));
      for (size_t a = 0; a < free.size(); ++a)
        for (size_t c = 0; c < free.size(); ++c)
          curvature_[static_cast<size_t>(free[a])][static_cast<size_t>(free[c])] = fit.hess[a][c];
    }
    last_ = fit.w;
    // An entry the last fit dropped to its boundary starts free again.
    for (size_t m = 0; m < last_.size(); ++m)
      if (!mask_[m] && std::isinf(last_[m])) last_[m] = start_[m];
    return fit.nll;
  }

private:
  Evaluator f_;
  const Layout& L_;
  int maxIterations_;
  std::vector<Extended> start_;  // the maximum's working vector
  std::vector<Extended> last_;   // the last constrained maximum on this side
  std::vector<bool> mask_;       // held in every fit (the held entry and boundary rows)
  int held_;
  Matrix2 curvature_;            // over all working entries; empty until a fit has given one
};

constexpr Extended kProfileCut = 3.841458820694124032L / 2;  // half the chi2(1) 95% point

// The distance from the estimate at which `rise` (the constrained maximum's
// nll less the maximum's) reaches the cut. The signed root sqrt(2 rise) is
// nearly linear in the distance: secant steps on it bracket the crossing from
// `first` out to `farthest`, and regula falsi with the Illinois rule on it
// closes in. NaN when the rise stays below the cut within `farthest`.
template <typename Rise>
Extended crossingOf(Rise rise, Extended first, Extended farthest) {
  const Extended target = std::sqrt(2 * kProfileCut);
  auto root = [&](Extended d) { return std::sqrt(2 * std::max(Extended(0), rise(d))) - target; };
  Extended inner = 0, innerValue = -target, outer = std::min(first, farthest), outerValue = root(outer);
  while (outerValue < 0 && outer < farthest) {
    // The secant through the last two points, at least 10% and at most 4 times further out.
    const Extended slope = (outerValue - innerValue) / (outer - inner);
    Extended next = slope > 0 ? outer - outerValue / slope : 2 * outer;
    next = std::min(std::max(next * 1.02L, outer * 1.1L), std::min(4 * outer, farthest));
    inner = outer, innerValue = outerValue;
    outer = next;
    outerValue = root(outer);
  }
  if (!(outerValue >= 0)) return std::numeric_limits<Extended>::quiet_NaN();
  int kept = 0;
  Extended x = outer;
  for (int it = 0; it < 40; ++it) {
    x = inner - innerValue * (outer - inner) / (outerValue - innerValue);
    const Extended v = root(x);
    if (std::fabs(v) < 5e-8L) break;  // a rise within 1e-7 of the cut
    if (v < 0) {
      inner = x, innerValue = v;
      if (kept == -1) outerValue /= 2;
      kept = -1;
    } else {
      outer = x, outerValue = v;
      if (kept == 1) innerValue /= 2;
      kept = 1;
    }
  }
  return x;
}

}  // namespace

Extended FitGroupHeld(const GroupData& data, const GroupOptions& options, int held, Extended value,
                      const GroupResult& start) {
  checkData(data, options);
  const Layout L = layoutOf(data, options);
  if (held < 0 || held >= L.first) throw InvalidArgument("only a d' or ln R of the group can be held");
  HeldFits fits(data, L, options.nodes, options.maxIterations, start.working, boundaryMask(L, start.working), held,
                start.workingInformation);
  return fits.at(value);
}

std::pair<Extended, Extended> GroupProfileInterval(const GroupData& data, const GroupOptions& options,
                                                   const GroupResult& fit, int position) {
  const Layout L = layoutOf(data, options);
  if (position < 0 || position >= L.first) throw InvalidArgument("a profile interval is for a d' or ln R of the group");
  const Extended centre = fit.working[static_cast<size_t>(position)];
  const Extended wald = std::sqrt(fit.workingCovariance[static_cast<size_t>(position)][static_cast<size_t>(position)]);
  const Extended first = std::isfinite(wald) && wald > 0 ? 1.96L * wald : 0.5L;
  const Extended farthest = std::isfinite(wald) && wald > 0 ? std::min(Extended(20), 50 * wald) : 20;
  HeldFits fits(data, L, options.nodes, options.maxIterations, fit.working, boundaryMask(L, fit.working), position,
                fit.workingInformation);
  std::pair<Extended, Extended> out;
  for (int side : {-1, 1}) {
    fits.restart();
    const Extended x = crossingOf(
        [&](Extended d) { return fits.at(centre + side * d) - fit.marginalNll; }, first, farthest);
    (side < 0 ? out.first : out.second) = centre + side * x;
  }
  return out;
}

std::pair<Extended, Extended> GroupSdProfileInterval(const GroupData& data, const GroupOptions& options,
                                                     const GroupResult& fit, int position) {
  checkData(data, options);
  const Layout original = layoutOf(data, options);
  const size_t q = original.effects.size();
  if (position < 0 || static_cast<size_t>(position) >= q || fit.working.size() != static_cast<size_t>(original.total))
    throw InvalidArgument("a profile interval of a standard deviation is for a random effect of the fit");
  // The same rows with this one first: its SD is exp(L[0][0]).
  const Layout L = layoutOf(data, options, position);
  std::vector<size_t> from(q);  // the row of the fit's order that each row of L is
  for (size_t a = 0; a < q; ++a) from[a] = a == 0 ? static_cast<size_t>(position) : a - (a <= static_cast<size_t>(position) ? 1 : 0);
  const MatQ C0 = cholOf(original, fit.working);
  MatQ sigma{};
  for (size_t a = 0; a < q; ++a)
    for (size_t c = 0; c < q; ++c)
      for (size_t m = 0; m < q; ++m) sigma[a][c] += C0[from[a]][m] * C0[from[c]][m];
  const MatQ C = cholOfSigma(sigma, q);
  std::vector<Extended> start(fit.working.begin(), fit.working.begin() + L.fixedCount);
  for (const auto& [r, c] : L.cov) {
    const Extended v = C[static_cast<size_t>(r)][static_cast<size_t>(c)];
    start.push_back(r != c ? v : v > 0 ? std::log(v) : -kInf);  // no log(0): it would raise the FP fault flag
  }
  // Other rows on their boundary stay there, as in the fit; this row's
  // entries are free whenever its SD is not 0.
  std::vector<bool> mask(static_cast<size_t>(L.total), false);
  auto zero = [&](int r) { return !(C[static_cast<size_t>(r)][static_cast<size_t>(r)] > 0); };
  for (size_t e = 1; e < L.cov.size(); ++e) {
    const auto [r, c] = L.cov[e];
    if (zero(r) || (c != 0 && zero(c))) mask[static_cast<size_t>(L.fixedCount) + e] = true;
  }
  // Entries of L in the first column: held at 0 with a zero SD, where they
  // would only repeat the other columns.
  std::vector<int> column;
  for (size_t e = 1; e < L.cov.size(); ++e)
    if (L.cov[e].second == 0) column.push_back(L.fixedCount + static_cast<int>(e));
  // The start of the fit with this SD at 0: the other effects keep the
  // covariance the fit gave them (a factor of its block without this row).
  std::vector<Extended> zeroStart(start.begin(), start.begin() + L.fixedCount);
  {
    MatQ rest{};
    for (size_t a = 1; a < q; ++a)
      for (size_t c = 1; c < q; ++c) rest[a - 1][c - 1] = sigma[a][c];
    const MatQ R = cholOfSigma(rest, q - 1);
    for (const auto& [r, c] : L.cov) {
      const Extended v = r == 0 || c == 0 ? 0 : R[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      zeroStart.push_back(r != c ? v : v > 0 ? std::log(v) : -kInf);
    }
  }
  const int held = L.fixedCount;  // L[0][0], as its logarithm
  HeldFits fits(data, L, options.nodes, options.maxIterations, start, mask, held);
  auto rise = [&](Extended sd) {
    const Extended nll = sd > 0 ? fits.at(std::log(sd)) : fits.at(-kInf, column, &zeroStart);
    return nll - fit.marginalNll;
  };
  const GroupRandomEffect* re = &fit.randomEffects[static_cast<size_t>(position)];
  const Extended sd = re->atBoundary ? 0 : re->sd;
  const bool wald = std::isfinite(re->se) && re->se > 0;
  std::pair<Extended, Extended> out;
  // Below the estimate the profile is tried at 0 first (the effect dropped):
  // where even that stays within the cut, the interval reaches the boundary.
  out.first = 0;
  if (sd > 0) {
    const Extended x = crossingOf([&](Extended d) { return rise(sd - d); }, sd, sd);
    if (std::isfinite(x)) out.first = sd - x;
  }
  fits.restart();
  const Extended x = crossingOf([&](Extended d) { return rise(sd + d); }, wald ? 1.96L * re->se : 0.25L,
                                wald ? std::min(Extended(20), 50 * re->se) : 20);
  out.second = sd + x;
  return out;
}

Extended GroupTestP(Extended x, int df, bool boundary) {
  if (!(x > 0)) return 1;
  if (!boundary) return ChiSquareSurvival(x, df);
  const Extended lower = df - 1 > 0 ? ChiSquareSurvival(x, df - 1) : 0;  // chi2(0) is a point mass at 0
  return (lower + ChiSquareSurvival(x, df)) / 2;
}

GroupEqualityTest GroupDPrimeEquality(const GroupData& data, const GroupResult& fit) {
  GroupEqualityTest t;
  const size_t K = data.conditions.size();
  t.df = static_cast<int>(K) - 1;
  t.p = t.statistic = std::numeric_limits<Extended>::quiet_NaN();
  if (K < 2 || fit.informationSingular) return t;
  // The contrasts d'_k - d'_1 and their covariance; chi2 = c' V^-1 c.
  const size_t m = K - 1;
  std::vector<Extended> c(m);
  Matrix2 V(m, std::vector<Extended>(m));
  const auto& W = fit.workingCovariance;
  for (size_t a = 0; a < m; ++a) {
    c[a] = fit.working[a + 1] - fit.working[0];
    for (size_t b = 0; b < m; ++b) V[a][b] = W[a + 1][b + 1] - W[a + 1][0] - W[0][b + 1] + W[0][0];
  }
  std::vector<Extended> x;
  if (!spdSolve(V, c, x)) return t;
  Extended s = 0;
  for (size_t a = 0; a < m; ++a) s += c[a] * x[a];
  t.statistic = s;
  t.p = ChiSquareSurvival(s, t.df);
  return t;
}

}  // namespace marquelin
