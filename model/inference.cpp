#include "model/inference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/degenerate_data.h"
#include "model/likelihood.h"
#include "model/normal.h"

namespace marquelin {

namespace {

constexpr Extended kZ975 = 1.959963984540054235524594430520551527955L;  // Phi^-1(0.975)
constexpr Extended kPi = 3.141592653589793238462643383279502884197L;
constexpr Extended kCoincideTol = 1e-6L;  // criteria closer than this count as one

Extended densityAt(Extended z) { return std::exp(-0.5L * z * z) / std::sqrt(2 * kPi); }

// Category probabilities of one row at natural parameters.
struct RowProbabilities {
  std::vector<Extended> noise, signal;  // index 0 .. N-1 for categories 1 .. N
};

RowProbabilities probabilities(RatingModel model, const std::vector<Extended>& theta, int N) {
  const Extended d = theta[0];
  const bool unequal = model == RatingModel::UnequalVariance;
  const Extended R = unequal ? std::exp(theta[1]) : 1;
  const size_t firstCrit = unequal ? 2 : 1;
  auto crit = [&](int j) { return theta[firstCrit + static_cast<size_t>(j) - 1]; };  // c_j, j = 1..N-1
  RowProbabilities p;
  p.noise.resize(static_cast<size_t>(N));
  p.signal.resize(static_cast<size_t>(N));
  p.noise[0] = NormalCDF(crit(1));
  p.signal[0] = NormalCDF((crit(1) - d) / R);
  p.noise[static_cast<size_t>(N - 1)] = NormalCDF(-crit(N - 1));
  p.signal[static_cast<size_t>(N - 1)] = NormalCDF((d - crit(N - 1)) / R);
  for (int j = 2; j <= N - 1; ++j) {
    p.noise[static_cast<size_t>(j - 1)] = NormalCDF(crit(j)) - NormalCDF(crit(j - 1));
    p.signal[static_cast<size_t>(j - 1)] = NormalCDF((crit(j) - d) / R) - NormalCDF((crit(j - 1) - d) / R);
  }
  return p;
}

std::vector<Extended> fittedTheta(RatingModel model, const TAnalysisState& st) {
  const int N = st.CategoryCount;
  std::vector<Extended> theta;
  if (model == RatingModel::UnequalVariance) {
    theta.push_back(st.DPrimeNE);
    theta.push_back(std::log(st.RNE));
    for (int j = 1; j <= N - 1; ++j) theta.push_back(st.CritNE[j]);
  } else {
    theta.push_back(st.DPrimeEq);
    for (int j = 1; j <= N - 1; ++j) theta.push_back(st.CritEq[j]);
  }
  return theta;
}

using Matrix = std::vector<std::vector<Extended>>;

Matrix hessian(RatingModel model, const std::vector<Extended>& theta, const TAnalysisState& st, Extended scale) {
  const size_t k = theta.size();
  std::vector<Extended> h(k);
  for (size_t i = 0; i < k; ++i) h[i] = scale * std::max<Extended>(1, std::fabs(theta[i]));
  auto f = [&](const std::vector<Extended>& t) { return NaturalNegLogLik(model, t, st); };
  const Extended f0 = f(theta);
  Matrix H(k, std::vector<Extended>(k, 0));
  for (size_t i = 0; i < k; ++i) {
    std::vector<Extended> up = theta, down = theta;
    up[i] += h[i];
    down[i] -= h[i];
    H[i][i] = (f(up) - 2 * f0 + f(down)) / (h[i] * h[i]);
    for (size_t j = 0; j < i; ++j) {
      std::vector<Extended> pp = theta, pm = theta, mp = theta, mm = theta;
      pp[i] += h[i], pp[j] += h[j];
      pm[i] += h[i], pm[j] -= h[j];
      mp[i] -= h[i], mp[j] += h[j];
      mm[i] -= h[i], mm[j] -= h[j];
      H[i][j] = H[j][i] = (f(pp) - f(pm) - f(mp) + f(mm)) / (4 * h[i] * h[j]);
    }
  }
  return H;
}

// Inverse of a symmetric matrix by Cholesky; an empty problem text on success.
std::string invertPositiveDefinite(const Matrix& A, Matrix& inverse) {
  const size_t k = A.size();
  Extended largestDiagonal = 0;
  for (size_t i = 0; i < k; ++i) largestDiagonal = std::max(largestDiagonal, std::fabs(A[i][i]));
  if (!(largestDiagonal > 0) || !std::isfinite(largestDiagonal)) return "the information matrix is singular";
  Matrix L(k, std::vector<Extended>(k, 0));
  for (size_t j = 0; j < k; ++j) {
    Extended sum = A[j][j];
    for (size_t m = 0; m < j; ++m) sum -= L[j][m] * L[j][m];
    if (!(sum > 0)) return "the information matrix is not positive definite";
    if (sum < 1e-14L * largestDiagonal) return "the information matrix is singular";
    L[j][j] = std::sqrt(sum);
    for (size_t i = j + 1; i < k; ++i) {
      Extended s = A[i][j];
      for (size_t m = 0; m < j; ++m) s -= L[i][m] * L[j][m];
      L[i][j] = s / L[j][j];
    }
  }
  inverse.assign(k, std::vector<Extended>(k, 0));
  for (size_t col = 0; col < k; ++col) {
    std::vector<Extended> y(k), x(k);
    for (size_t i = 0; i < k; ++i) {  // L y = e_col
      Extended s = (i == col) ? 1 : 0;
      for (size_t m = 0; m < i; ++m) s -= L[i][m] * y[m];
      y[i] = s / L[i][i];
    }
    for (size_t ii = k; ii-- > 0;) {  // L^T x = y
      Extended s = y[ii];
      for (size_t m = ii + 1; m < k; ++m) s -= L[m][ii] * x[m];
      x[ii] = s / L[ii][ii];
    }
    for (size_t i = 0; i < k; ++i) inverse[i][col] = x[i];
  }
  return "";
}

Extended saturatedNll(const CategoryArray<int32_t>& row, int N) {
  Extended total = 0;
  for (int i = 1; i <= N; ++i) total += row[i];
  Extended nll = 0;
  for (int i = 1; i <= N; ++i)
    if (row[i] > 0) nll -= row[i] * std::log(row[i] / total);
  return nll;
}

ParameterEstimate withInterval(std::string name, Extended value, Extended se) {
  ParameterEstimate e{std::move(name), value, se, value - kZ975 * se, value + kZ975 * se};
  return e;
}

ModelInference inferModel(RatingModel model, const TAnalysisState& st, const std::vector<std::string>& dataFlags,
                          Extended totalTrials) {
  const int N = st.CategoryCount;
  const bool unequal = model == RatingModel::UnequalVariance;
  ModelInference mi;
  mi.model = model;
  const std::vector<Extended> theta = fittedTheta(model, st);
  const int k = static_cast<int>(theta.size());
  mi.parameters = k;
  mi.nll = NaturalNegLogLik(model, theta, st);
  mi.aic = 2 * mi.nll + 2 * k;
  if (totalTrials - k - 1 >= 1) mi.aicc = mi.aic + 2.0L * k * (k + 1) / (totalTrials - k - 1);
  mi.bic = 2 * mi.nll + k * std::log(totalTrials);

  // Goodness of fit against the saturated model.
  const RowProbabilities p = probabilities(model, theta, N);
  Extended TN = 0, TS = 0;
  for (int i = 1; i <= N; ++i) TN += st.NFreq[i], TS += st.SFreq[i];
  mi.df = 2 * (N - 1) - k;
  mi.gSquared = 2 * (mi.nll - saturatedNll(st.NFreq, N) - saturatedNll(st.SFreq, N));
  if (mi.gSquared < 0) mi.gSquared = 0;  // an exact fit, up to the last bits
  int smallCells = 0;
  for (int row = 0; row < 2; ++row) {
    for (int i = 1; i <= N; ++i) {
      CellFit cell;
      cell.category = i;
      cell.signalRow = row == 1;
      cell.observed = row == 0 ? st.NFreq[i] : st.SFreq[i];
      cell.expected = (row == 0 ? TN : TS) * (row == 0 ? p.noise : p.signal)[static_cast<size_t>(i - 1)];
      if (cell.expected > 0) {
        const Extended diff = cell.observed - cell.expected;
        mi.pearsonChiSquare += diff * diff / cell.expected;
      }
      if (cell.expected < 5) ++smallCells;
      mi.cells.push_back(cell);
    }
  }
  if (mi.df >= 1) {
    mi.gSquaredP = ChiSquareSurvival(mi.gSquared, mi.df);
    mi.pearsonP = ChiSquareSurvival(mi.pearsonChiSquare, mi.df);
  }
  if (smallCells > 0) {
    mi.warnings.push_back(std::to_string(smallCells) + " of " + std::to_string(2 * N) +
                          " expected counts are below 5, so the chi-square p-values are only rough");
  }

  // Degenerate fits.
  mi.flags = dataFlags;
  if (unequal && N == 2) {
    mi.flags.push_back("With two categories the unequal-variance model has 3 parameters for 2 free proportions, "
                       "so d' and R are not identified");
  }
  if (unequal && st.RNE - 0.01L < kCoincideTol) mi.flags.push_back("R lies at its floor of 0.01");
  const CategoryArray<Extended>& crit = unequal ? st.CritNE : st.CritEq;
  for (int j = 2; j <= N - 1; ++j) {
    if (crit[j] - crit[j - 1] < kCoincideTol) {
      mi.flags.push_back("Criteria c" + std::to_string(j - 1) + " and c" + std::to_string(j) +
                         " coincide, so category " + std::to_string(j) + " has no room in the fit");
    }
  }

  // Observed information and its inverse.
  const Matrix H = hessian(model, theta, st, 1e-4L);
  const Matrix H2 = hessian(model, theta, st, 2e-4L);
  Extended largest = 0, change = 0;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      largest = std::max(largest, std::fabs(H[i][j]));
      change = std::max(change, std::fabs(H[i][j] - H2[i][j]));
    }
  mi.hessianStepDiscrepancy = largest > 0 ? change / largest : 0;
  Matrix V;
  mi.covarianceProblem = invertPositiveDefinite(H, V);
  if (mi.covarianceProblem.empty() && !(mi.hessianStepDiscrepancy < 1e-3L))
    mi.covarianceProblem = "the information matrix changes with the differencing step";
  mi.intervalsWithheld = !mi.flags.empty() || !mi.covarianceProblem.empty();
  if (mi.covarianceProblem.empty()) mi.covariance = V;

  // Estimates, with intervals where they are sound.
  const bool intervals = !mi.intervalsWithheld;
  auto se = [&](int i) { return std::sqrt(V[static_cast<size_t>(i)][static_cast<size_t>(i)]); };
  auto plain = [](std::string name, Extended value) { return ParameterEstimate{std::move(name), value, {}, {}, {}}; };
  const Extended d = theta[0];
  const Extended R = unequal ? st.RNE : 1;
  mi.estimates.push_back(intervals ? withInterval("d'", d, se(0)) : plain("d'", d));
  if (unequal) {
    if (intervals) {
      const Extended s = se(1);
      mi.estimates.push_back({"R", R, R * s, std::exp(theta[1] - kZ975 * s), std::exp(theta[1] + kZ975 * s)});
      mi.estimates.push_back(
          {"slope", 1 / R, s / R, std::exp(-theta[1] - kZ975 * s), std::exp(-theta[1] + kZ975 * s)});
    } else {
      mi.estimates.push_back(plain("R", R));
      mi.estimates.push_back(plain("slope", 1 / R));
    }
  }
  const int firstCrit = unequal ? 2 : 1;
  for (int j = 1; j <= N - 1; ++j) {
    const std::string name = "c" + std::to_string(j);
    const Extended c = theta[static_cast<size_t>(firstCrit + j - 1)];
    mi.estimates.push_back(intervals ? withInterval(name, c, se(firstCrit + j - 1)) : plain(name, c));
  }
  // Az = Phi(d' / sqrt(1 + R^2)) and d_a = d' sqrt(2 / (1 + R^2)), by the delta
  // method over (d', ln R).
  const Extended q = 1 + R * R;
  const Extended u = d / std::sqrt(q);
  const Extended az = NormalCDF(u);
  const Extended da = d * std::sqrt(2 / q);
  if (intervals) {
    const Extended duDd = 1 / std::sqrt(q);
    const Extended duDlnR = unequal ? -d * R * R / (q * std::sqrt(q)) : 0;
    auto deltaSe = [&](Extended gd, Extended gl) {
      Extended var = gd * gd * V[0][0];
      if (unequal) var += 2 * gd * gl * V[0][1] + gl * gl * V[1][1];
      return std::sqrt(var);
    };
    const Extended phi = densityAt(u);
    mi.estimates.push_back(withInterval("Az", az, deltaSe(phi * duDd, phi * duDlnR)));
    mi.estimates.push_back(withInterval("d_a", da, deltaSe(std::sqrt(2 / q), std::sqrt(2.0L) * duDlnR)));
  } else {
    mi.estimates.push_back(plain("Az", az));
    mi.estimates.push_back(plain("d_a", da));
  }
  return mi;
}

// Regularized upper incomplete gamma function Q(a, x): a series below a + 1,
// a continued fraction (modified Lentz) above.
Extended gammaQ(Extended a, Extended x) {
  if (!(x > 0)) return 1;
  const Extended logPrefactor = -x + a * std::log(x) - std::lgamma(a);
  const Extended eps = std::numeric_limits<Extended>::epsilon();
  if (x < a + 1) {
    Extended term = 1 / a, sum = term;
    for (int n = 1; n < 10000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * eps) break;
    }
    return 1 - sum * std::exp(logPrefactor);
  }
  const Extended tiny = std::numeric_limits<Extended>::min() / eps;
  Extended b = x + 1 - a, c = 1 / tiny, dd = 1 / b, h = dd;
  for (int i = 1; i < 10000; ++i) {
    const Extended an = -i * (i - a);
    b += 2;
    dd = an * dd + b;
    if (std::fabs(dd) < tiny) dd = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    dd = 1 / dd;
    const Extended delta = dd * c;
    h *= delta;
    if (std::fabs(delta - 1) < eps) break;
  }
  return std::exp(logPrefactor) * h;
}

}  // namespace

Extended ChiSquareSurvival(Extended x, Extended df) { return gammaQ(df / 2, x / 2); }

Extended NaturalNegLogLik(RatingModel model, const std::vector<Extended>& theta, const TAnalysisState& st) {
  const int N = st.CategoryCount;
  const RowProbabilities p = probabilities(model, theta, N);
  Extended S = 0;
  for (int i = 1; i <= N; ++i) {
    S += LogTerm(st.NFreq[i], p.noise[static_cast<size_t>(i - 1)]);
    S += LogTerm(st.SFreq[i], p.signal[static_cast<size_t>(i - 1)]);
  }
  return -S;
}

Inference ComputeInference(const TAnalysisState& state) {
  Inference result;
  const int N = state.CategoryCount;
  result.categories = N;
  for (int i = 1; i <= N; ++i) result.totalTrials += state.NFreq[i] + static_cast<Extended>(state.SFreq[i]);
  const std::vector<std::string> dataFlags = DegenerateDataReasons(state);
  result.unequalVariance = inferModel(RatingModel::UnequalVariance, state, dataFlags, result.totalTrials);
  result.equalVariance = inferModel(RatingModel::EqualVariance, state, dataFlags, result.totalTrials);
  result.lrStatistic = 2 * (result.equalVariance.nll - result.unequalVariance.nll);
  result.lrP = ChiSquareSurvival(std::max<Extended>(result.lrStatistic, 0), 1);
  return result;
}

}  // namespace marquelin
