// The derivatives follow from p_i = Phi(z_i) - Phi(z_(i-1)) with z_j = c_j
// (noise) or (c_j - d') / R (signal), R = exp(ln R):
//   dPhi(z) = phi(z) dz,  d2Phi(z) = -z phi(z) dz dz' + phi(z) d2z,
//   d(-n ln p) = -(n/p) dp,  d2(-n ln p) = -(n/p) d2p + (n/p^2) dp dp'.
// For the signal row dz/dc_j = 1/R, dz/dd' = -1/R, dz/dlnR = -z, and the
// second derivatives are d2z/dc_j dlnR = -1/R, d2z/dd' dlnR = 1/R, d2z/dlnR2 = z.
#include "model/rating_derivatives.h"

#include <algorithm>
#include <cmath>

#include "model/normal.h"

namespace marquelin {

namespace {

// Below this a probability's reciprocal, squared, could overflow: such a
// category counts as impossible.
template <typename Real>
constexpr Real kSmallestProbability = 1e-1000L;
template <>
constexpr double kSmallestProbability<double> = 1e-100;

// Phi(-z) and the density phi(z) in the working precision: Extended through
// the inference's forms, double through the double complementary error function.
Extended upperTail(Extended z) { return NormalUpperTail(z); }
Extended density(Extended z) { return NormalDensity(z); }
double upperTail(double z) { return 0.5 * std::erfc(z * 0.7071067811865475244); }
double density(double z) { return 0.3989422804014326779 * std::exp(-0.5 * z * z); }

// One boundary z_j of one row with its first and second derivatives; at most
// three parameters (d', ln R, c_j) move it.
template <typename Real>
struct Boundary {
  Real z = 0, phi = 0;                           // z and the density phi(z)
  int index[3] = {0, 0, 0};                      // parameter positions of dz
  Real dz[3] = {0, 0, 0};
  int terms = 0;
};

template <typename Real>
using Row = std::array<Real, kMaxFittedCategories>;

// The category probabilities of both rows into fixed storage.
template <typename Real>
void probabilities(bool unequal, int32_t N, const Real* theta, Row<Real>& noise, Row<Real>& signal) {
  const Real d = theta[0];
  const Real R = unequal ? std::exp(theta[1]) : 1;
  const size_t first = unequal ? 2 : 1;
  for (int row = 0; row < 2; ++row) {
    Row<Real>& p = row == 0 ? noise : signal;
    auto z = [&](int j) {
      const Real c = theta[first + static_cast<size_t>(j - 1)];
      return row == 0 ? c : (c - d) / R;
    };
    // Each boundary's tails, computed when first asked for: neighbouring
    // categories share a boundary, and the complementary error function is
    // the costly part. Index 0 holds Phi(-z_j), index 1 Phi(z_j).
    std::array<std::array<Real, 2>, kMaxFittedCategories> tail;
    std::array<std::array<bool, 2>, kMaxFittedCategories> known{};
    auto upper = [&](int j, bool negated) {
      const size_t b = static_cast<size_t>(j), s = negated ? 1 : 0;
      if (!known[b][s]) tail[b][s] = upperTail(negated ? -z(j) : z(j)), known[b][s] = true;
      return tail[b][s];
    };
    p[0] = upper(1, true);
    p[static_cast<size_t>(N - 1)] = upper(N - 1, false);
    for (int i = 2; i <= N - 1; ++i) {
      const Real lo = z(i - 1);
      // A difference of the two tails on the side where both are small keeps
      // its relative precision far out.
      p[static_cast<size_t>(i - 1)] = lo > 0 ? upper(i - 1, false) - upper(i, false) : upper(i, true) - upper(i - 1, true);
    }
  }
}

// The value, and with `derivatives` the gradient and Hessian, into fixed storage.
template <typename Real>
void evaluateInto(RatingModel model, const RatingCounts& counts, const Real* theta, bool derivatives,
                  FixedDerivativesOf<Real>& out) {
  const int N = counts.N;
  const bool unequal = model == RatingModel::UnequalVariance;
  const int k = ParameterCount(model, N);
  const int first = unequal ? 2 : 1;  // position of c1
  const Real d = theta[0];
  const Real R = unequal ? std::exp(theta[1]) : 1;
  out.defined = false;
  out.nll = 0;
  if (derivatives) {
    for (int a = 0; a < k; ++a) {
      out.gradient[static_cast<size_t>(a)] = 0;
      for (int c = 0; c < k; ++c) out.hessian[static_cast<size_t>(a)][static_cast<size_t>(c)] = 0;
    }
  }
  for (int j = 2; j <= N - 1; ++j)
    if (!(theta[static_cast<size_t>(first + j - 1)] >= theta[static_cast<size_t>(first + j - 2)])) return;

  Row<Real> pn, ps;
  probabilities(unequal, N, theta, pn, ps);
  std::array<Real, kMaxParameters> dp;
  Real S = 0;
  for (int row = 0; row < 2; ++row) {
    const bool signalRow = row == 1;
    // The row's boundaries z_1..z_(N-1), each with its density, computed once.
    std::array<Boundary<Real>, kMaxFittedCategories> bounds;
    if (derivatives) {
      for (int j = 1; j <= N - 1; ++j) {
        Boundary<Real>& b = bounds[static_cast<size_t>(j)];
        const Real c = theta[static_cast<size_t>(first + j - 1)];
        b.z = signalRow ? (c - d) / R : c;
        b.phi = density(b.z);
        b.index[0] = first + j - 1;
        b.dz[0] = signalRow ? 1 / R : 1;
        b.terms = 1;
        if (signalRow) {
          b.index[1] = 0, b.dz[1] = -1 / R;
          b.terms = 2;
          if (unequal) b.index[2] = 1, b.dz[2] = -b.z, b.terms = 3;
        }
      }
    }
    for (int i = 1; i <= N; ++i) {
      const Real n = static_cast<Real>(signalRow ? counts.signal[static_cast<size_t>(i)] : counts.noise[static_cast<size_t>(i)]);
      if (n <= 0) continue;
      const Real p = (signalRow ? ps : pn)[static_cast<size_t>(i - 1)];
      if (!(p > kSmallestProbability<Real>)) return;
      S += n * std::log(p);
      if (!derivatives) continue;
      // dp and the second-derivative part of each boundary: +1 for the upper
      // boundary c_i, -1 for the lower one c_(i-1).
      std::fill(dp.begin(), dp.begin() + k, 0);
      const Real w = -n / p;  // weight of d2p in the Hessian
      for (int side = 0; side < 2; ++side) {
        const int j = side == 0 ? i : i - 1;
        if (j < 1 || j > N - 1) continue;
        const Real sign = side == 0 ? 1 : -1;
        const Boundary<Real>& b = bounds[static_cast<size_t>(j)];
        for (int t = 0; t < b.terms; ++t) dp[static_cast<size_t>(b.index[t])] += sign * b.phi * b.dz[t];
        // -z phi dz dz'
        for (int t = 0; t < b.terms; ++t)
          for (int u = 0; u < b.terms; ++u)
            out.hessian[static_cast<size_t>(b.index[t])][static_cast<size_t>(b.index[u])] +=
                w * sign * (-b.z * b.phi) * b.dz[t] * b.dz[u];
        // phi d2z (signal row of the unequal-variance model only)
        if (signalRow && unequal) {
          const Real f = w * sign * b.phi;
          const size_t cj = static_cast<size_t>(b.index[0]);
          out.hessian[cj][1] += f * (-1 / R);
          out.hessian[1][cj] += f * (-1 / R);
          out.hessian[0][1] += f * (1 / R);
          out.hessian[1][0] += f * (1 / R);
          out.hessian[1][1] += f * b.z;
        }
      }
      // Only d', ln R and the two boundaries of category i move p: the outer
      // product runs over those (adding the others' zeros changes no bit).
      std::array<size_t, 4> moved;
      size_t count = 0;
      for (int a = 0; a < k; ++a)
        if (dp[static_cast<size_t>(a)] != 0) moved[count++] = static_cast<size_t>(a);
      const Real w2 = n / (p * p);
      for (size_t ia = 0; ia < count; ++ia) {
        const size_t a = moved[ia];
        const Real da = dp[a];
        out.gradient[a] += w * da;
        for (size_t ic = 0; ic < count; ++ic) out.hessian[a][moved[ic]] += w2 * da * dp[moved[ic]];
      }
    }
  }
  out.nll = -S;
  out.defined = true;
}

// One boundary z_j of one row for the third derivatives: z along each
// direction (z_m), its second derivative along it (z_mm), and per natural
// parameter l the first (z_l), mixed (z_ml) and third (z_mml) derivatives,
// nonzero only at d', ln R and c_j. Signal row of the unequal-variance model,
// z = (c_j - d') s with s = 1/R: z_c = s, z_d = -s, z_lnR = -z; the second
// derivatives z_c,lnR = -s, z_d,lnR = s, z_lnR,lnR = z; the third z_c,lnR,lnR
// = s, z_d,lnR,lnR = -s, z_lnR,lnR,lnR = -z. The other rows are linear in theta.
struct ThirdBoundary {
  Extended z = 0, phi = 0;
  int index[3] = {0, 0, 0};  // c_j, d', ln R
  int terms = 0;
  Extended zl[3] = {0, 0, 0};
};

}  // namespace

bool NegLogLikThirdAlong(RatingModel model, const RatingCounts& counts, const Extended* theta,
                         const std::array<Extended, kMaxParameters>* directions, int count, Extended* out) {
  const int N = counts.N;
  const bool unequal = model == RatingModel::UnequalVariance;
  const int k = ParameterCount(model, N);
  const int first = unequal ? 2 : 1;
  const Extended d = theta[0];
  const Extended s = unequal ? std::exp(-theta[1]) : 1;
  for (int j = 2; j <= N - 1; ++j)
    if (!(theta[static_cast<size_t>(first + j - 1)] >= theta[static_cast<size_t>(first + j - 2)])) return false;
  Row<Extended> pn, ps;
  probabilities(unequal, N, theta, pn, ps);
  std::array<Extended, kMaxParameters> total{};
  for (int row = 0; row < 2; ++row) {
    const bool signalRow = row == 1;
    const bool curved = signalRow && unequal;  // z depends on ln R: second and third derivatives
    std::array<ThirdBoundary, kMaxFittedCategories> bounds;
    for (int j = 1; j <= N - 1; ++j) {
      ThirdBoundary& b = bounds[static_cast<size_t>(j)];
      const Extended c = theta[static_cast<size_t>(first + j - 1)];
      b.z = signalRow ? (c - d) * s : c;
      b.phi = NormalDensity(b.z);
      b.index[0] = first + j - 1, b.zl[0] = signalRow ? s : 1, b.terms = 1;
      if (signalRow) b.index[1] = 0, b.zl[1] = -s, b.terms = 2;
      if (curved) b.index[2] = 1, b.zl[2] = -b.z, b.terms = 3;
    }
    for (int i = 1; i <= N; ++i) {
      const Extended n = signalRow ? counts.signal[static_cast<size_t>(i)] : counts.noise[static_cast<size_t>(i)];
      if (n <= 0) continue;
      const Extended p = (signalRow ? ps : pn)[static_cast<size_t>(i - 1)];
      if (!(p > kSmallestProbability<Extended>)) return false;
      // The parameters that move p: its two boundaries' c, d' and ln R.
      std::array<int, 4> moved{};
      int movedCount = 0;
      auto use = [&](int l) {
        for (int a = 0; a < movedCount; ++a)
          if (moved[static_cast<size_t>(a)] == l) return;
        moved[static_cast<size_t>(movedCount++)] = l;
      };
      for (int side = 0; side < 2; ++side) {
        const int j = side == 0 ? i : i - 1;
        if (j < 1 || j > N - 1) continue;
        for (int t = 0; t < bounds[static_cast<size_t>(j)].terms; ++t) use(bounds[static_cast<size_t>(j)].index[t]);
      }
      // p_l over the moved parameters (the same for every direction).
      std::array<Extended, 4> pl{};
      for (int side = 0; side < 2; ++side) {
        const int j = side == 0 ? i : i - 1;
        if (j < 1 || j > N - 1) continue;
        const Extended sign = side == 0 ? 1 : -1;
        const ThirdBoundary& b = bounds[static_cast<size_t>(j)];
        for (int t = 0; t < b.terms; ++t)
          for (int a = 0; a < movedCount; ++a)
            if (moved[static_cast<size_t>(a)] == b.index[t]) pl[static_cast<size_t>(a)] += sign * b.phi * b.zl[t];
      }
      for (int dir = 0; dir < count; ++dir) {
        const std::array<Extended, kMaxParameters>& m = directions[dir];
        Extended pm = 0, pmm = 0;
        std::array<Extended, 4> pml{}, pmml{};
        for (int side = 0; side < 2; ++side) {
          const int j = side == 0 ? i : i - 1;
          if (j < 1 || j > N - 1) continue;
          const Extended sign = side == 0 ? 1 : -1;
          const ThirdBoundary& b = bounds[static_cast<size_t>(j)];
          const Extended mc = m[static_cast<size_t>(b.index[0])];
          const Extended md = signalRow ? m[0] : 0, mr = curved ? m[1] : 0;
          const Extended A = curved ? s * (mc - md) : signalRow ? mc - md : mc;
          const Extended zm = A - b.z * mr;
          const Extended zmm = curved ? mr * (-2 * A + mr * b.z) : 0;
          const Extended phi1 = -b.z * b.phi, phi2 = (b.z * b.z - 1) * b.phi;  // phi' and phi''
          pm += sign * b.phi * zm;
          pmm += sign * (phi1 * zm * zm + b.phi * zmm);
          for (int t = 0; t < b.terms; ++t) {
            // z_ml and z_mml of parameter index[t]: c_j, d', ln R.
            Extended zml = 0, zmml = 0;
            if (curved) {
              if (t == 0) zml = -s * mr, zmml = s * mr * mr;
              else if (t == 1) zml = s * mr, zmml = -s * mr * mr;
              else zml = -A + b.z * mr, zmml = mr * (2 * A - b.z * mr);
            }
            const Extended zl = b.zl[t];
            for (int a = 0; a < movedCount; ++a) {
              if (moved[static_cast<size_t>(a)] != b.index[t]) continue;
              pml[static_cast<size_t>(a)] += sign * (phi1 * zm * zl + b.phi * zml);
              pmml[static_cast<size_t>(a)] +=
                  sign * (phi2 * zm * zm * zl + phi1 * (2 * zm * zml + zmm * zl) + b.phi * zmml);
            }
          }
        }
        // d3(-n ln p) = -n (p_mml/p - (p_mm p_l + 2 p_m p_ml)/p^2 + 2 p_m^2 p_l/p^3).
        for (int a = 0; a < movedCount; ++a) {
          const size_t l = static_cast<size_t>(moved[static_cast<size_t>(a)]);
          const size_t ia = static_cast<size_t>(a);
          total[l] -= n * (pmml[ia] / p - (pmm * pl[ia] + 2 * pm * pml[ia]) / (p * p) + 2 * pm * pm * pl[ia] / (p * p * p));
        }
      }
    }
  }
  for (int l = 0; l < k; ++l) out[static_cast<size_t>(l)] = total[static_cast<size_t>(l)];
  return true;
}

RatingCounts CountsOf(const TAnalysisState& state) {
  RatingCounts counts;
  counts.N = state.CategoryCount;
  for (int i = 1; i <= counts.N && i <= kMaxFittedCategories; ++i) {
    counts.noise[static_cast<size_t>(i)] = state.NFreq[i];
    counts.signal[static_cast<size_t>(i)] = state.SFreq[i];
  }
  return counts;
}

int ParameterCount(RatingModel model, int32_t N) { return model == RatingModel::UnequalVariance ? N + 1 : N; }

void CategoryProbabilities(RatingModel model, int32_t N, const Extended* theta, std::vector<Extended>& noise,
                           std::vector<Extended>& signal) {
  Row<Extended> pn, ps;
  probabilities(model == RatingModel::UnequalVariance, N, theta, pn, ps);
  noise.assign(pn.begin(), pn.begin() + N);
  signal.assign(ps.begin(), ps.begin() + N);
}

void NegLogLikDerivativesInto(RatingModel model, const RatingCounts& counts, const Extended* theta,
                              FixedDerivatives& out, bool withDerivatives) {
  evaluateInto(model, counts, theta, withDerivatives, out);
}

void NegLogLikDerivativesInto(RatingModel model, const RatingCounts& counts, const double* theta,
                              FixedDerivativesOf<double>& out, bool withDerivatives) {
  evaluateInto(model, counts, theta, withDerivatives, out);
}

LikelihoodDerivatives NegLogLikDerivatives(RatingModel model, const RatingCounts& counts,
                                           const std::vector<Extended>& theta, bool withDerivatives) {
  const size_t k = static_cast<size_t>(ParameterCount(model, counts.N));
  FixedDerivatives fixed;
  evaluateInto(model, counts, theta.data(), withDerivatives, fixed);
  LikelihoodDerivatives out;
  out.defined = fixed.defined;
  out.nll = fixed.nll;
  if (withDerivatives) {
    out.gradient.assign(fixed.gradient.begin(), fixed.gradient.begin() + static_cast<long>(k));
    out.hessian.resize(k);
    for (size_t a = 0; a < k; ++a)
      out.hessian[a].assign(fixed.hessian[a].begin(), fixed.hessian[a].begin() + static_cast<long>(k));
  }
  return out;
}

}  // namespace marquelin
