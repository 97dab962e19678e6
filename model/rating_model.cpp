// The composition of a model's likelihood from its cumulative probabilities:
// p_i = G(c_i) - G(c_(i-1)), taken as Q(c_(i-1)) - Q(c_i) where both are
// small, so that far tails keep their relative precision, and
//   d(-n ln p) = -(n/p) dp,  d2(-n ln p) = -(n/p) d2p + (n/p^2) dp dp'.
#include "model/rating_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marquelin {

namespace {

// Below this a probability's reciprocal, squared, could overflow: such a
// category counts as impossible (as in the Gaussian models' own route).
template <typename Real>
constexpr Real kSmallestProbability = 1e-1000L;
template <>
constexpr double kSmallestProbability<double> = 1e-100;
constexpr Extended kFarAway = 30;  // a free parameter beyond this has run off the scale

template <typename Real>
using RowOf = std::array<CumulativeOf<Real>, kMaxFittedCategories>;
using Row = RowOf<Extended>;

// Each entry starts from zero derivatives (a model writes only those of the
// parameters its row depends on); only the N - 1 entries used are reset.
template <typename Real>
void rowCumulatives(const SdtModel& model, bool signalRow, int32_t N, const Real* theta, bool derivatives,
                    RowOf<Real>& row) {
  const size_t E = static_cast<size_t>(model.modelParameters());
  for (int j = 1; j <= N - 1; ++j) {
    row[static_cast<size_t>(j)] = CumulativeOf<Real>{};
    CumulativeIn(model, signalRow, theta, theta[E + static_cast<size_t>(j - 1)], derivatives, row[static_cast<size_t>(j)]);
  }
}

// p_i of one row from its cumulatives.
template <typename Real>
Real categoryProbability(const RowOf<Real>& row, int32_t N, int i) {
  if (i == 1) return row[1].G;
  if (i == N) return row[static_cast<size_t>(N - 1)].Q;
  const CumulativeOf<Real>& lo = row[static_cast<size_t>(i - 1)];
  const CumulativeOf<Real>& hi = row[static_cast<size_t>(i)];
  return lo.G > static_cast<Real>(0.5L) ? lo.Q - hi.Q : hi.G - lo.G;
}

}  // namespace

Extended DomainLower(Domain domain) {
  switch (domain) {
    case Domain::NonNegative:
    case Domain::UnitInterval: return 0;
    case Domain::Positive: return 0;
    case Domain::OpenUnit: return -1;
    case Domain::Free: break;
  }
  return -std::numeric_limits<Extended>::infinity();
}

Extended DomainUpper(Domain domain) {
  switch (domain) {
    case Domain::UnitInterval:
    case Domain::OpenUnit: return 1;
    default: break;
  }
  return std::numeric_limits<Extended>::infinity();
}

bool HasClosedBound(Domain domain) { return domain == Domain::NonNegative || domain == Domain::UnitInterval; }

namespace {

// A composition's start: out cleared (nll, and the derivatives where asked)
// and left undefined; false where theta lies outside the model (criteria out
// of order, a parameter outside its domain), where the likelihood is 0.
template <typename Real>
bool startComposition(const SdtModel& model, const RatingCounts& counts, const Real* theta, bool derivatives,
                      FixedDerivativesOf<Real>& out) {
  const int N = counts.N;
  const int E = model.modelParameters();
  const int k = model.parameterCount(N);
  out.defined = false;
  out.nll = 0;
  if (derivatives) {
    for (int a = 0; a < k; ++a) {
      out.gradient[static_cast<size_t>(a)] = 0;
      for (int c = 0; c < k; ++c) out.hessian[static_cast<size_t>(a)][static_cast<size_t>(c)] = 0;
    }
  }
  for (int j = 2; j <= N - 1; ++j)
    if (!(theta[E + j - 1] >= theta[E + j - 2])) return false;
  for (int a = 0; a < E; ++a) {
    const Domain domain = model.parameters()[static_cast<size_t>(a)].domain;
    if (!(theta[a] >= static_cast<Real>(DomainLower(domain)) && theta[a] <= static_cast<Real>(DomainUpper(domain))))
      return false;
  }
  return true;
}

template <typename Real>
void composedInto(const SdtModel& model, const RatingCounts& counts, const Real* theta, bool derivatives,
                  FixedDerivativesOf<Real>& out) {
  const int N = counts.N;
  const int E = model.modelParameters();
  const int k = model.parameterCount(N);
  if (!startComposition(model, counts, theta, derivatives, out)) return;
  Real S = 0;
  for (int r = 0; r < 2; ++r) {
    const bool signalRow = r == 1;
    // The thread's row, kept from call to call, so that the 24 entries'
    // derivatives are not cleared each time for the few a table uses (no
    // model's cumulative composes a likelihood in turn).
    thread_local RowOf<Real> row;
    rowCumulatives(model, signalRow, N, theta, derivatives, row);
    for (int i = 1; i <= N; ++i) {
      const Real n = static_cast<Real>((signalRow ? counts.signal : counts.noise)[static_cast<size_t>(i)]);
      if (n <= 0) continue;
      const Real p = categoryProbability(row, N, i);
      if (!(p > kSmallestProbability<Real>)) return;
      S += n * std::log(p);
      if (!derivatives) continue;
      // dp and d2p over the positions that move p: the model's parameters and
      // the category's two criteria (+1 for the upper one c_i, -1 for c_(i-1)).
      std::array<int, kMaxModelParameters + 2> position{};
      std::array<Real, kMaxModelParameters + 2> dp{};
      std::array<std::array<Real, kMaxModelParameters + 2>, kMaxModelParameters + 2> d2p{};
      const int m = E + 2;  // local: parameters, then c_i, then c_(i-1)
      for (int a = 0; a < E; ++a) position[static_cast<size_t>(a)] = a;
      position[static_cast<size_t>(E)] = E + i - 1;
      position[static_cast<size_t>(E + 1)] = E + i - 2;
      for (int side = 0; side < 2; ++side) {
        const int j = side == 0 ? i : i - 1;
        if (j < 1 || j > N - 1) continue;
        const Real sign = side == 0 ? 1 : -1;
        const CumulativeOf<Real>& c = row[static_cast<size_t>(j)];
        const int x = E + side;  // local slot of this criterion
        auto local = [&](int a) { return a < E ? a : x; };
        auto slot = [&](int a) { return a < E ? a : kCriterionSlot; };
        for (int a = 0; a <= E; ++a) {
          dp[static_cast<size_t>(local(a))] += sign * c.d[slot(a)];
          for (int b = 0; b <= E; ++b)
            d2p[static_cast<size_t>(local(a))][static_cast<size_t>(local(b))] += sign * c.dd[slot(a)][slot(b)];
        }
      }
      const Real w = -n / p, w2 = n / (p * p);
      for (int a = 0; a < m; ++a) {
        const int ga = position[static_cast<size_t>(a)];
        if (a >= E && (ga < E || ga > k - 1)) continue;  // c_0 or c_N: no criterion there
        out.gradient[static_cast<size_t>(ga)] += w * dp[static_cast<size_t>(a)];
        for (int b = 0; b < m; ++b) {
          const int gb = position[static_cast<size_t>(b)];
          if (b >= E && (gb < E || gb > k - 1)) continue;
          out.hessian[static_cast<size_t>(ga)][static_cast<size_t>(gb)] +=
              w * d2p[static_cast<size_t>(a)][static_cast<size_t>(b)] +
              w2 * dp[static_cast<size_t>(a)] * dp[static_cast<size_t>(b)];
        }
      }
    }
  }
  out.nll = -S;
  out.defined = true;
}

// The double route's composition, gathered per criterion instead of per
// category: a criterion's second derivatives enter once, weighted by the
// difference of the weights of the two categories it bounds,
//   d2 nll = sum_i w2_i dp_i dp_i' + sum_j (w_j - w_(j+1)) d2G(c_j),
// with w_i = -n_i / p_i and w2_i = n_i / p_i^2 (0 for a category without
// trials), instead of once for each category beside it. The same sums in
// another order, with several times fewer operations; the Extended
// composition above keeps its order.
void composedInDouble(const SdtModel& model, const RatingCounts& counts, const double* theta, bool derivatives,
                      FixedDerivativesOf<double>& out) {
  const int N = counts.N;
  const int E = model.modelParameters();
  constexpr int X = kCriterionSlot;
  if (!startComposition(model, counts, theta, derivatives, out)) return;
  auto& H = out.hessian;
  auto& g = out.gradient;
  double S = 0;
  for (int r = 0; r < 2; ++r) {
    const bool signalRow = r == 1;
    thread_local RowOf<double> row;  // kept from call to call, as above
    rowCumulatives(model, signalRow, N, theta, derivatives, row);
    // Per category (1..N, with 0 and N + 1 beyond the ends): its weights and
    // its probability's derivatives in the model's parameters.
    std::array<double, kMaxFittedCategories + 2> w{}, w2{};
    std::array<std::array<double, kMaxModelParameters>, kMaxFittedCategories + 2> dp{};
    for (int i = 1; i <= N; ++i) {
      const double n = static_cast<double>((signalRow ? counts.signal : counts.noise)[static_cast<size_t>(i)]);
      if (n <= 0) continue;
      const double p = categoryProbability(row, N, i);
      if (!(p > kSmallestProbability<double>)) return;
      S += n * std::log(p);
      if (!derivatives) continue;
      const size_t at = static_cast<size_t>(i);
      w[at] = -n / p;
      w2[at] = n / (p * p);
      for (int a = 0; a < E; ++a) {
        const double upper = i <= N - 1 ? row[at].d[a] : 0;
        const double lower = i >= 2 ? row[at - 1].d[a] : 0;
        dp[at][static_cast<size_t>(a)] = upper - lower;
        g[static_cast<size_t>(a)] += w[at] * dp[at][static_cast<size_t>(a)];
      }
      for (int a = 0; a < E; ++a)
        for (int b = 0; b < E; ++b)
          H[static_cast<size_t>(a)][static_cast<size_t>(b)] += w2[at] * dp[at][static_cast<size_t>(a)] * dp[at][static_cast<size_t>(b)];
    }
    if (!derivatives) continue;
    // Criterion c_j bounds category j from above and category j + 1 from below.
    for (int j = 1; j <= N - 1; ++j) {
      const size_t at = static_cast<size_t>(j);
      const CumulativeOf<double>& c = row[at];
      const size_t cj = static_cast<size_t>(E + j - 1);
      const double v = w[at] - w[at + 1];
      const double gX = c.d[X];
      g[cj] += v * gX;
      for (int a = 0; a < E; ++a) {
        for (int b = 0; b < E; ++b) H[static_cast<size_t>(a)][static_cast<size_t>(b)] += v * c.dd[a][b];
        const double cross = v * c.dd[a][X] + gX * (w2[at] * dp[at][static_cast<size_t>(a)] -
                                                    w2[at + 1] * dp[at + 1][static_cast<size_t>(a)]);
        H[static_cast<size_t>(a)][cj] += cross;
        H[cj][static_cast<size_t>(a)] += cross;
      }
      H[cj][cj] += v * c.dd[X][X] + (w2[at] + w2[at + 1]) * gX * gX;
      if (j + 1 <= N - 1) {
        // Category j + 1 lies between c_j and c_(j+1).
        const double between = -w2[at + 1] * row[at + 1].d[X] * gX;
        H[cj][cj + 1] += between;
        H[cj + 1][cj] += between;
      }
    }
  }
  out.nll = -S;
  out.defined = true;
}

}  // namespace

void ComposedNegLogLikInto(const SdtModel& model, const RatingCounts& counts, const Extended* theta,
                           bool derivatives, FixedDerivatives& out) {
  composedInto(model, counts, theta, derivatives, out);
}

void ComposedNegLogLikInto(const SdtModel& model, const RatingCounts& counts, const double* theta,
                           bool derivatives, FixedDerivativesOf<double>& out) {
  composedInDouble(model, counts, theta, derivatives, out);
}

void SdtModel::endLimit(int side, bool /*signalRow*/, const Extended* /*params*/, Cumulative& out) const {
  out = Cumulative{};
  out.G = side > 0 ? 1 : 0;
  out.Q = 1 - out.G;
}

void SdtModel::negLogLikInto(const RatingCounts& counts, const Extended* theta, bool derivatives,
                             FixedDerivatives& out) const {
  ComposedNegLogLikInto(*this, counts, theta, derivatives, out);
}

void SdtModel::negLogLikInDoubleInto(const RatingCounts& counts, const double* theta, bool derivatives,
                                     FixedDerivativesOf<double>& out) const {
  ComposedNegLogLikInto(*this, counts, theta, derivatives, out);
}

double SdtModel::areaInDouble(const double* params, double* gradient) const {
  Extended wide[kMaxModelParameters]{}, g[kMaxModelParameters]{};
  std::copy(params, params + modelParameters(), wide);
  const Extended value = area(wide, gradient ? g : nullptr);
  if (gradient)
    for (int a = 0; a < modelParameters(); ++a) gradient[a] = static_cast<double>(g[a]);
  return static_cast<double>(value);
}

void SdtModel::areaGradientInDouble(const double* params, double* gradient) const {
  Extended wide[kMaxModelParameters]{}, g[kMaxModelParameters]{};
  std::copy(params, params + modelParameters(), wide);
  areaGradient(wide, g);
  for (int a = 0; a < modelParameters(); ++a) gradient[a] = static_cast<double>(g[a]);
}

void SdtModel::categoryProbabilities(int32_t N, const Extended* theta, std::vector<Extended>& noise,
                                     std::vector<Extended>& signal) const {
  for (int r = 0; r < 2; ++r) {
    Row row;
    rowCumulatives(*this, r == 1, N, theta, false, row);
    std::vector<Extended>& p = r == 1 ? signal : noise;
    p.assign(static_cast<size_t>(N), 0);
    for (int i = 1; i <= N; ++i) p[static_cast<size_t>(i - 1)] = categoryProbability(row, N, i);
  }
}

std::vector<std::vector<Extended>> SdtModel::starts(const std::vector<Extended>& ev,
                                                    const std::vector<Extended>& uv) const {
  // The Gaussian models start from each other: d' (and R = 1) with the criteria.
  std::vector<Extended> start = {ev[0]};
  if (modelParameters() == 2) start.push_back(uv.empty() ? 0 : uv[1]);
  start.insert(start.end(), ev.begin() + 1, ev.end());
  return {start};
}

std::string SdtModel::runOff(const Extended* params) const {
  std::string reason;
  auto add = [&](const std::string& text) { reason += (reason.empty() ? "" : "; ") + text; };
  for (int a = 0; a < modelParameters(); ++a) {
    const ModelParameter& p = parameters()[static_cast<size_t>(a)];
    const Extended v = params[a];
    switch (p.domain) {
      case Domain::Free:
      case Domain::NonNegative:
        if (std::fabs(v) > kFarAway) add(p.name + " runs off to " + (v > 0 ? "+" : "-") + "infinity");
        break;
      case Domain::Positive:
        if (std::fabs(std::log(v)) > std::log(kFarAway)) add(p.name + (v < 1 ? " runs toward 0" : " runs toward infinity"));
        break;
      case Domain::OpenUnit:
        if (std::fabs(v) > 1 - 1e-9L) add(p.name + " runs toward " + (v > 0 ? "1" : "-1"));
        break;
      case Domain::UnitInterval: break;  // a closed bound is an answer
    }
  }
  return reason;
}


// The list of models: one line per model, in the order outputs list them.
const SdtModel& UnequalVarianceModel();
const SdtModel& EqualVarianceModel();
const SdtModel& MixtureModel();
const SdtModel& DualProcessSdtModel();
const SdtModel& DualProcessNoiseRecollectionModel();
const SdtModel& DualProcessUnequalFamiliarityModel();
const SdtModel& ProperBinormalModel();

const std::vector<const SdtModel*>& AllModels() {
  static const std::vector<const SdtModel*> models = {
      &UnequalVarianceModel(),
      &EqualVarianceModel(),
      &DualProcessSdtModel(),
      &DualProcessNoiseRecollectionModel(),
      &DualProcessUnequalFamiliarityModel(),
      &MixtureModel(),
      &ProperBinormalModel(),
  };
  return models;
}

const SdtModel* FindModel(const std::string& shortName) {
  for (const SdtModel* model : AllModels())
    if (model->shortName() == shortName) return model;
  return nullptr;
}

const SdtModel& ModelOf(RatingModel model) {
  return model == RatingModel::UnequalVariance ? UnequalVarianceModel() : EqualVarianceModel();
}

}  // namespace marquelin
