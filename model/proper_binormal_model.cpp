// The proper binormal model (Metz and Pan): the binormal model whose decision
// variable is the likelihood ratio, so that its ROC curve is convex and never
// crosses the chance line. Parameters d_a >= 0 and c in (-1, 1)
// (c = (b - 1) / (b + 1), b the binormal z-ROC slope); the criteria v_j are
// cut-offs on its decision axis. With k = (d_a / 2) sqrt(1 + c^2),
//   FPF(v) = Phi(-(1 - c) v - k) + Phi(-(1 - c) v + k / c) - H(c),
//   TPF(v) = Phi(-(1 + c) v + k) + Phi(-(1 + c) v + k / c) - H(c),
// H the unit step; G_N = 1 - FPF and G_S = 1 - TPF. Each row is one term
// Phi(-A) with A = (1 -+ c) v +- k, and a second one in B = (1 -+ c) v - k / c.
// v lies on one side of d_a sqrt(1 + c^2) / (4c) (above it for c < 0, below
// for c > 0), where A + B changes sign; beyond it FPF and TPF stay at their
// end value. area = Phi(d_a / sqrt 2) + 2 Phi2(-d_a / sqrt 2, 0; rho),
// rho = -(1 - c^2) / (1 + c^2), which is 1 - 2 T(d_a / sqrt 2, (1 - c^2) / (2|c|))
// with Owen's T.
//
// Near c = 0: the second term and every derivative of it carry the factor
// exp(-B^2 / 2) with |B| >= k / (4|c|), a function of c whose Taylor series at
// 0 vanishes to all orders, so the model's series about c = 0 is the
// equal-variance model's (noise N(-d_a/2, 1), signal N(d_a/2, 1) on the v
// axis). Once k / |c| passes 1000 the term lies below the smallest Extended
// number and is dropped; k / c is never formed for a c that small.
#include <algorithm>
#include <cmath>

#include "model/normal.h"
#include "model/rating_model.h"

namespace marquelin {

namespace {

constexpr Extended kSecondTermReach = 1000;  // k / |c| beyond which the second term is below every Extended number

// Phi(x) in the working precision.
template <typename Real>
Real lowerTail(Real x) { return NormalUpperTailIn(-x); }

// P(lo < u < hi) for a standard normal u, from the tails nearer each end.
template <typename Real>
Real between(Real lo, Real hi) {
  if (hi <= 0) return lowerTail(hi) - lowerTail(lo);
  if (lo >= 0) return NormalUpperTailIn(lo) - NormalUpperTailIn(hi);
  return 1 - lowerTail(lo) - NormalUpperTailIn(hi);
}

// Whether the second term is formed at all (c far enough from 0 for k / c).
template <typename Real>
bool hasSecondTerm(Real k, Real c) {
  return std::fabs(c) > static_cast<Real>(1e-100L) && k < static_cast<Real>(kSecondTermReach) * std::fabs(c);
}

class ProperBinormalModelImpl final : public ModelInEitherPrecision<ProperBinormalModelImpl> {
public:
  std::string shortName() const override { return "proper"; }
  std::string words() const override { return "proper binormal"; }
  const std::vector<ModelParameter>& parameters() const override { return parameters_; }

  // G in the working precision Real (Extended, or double for the double
  // route, where the second term near c = 0 simply underflows sooner).
  template <typename Real>
  void cumulativeIn(bool signalRow, const Real* p, Real v, bool derivatives, CumulativeOf<Real>& out) const {
    const int X = kCriterionSlot;
    const Real da = p[0], c = p[1];
    const Real s = std::sqrt(1 + c * c), k = da * s / 2;
    const Real sigma = signalRow ? 1 : -1;  // the sign of c in the row's slope 1 + sigma c
    const Real a = 1 + sigma * c;
    const Real A = a * v - sigma * k;
    const bool second = hasSecondTerm(k, c);
    Real B = 0;
    if (second) {
      B = a * v - k / c;
      // Beyond the end of the decision axis: every item lies on one side.
      if (c < 0 ? A + B < 0 : A + B > 0) {
        out.G = c < 0 ? 0 : 1;
        out.Q = 1 - out.G;
        return;
      }
      if (c < 0) {
        out.G = between(-B, A);
        out.Q = NormalUpperTailIn(A) + NormalUpperTailIn(B);
      } else {
        out.G = lowerTail(A) + lowerTail(B);
        out.Q = between(B, -A);
      }
    } else {
      out.G = lowerTail(A);
      out.Q = NormalUpperTailIn(A);
    }
    if (!derivatives) return;
    // dG = phi(A) dA + phi(B) dB;  d2G = phi(A) (d2A - A dA dA') + the same in B.
    auto add = [&](Real z, const Real (&dz)[3], const Real (&d2z)[3][3]) {
      const Real density = NormalDensityIn(z);
      const int slot[3] = {0, 1, X};
      for (int i = 0; i < 3; ++i) {
        out.d[slot[i]] += density * dz[i];
        for (int j = 0; j < 3; ++j) out.dd[slot[i]][slot[j]] += density * (d2z[i][j] - z * dz[i] * dz[j]);
      }
    };
    // A over (d_a, c, v).
    const Real dA[3] = {-sigma * s / 2, sigma * v - sigma * da * c / (2 * s), a};
    const Real d2A[3][3] = {{0, -sigma * c / (2 * s), 0},
                            {-sigma * c / (2 * s), -sigma * da / (2 * s * s * s), sigma},
                            {0, sigma, 0}};
    add(A, dA, d2A);
    if (second) {
      const Real c2 = c * c;
      const Real dB[3] = {-s / (2 * c), sigma * v + da / (2 * s * c2), a};
      const Real cross = 1 / (2 * s * c2);
      const Real d2B[3][3] = {{0, cross, 0},
                              {cross, -da * (c2 + 2 * s * s) / (2 * s * s * s * c2 * c), sigma},
                              {0, sigma, 0}};
      add(B, dB, d2B);
    }
  }

  // Criteria beyond the end of the decision axis (a start whose d_a or c was
  // moved, as a profile moves them) come back inside it, a twentieth apart,
  // so that every category starts with some probability.
  void placeCriteria(Extended* theta, int32_t N) const override {
    const Extended da = std::max<Extended>(theta[0], 0), c = theta[1];
    const Extended k = da * std::sqrt(1 + c * c) / 2;
    if (!hasSecondTerm(k, c)) return;
    const Extended end = k / (2 * c);
    Extended* v = theta + 2;
    const int m = N - 1;
    for (int j = 0; j < m; ++j) {
      const Extended margin = 0.05L * (c < 0 ? j + 1 : m - j);
      v[j] = c < 0 ? std::max(v[j], end + margin) : std::min(v[j], end - margin);
    }
  }

  // area = 1 - 2 T(h, (1 - c^2) / (2|c|)), h = d_a / sqrt 2;
  //   d area / d d_a = sqrt 2 phi(h) (Phi(h (1 - c^2) / (2|c|)) - 1/2),
  //   d area / d c = sign(c) 2 exp(-q^2) / (pi (1 + c^2)), q = d_a (1 + c^2) / (4|c|).
  // Below |c| = 1e-30 the area moves by less than 1e-30 from Phi(h), its value at 0.
  Extended area(const Extended* p, Extended* gradient) const override { return areaIn(p, gradient); }
  void areaGradient(const Extended* p, Extended* gradient) const override { areaGradientIn(p, gradient); }
  double areaInDouble(const double* p, double* gradient) const override { return areaIn(p, gradient); }
  void areaGradientInDouble(const double* p, double* gradient) const override { areaGradientIn(p, gradient); }

  template <typename Real>
  Real areaIn(const Real* p, Real* gradient) const {
    const Real da = p[0], c = p[1], t = std::fabs(c);
    const Real h = da * static_cast<Real>(kSqrtHalf);
    const bool atZero = t < static_cast<Real>(1e-30L);
    if (gradient) areaGradientIn(p, gradient);
    if (atZero) return lowerTail(h);
    return 1 - 2 * OwensT(h, (1 - c * c) / (2 * t));
  }

  // Elementary, where the area itself needs Owen's T.
  template <typename Real>
  void areaGradientIn(const Real* p, Real* gradient) const {
    const Real da = p[0], c = p[1], t = std::fabs(c);
    const Real h = da * static_cast<Real>(kSqrtHalf);
    const bool atZero = t < static_cast<Real>(1e-30L);
    const Real far = atZero ? static_cast<Real>(0.5L) : static_cast<Real>(0.5L) - NormalUpperTailIn(h * (1 - c * c) / (2 * t));
    gradient[0] = 2 * static_cast<Real>(kSqrtHalf) * NormalDensityIn(h) * far;
    gradient[1] = 0;
    if (!atZero && da < static_cast<Real>(1e4L) * t) {
      const Real q = da * (1 + c * c) / (4 * t);
      gradient[1] = (c < 0 ? -2 : 2) * std::exp(-q * q) / (static_cast<Real>(kNearestTwoPi) / 2 * (1 + c * c));
    }
  }

  std::vector<NestedReduction> reductions() const override { return {{"ev", 1, 0, false}}; }

  // With k and c going to 0 together at a fixed ratio k / c = r, FPF and TPF
  // both tend to Phi(-v) + Phi(r - v) - H(c): the chance line, whatever r.
  // (With d_a = 0 alone c still bends the curve above the chance line.)
  std::string ridge(const Extended* p) const override {
    if (!(p[0] < kRidgeReach && std::fabs(p[1]) < kRidgeReach)) return {};
    return "d_a and c_proper approach 0 together, where the ROC curve is the chance line whatever their ratio: "
           "c_proper is not identified (its value is only where the fit stopped) and its intervals are withheld";
  }

  // From the equal-variance fit: c = 0, d_a = d', v_j = c_j - d'/2. From the
  // unequal-variance fit: c and d_a of its z-ROC line, and the criteria that
  // give the noise row's first term its fitted cumulatives, kept on the
  // decision axis.
  std::vector<std::vector<Extended>> starts(const std::vector<Extended>& ev,
                                            const std::vector<Extended>& uv) const override {
    std::vector<std::vector<Extended>> out;
    const Extended d = std::max<Extended>(ev[0], 0);
    std::vector<Extended> start = {d, 0};
    for (size_t j = 1; j < ev.size(); ++j) start.push_back(ev[j] - d / 2);
    out.push_back(start);
    if (uv.empty()) return out;
    const Extended R = std::exp(uv[1]);
    const Extended c = std::clamp<Extended>((1 - R) / (1 + R), -0.9L, 0.9L);
    if (std::fabs(c) < 1e-3L) return out;
    const Extended da = std::max<Extended>(std::sqrt(2 / (1 + R * R)) * uv[0], 0.05L);
    const Extended k = da * std::sqrt(1 + c * c) / 2;
    start = {da, c};
    for (size_t j = 2; j < uv.size(); ++j) start.push_back((uv[j] - k) / (1 - c));
    placeCriteria(start.data(), static_cast<int32_t>(uv.size() - 1));
    out.push_back(start);
    return out;
  }

private:
  std::vector<ModelParameter> parameters_ = {{"d_a", Domain::NonNegative}, {"c_proper", Domain::OpenUnit}};
};

}  // namespace

const SdtModel& ProperBinormalModel() {
  static const ProperBinormalModelImpl model;
  return model;
}

}  // namespace marquelin
