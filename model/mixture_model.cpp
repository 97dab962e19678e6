// The mixture (attention) model, the contaminated binormal model of
// radiology: a signal item is attended with probability lambda, and its
// strength is then N(d', 1), else N(0, 1) like a noise item's.
//   G_N(x) = Phi(x),  G_S(x) = lambda Phi(x - d') + (1 - lambda) Phi(x),
//   area = lambda Phi(d' / sqrt 2) + (1 - lambda) / 2.
// At lambda = 1 it is the equal-variance model; at lambda = 0 (or d' = 0)
// signal and noise items are alike and the other parameter is not identified.
#include <algorithm>
#include <cmath>

#include "model/normal.h"
#include "model/rating_model.h"

namespace marquelin {

namespace {

class MixtureModelImpl final : public ModelInEitherPrecision<MixtureModelImpl> {
public:
  std::string shortName() const override { return "mixture"; }
  std::string words() const override { return "mixture"; }
  const std::vector<ModelParameter>& parameters() const override { return parameters_; }

  // G in the working precision Real.
  template <typename Real>
  void cumulativeIn(bool signalRow, const Real* params, Real x, bool derivatives, CumulativeOf<Real>& out) const {
    const Real lambda = params[0], d = params[1];
    const int x_ = kCriterionSlot;
    if (!signalRow) {
      out.G = NormalUpperTailIn(-x);
      out.Q = NormalUpperTailIn(x);
      if (!derivatives) return;
      const Real phi = NormalDensityIn(x);
      out.d[x_] = phi;
      out.dd[x_][x_] = -x * phi;
      return;
    }
    const Real z = x - d;
    const Real Gz = NormalUpperTailIn(-z), Gx = NormalUpperTailIn(-x);
    out.G = lambda * Gz + (1 - lambda) * Gx;
    out.Q = lambda * NormalUpperTailIn(z) + (1 - lambda) * NormalUpperTailIn(x);
    if (!derivatives) return;
    const Real pz = NormalDensityIn(z), px = NormalDensityIn(x);
    out.d[0] = Gz - Gx;
    out.d[1] = -lambda * pz;
    out.d[x_] = lambda * pz + (1 - lambda) * px;
    out.dd[0][1] = out.dd[1][0] = -pz;
    out.dd[0][x_] = out.dd[x_][0] = pz - px;
    out.dd[1][1] = -lambda * z * pz;
    out.dd[1][x_] = out.dd[x_][1] = lambda * z * pz;
    out.dd[x_][x_] = -lambda * z * pz - (1 - lambda) * x * px;
  }

  Extended area(const Extended* params, Extended* gradient) const override {
    const Extended lambda = params[0], u = params[1] * kSqrtHalf;
    const Extended Phi = NormalUpperTail(-u);
    if (gradient) {
      gradient[0] = Phi - 0.5L;
      gradient[1] = lambda * NormalDensity(u) * kSqrtHalf;
    }
    return lambda * Phi + (1 - lambda) / 2;
  }

  std::vector<NestedReduction> reductions() const override { return {{"ev", 0, 1, true}}; }

  std::string ridge(const Extended* p) const override {
    if (p[0] < kRidgeReach)
      return "lambda is at or near 0, where no signal item is attended whatever d_prime is: d_prime is not identified "
             "(its value is only where the fit stopped) and its intervals are withheld";
    if (p[1] < kRidgeReach)
      return "d_prime is at or near 0, where attended and unattended signal items are alike whatever lambda is: lambda "
             "is not identified (its value is only where the fit stopped) and its intervals are withheld";
    return {};
  }

  // From the equal-variance fit: all attended, most attended with a larger
  // d', and, where the unequal-variance fit finds the signal spread wider
  // (R > 1, as mixing makes it), half attended with d' to match the spread.
  std::vector<std::vector<Extended>> starts(const std::vector<Extended>& ev,
                                            const std::vector<Extended>& uv) const override {
    const Extended d = std::max<Extended>(ev[0], 0.1L);
    std::vector<std::vector<Extended>> out = {{1, d}, {0.8L, d / 0.8L}};
    if (!uv.empty() && uv[1] > 0) out.push_back({0.5L, std::max<Extended>(2 * std::sqrt(std::expm1(2 * uv[1])), d)});
    for (auto& start : out) start.insert(start.end(), ev.begin() + 1, ev.end());
    return out;
  }

private:
  std::vector<ModelParameter> parameters_ = {{"lambda", Domain::UnitInterval}, {"d_prime", Domain::NonNegative}};
};

}  // namespace

const SdtModel& MixtureModel() {
  static const MixtureModelImpl model;
  return model;
}

}  // namespace marquelin
