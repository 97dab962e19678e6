// The dual-process signal-detection models: a signal item is recollected with
// probability Ro and then always rated in category N; otherwise its
// familiarity is N(F, sigma_F^2). Noise familiarity is N(0, 1); with dpsd-rn a
// noise item is rejected by recollection with probability Rn and rated 1.
//   G_N(x) = Rn + (1 - Rn) Phi(x),  G_S(x) = (1 - Ro) Phi((x - F) / sigma_F)
// for finite x (Rn = 0 and sigma_F = 1 where the model fixes them), and
//   area = Rn + (1 - Rn) [Ro + (1 - Ro) Phi(F / sqrt(1 + sigma_F^2))].
// dpsd with Ro = 0 is the equal-variance model with d' = F.
#include <algorithm>
#include <cmath>

#include "model/normal.h"
#include "model/rating_model.h"

namespace marquelin {

namespace {

class DualProcessModel final : public ModelInEitherPrecision<DualProcessModel> {
public:
  DualProcessModel(bool noiseRecollection, bool familiarityVariance)
      : rn_(noiseRecollection), uv_(familiarityVariance) {
    parameters_ = {{"Ro", Domain::UnitInterval}};
    if (rn_) parameters_.push_back({"Rn", Domain::UnitInterval});
    parameters_.push_back({"F", Domain::Free});
    if (uv_) parameters_.push_back({"sigma_F", Domain::Positive});
  }

  std::string shortName() const override { return rn_ ? "dpsd-rn" : uv_ ? "dpsd-uv" : "dpsd"; }
  std::string words() const override {
    return rn_ ? "dual-process (noise recollection)" : uv_ ? "dual-process (unequal familiarity)" : "dual-process";
  }
  const std::vector<ModelParameter>& parameters() const override { return parameters_; }

  // G in the working precision Real (Extended, or double for the double route).
  template <typename Real>
  void cumulativeIn(bool signalRow, const Real* p, Real x, bool derivatives, CumulativeOf<Real>& out) const {
    const int X = kCriterionSlot;
    if (!signalRow) {
      const Real Rn = rn_ ? p[iRn()] : 0;
      const Real Q = NormalUpperTailIn(x);
      out.G = Rn + (1 - Rn) * NormalUpperTailIn(-x);
      out.Q = (1 - Rn) * Q;
      if (!derivatives) return;
      const Real phi = NormalDensityIn(x);
      out.d[X] = (1 - Rn) * phi;
      out.dd[X][X] = -(1 - Rn) * x * phi;
      if (rn_) {
        out.d[iRn()] = Q;
        out.dd[iRn()][X] = out.dd[X][iRn()] = -phi;
      }
      return;
    }
    const Real Ro = p[0], F = p[iF()], s = uv_ ? p[iF() + 1] : 1;
    const Real z = (x - F) / s;
    const Real Phi = NormalUpperTailIn(-z);
    out.G = (1 - Ro) * Phi;
    out.Q = Ro + (1 - Ro) * NormalUpperTailIn(z);
    if (!derivatives) return;
    const Real phi = NormalDensityIn(z);
    // z over (x, F, sigma_F) and its second derivatives.
    Real dz[kMaxModelParameters + 1]{};
    Real d2z[kMaxModelParameters + 1][kMaxModelParameters + 1]{};
    dz[X] = 1 / s;
    dz[iF()] = -1 / s;
    if (uv_) {
      const int S = iF() + 1;
      dz[S] = -z / s;
      d2z[X][S] = d2z[S][X] = -1 / (s * s);
      d2z[iF()][S] = d2z[S][iF()] = 1 / (s * s);
      d2z[S][S] = 2 * z / (s * s);
    }
    out.d[0] = -Phi;
    for (int a = 1; a <= X; ++a) {
      if (dz[a] == 0) continue;
      out.d[a] = (1 - Ro) * phi * dz[a];
      out.dd[0][a] = out.dd[a][0] = -phi * dz[a];
    }
    for (int a = 1; a <= X; ++a)
      for (int b = 1; b <= X; ++b) out.dd[a][b] = (1 - Ro) * (-z * phi * dz[a] * dz[b] + phi * d2z[a][b]);
  }

  // Recollected signal items go to category N (the limit of G_S at +inf is
  // 1 - Ro); with dpsd-rn, recollected noise items go to category 1 (the
  // limit of G_N at -inf is Rn).
  bool sendsToEnd(int side) const override { return side > 0 || rn_; }
  void endLimit(int side, bool signalRow, const Extended* p, Cumulative& out) const override {
    out = Cumulative{};
    out.G = side > 0 ? 1 : 0;
    out.Q = 1 - out.G;
    if (side > 0 && signalRow) {
      out.G = 1 - p[0];
      out.Q = p[0];
      out.d[0] = -1;
    } else if (side < 0 && !signalRow && rn_) {
      out.G = p[iRn()];
      out.Q = 1 - p[iRn()];
      out.d[iRn()] = 1;
    }
  }

  Extended area(const Extended* p, Extended* gradient) const override {
    const Extended Ro = p[0], Rn = rn_ ? p[iRn()] : 0, F = p[iF()], s = uv_ ? p[iF() + 1] : 1;
    const Extended q = std::sqrt(1 + s * s), u = F / q;
    const Extended Phi = NormalUpperTail(-u), phi = NormalDensity(u);
    const Extended inner = Ro + (1 - Ro) * Phi;
    if (gradient) {
      gradient[0] = (1 - Rn) * (1 - Phi);
      if (rn_) gradient[iRn()] = 1 - inner;
      gradient[iF()] = (1 - Rn) * (1 - Ro) * phi / q;
      if (uv_) gradient[iF() + 1] = -(1 - Rn) * (1 - Ro) * phi * F * s / (q * q * q);
    }
    return Rn + (1 - Rn) * inner;
  }

  std::vector<NestedReduction> reductions() const override {
    if (rn_) return {{"dpsd", iRn(), 0, true}};
    if (uv_) return {{"dpsd", iF() + 1, 1, false}};
    return {{"ev", 0, 0, true}};
  }

  // From the equal-variance fit: no recollection, and some recollection with
  // the familiarity's mean lowered; from the unequal-variance fit, sigma_F = R.
  std::vector<std::vector<Extended>> starts(const std::vector<Extended>& ev,
                                            const std::vector<Extended>& uv) const override {
    std::vector<std::vector<Extended>> out;
    for (const Extended Ro : {0.0L, 0.2L}) {
      for (const Extended Rn : {0.0L, 0.1L}) {
        if (!rn_ && Rn > 0) continue;
        for (const Extended s : {1.0L, uv.empty() ? 1.0L : std::clamp<Extended>(std::exp(uv[1]), 0.3L, 3)}) {
          if (!uv_ && s != 1) continue;
          if (uv_ && !out.empty() && s == 1 && !uv.empty() && std::exp(uv[1]) == 1) continue;
          std::vector<Extended> start = {Ro};
          if (rn_) start.push_back(Rn);
          start.push_back(ev[0] * (1 - Ro));
          if (uv_) start.push_back(s);
          start.insert(start.end(), ev.begin() + 1, ev.end());
          out.push_back(start);
        }
      }
    }
    return out;
  }

private:
  int iRn() const { return 1; }
  int iF() const { return rn_ ? 2 : 1; }
  bool rn_, uv_;
  std::vector<ModelParameter> parameters_;
};

}  // namespace

const SdtModel& DualProcessSdtModel() {
  static const DualProcessModel model(false, false);
  return model;
}

const SdtModel& DualProcessNoiseRecollectionModel() {
  static const DualProcessModel model(true, false);
  return model;
}

const SdtModel& DualProcessUnequalFamiliarityModel() {
  static const DualProcessModel model(false, true);
  return model;
}

}  // namespace marquelin
