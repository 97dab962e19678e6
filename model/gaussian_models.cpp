// The equal- and unequal-variance Gaussian models: noise ~ N(0, 1), signal ~
// N(d', R^2) (R = 1 for the equal-variance model). The unequal-variance model
// carries ln R as its parameter, so R stays positive whatever the step. Their
// likelihood takes the dedicated route of rating_derivatives, which gives the
// composed likelihood's numbers with fewer operations.
#include <cmath>

#include "model/normal.h"
#include "model/rating_model.h"

namespace marquelin {

namespace {

class GaussianModel final : public SdtModel {
public:
  explicit GaussianModel(RatingModel model) : model_(model) {
    parameters_ = {{"d_prime", Domain::Free}};
    if (unequal()) parameters_.push_back({"ln_R", Domain::Free});
  }

  std::string shortName() const override { return unequal() ? "uv" : "ev"; }
  std::string words() const override { return unequal() ? "unequal-variance" : "equal-variance"; }
  const std::vector<ModelParameter>& parameters() const override { return parameters_; }

  // z = x (noise) or (x - d') / R (signal); G = Phi(z), Q = Phi(-z).
  void cumulative(bool signalRow, const Extended* params, Extended x, bool derivatives,
                  Cumulative& out) const override {
    const Extended d = params[0];
    const Extended R = unequal() ? std::exp(params[1]) : 1;
    const Extended z = signalRow ? (x - d) / R : x;
    out.G = NormalUpperTail(-z);
    out.Q = NormalUpperTail(z);
    if (!derivatives) return;
    const Extended phi = NormalDensity(z);
    // dz over (d', [ln R], x) and the second derivatives of z.
    Extended dz[kMaxModelParameters + 1]{};
    Extended d2z[kMaxModelParameters + 1][kMaxModelParameters + 1]{};
    if (signalRow) {
      dz[0] = -1 / R;
      dz[kCriterionSlot] = 1 / R;
      if (unequal()) {
        dz[1] = -z;
        d2z[0][1] = d2z[1][0] = 1 / R;
        d2z[kCriterionSlot][1] = d2z[1][kCriterionSlot] = -1 / R;
        d2z[1][1] = z;
      }
    } else {
      dz[kCriterionSlot] = 1;
    }
    for (int a = 0; a <= kCriterionSlot; ++a) {
      out.d[a] = phi * dz[a];
      for (int b = 0; b <= kCriterionSlot; ++b) out.dd[a][b] = -z * phi * dz[a] * dz[b] + phi * d2z[a][b];
    }
  }

  void negLogLikInto(const RatingCounts& counts, const Extended* theta, bool derivatives,
                     FixedDerivatives& out) const override {
    NegLogLikDerivativesInto(model_, counts, theta, out, derivatives);
  }

  void categoryProbabilities(int32_t N, const Extended* theta, std::vector<Extended>& noise,
                             std::vector<Extended>& signal) const override {
    CategoryProbabilities(model_, N, theta, noise, signal);
  }

  // Az = Phi(d' / sqrt(1 + R^2)).
  Extended area(const Extended* params, Extended* gradient) const override {
    const Extended R = unequal() ? std::exp(params[1]) : 1;
    const Extended q = 1 + R * R;
    const Extended u = params[0] / std::sqrt(q);
    if (gradient) {
      const Extended phi = NormalDensity(u);
      gradient[0] = phi / std::sqrt(q);
      if (unequal()) gradient[1] = -phi * params[0] * R * R / (q * std::sqrt(q));
    }
    return NormalUpperTail(-u);
  }

  std::vector<NestedReduction> reductions() const override {
    if (!unequal()) return {};
    return {{"ev", 1, 0, false}};
  }

  std::string runOff(const Extended* params) const override {
    std::string reason;
    auto add = [&](const std::string& text) { reason += (reason.empty() ? "" : "; ") + text; };
    if (std::fabs(params[0]) > 30) add("d' runs off to " + std::string(params[0] > 0 ? "+" : "-") + "infinity");
    if (unequal() && std::fabs(params[1]) > std::log(Extended{30}))
      add(params[1] < 0 ? "R runs toward 0" : "R runs toward infinity");
    return reason;
  }

private:
  bool unequal() const { return model_ == RatingModel::UnequalVariance; }
  RatingModel model_;
  std::vector<ModelParameter> parameters_;
};

}  // namespace

const SdtModel& EqualVarianceModel() {
  static const GaussianModel model(RatingModel::EqualVariance);
  return model;
}

const SdtModel& UnequalVarianceModel() {
  static const GaussianModel model(RatingModel::UnequalVariance);
  return model;
}

}  // namespace marquelin
