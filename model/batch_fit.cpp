#include "model/batch_fit.h"

#include <cmath>

#include "model/estimation.h"
#include "model/newton_fit.h"
#include "model/rating_derivatives.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

constexpr Extended kRFloor = 0.01L;  // the exact engine's smallest R

// z of a probability in (0, 1) by Acklam's rational approximation (relative
// error below 1.2e-9): start values need no more.
Extended normalQuantile(Extended p) {
  static const Extended a[] = {-3.969683028665376e+01L, 2.209460984245205e+02L, -2.759285104469687e+02L,
                               1.383577518672690e+02L,  -3.066479806614716e+01L, 2.506628277459239e+00L};
  static const Extended b[] = {-5.447609879822406e+01L, 1.615858368580409e+02L, -1.556989798598866e+02L,
                               6.680131188771972e+01L,  -1.328068155288572e+01L};
  static const Extended c[] = {-7.784894002430293e-03L, -3.223964580411365e-01L, -2.400758277161838e+00L,
                               -2.549732539343734e+00L, 4.374664141464968e+00L,  2.938163982698783e+00L};
  static const Extended d[] = {7.784695709041462e-03L, 3.224671290700398e-01L, 2.445134137142996e+00L,
                               3.754408661907416e+00L};
  constexpr Extended low = 0.02425L;
  if (p < low) {
    const Extended q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  if (p > 1 - low) return -normalQuantile(1 - p);
  const Extended q = p - 0.5L, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Writes a converged fit's estimates where the exact engine leaves its own.
void storeFit(RatingModel model, const std::vector<Extended>& theta, TAnalysisState& st) {
  const int N = st.CategoryCount;
  if (model == RatingModel::UnequalVariance) {
    st.DPrimeNE = theta[0];
    st.RNE = std::exp(theta[1]);
    for (int j = 1; j <= N - 1; ++j) st.CritNE[j] = theta[static_cast<size_t>(j + 1)];
  } else {
    st.DPrimeEq = theta[0];
    for (int j = 1; j <= N - 1; ++j) st.CritEq[j] = theta[static_cast<size_t>(j)];
  }
}

bool fitByNewton(TAnalysisState& st) {
  const RatingCounts counts = CountsOf(st);
  for (const RatingModel model : {RatingModel::UnequalVariance, RatingModel::EqualVariance}) {
    const NewtonSummary fit = NewtonFit(model, counts, ZRocStart(model, st));
    if (!fit.converged || fit.atBoundary) return false;
    if (model == RatingModel::UnequalVariance && !(std::exp(fit.theta[1]) >= kRFloor)) return false;
    storeFit(model, fit.theta, st);
  }
  return true;
}

}  // namespace

std::vector<Extended> ZRocStart(RatingModel model, const TAnalysisState& state) {
  const int N = state.CategoryCount;
  Extended TN = 0, TS = 0;
  for (int i = 1; i <= N; ++i) TN += state.NFreq[i], TS += state.SFreq[i];
  std::vector<Extended> zF, zH;  // z of the shares above criterion j = 1..N-1
  Extended aboveN = 0, aboveS = 0;
  for (int j = N - 1; j >= 1; --j) {
    aboveN += state.NFreq[j + 1];
    aboveS += state.SFreq[j + 1];
    zF.insert(zF.begin(), normalQuantile((aboveN + 0.5L) / (TN + 1)));
    zH.insert(zH.begin(), normalQuantile((aboveS + 0.5L) / (TS + 1)));
  }
  // z(H) = d'/R + z(F)/R on the z-ROC.
  const size_t m = zF.size();
  Extended meanF = 0, meanH = 0;
  for (size_t j = 0; j < m; ++j) meanF += zF[j] / m, meanH += zH[j] / m;
  Extended sxx = 0, sxy = 0;
  for (size_t j = 0; j < m; ++j) sxx += (zF[j] - meanF) * (zF[j] - meanF), sxy += (zF[j] - meanF) * (zH[j] - meanH);
  Extended slope = sxx > 0 ? sxy / sxx : 1;
  if (!(slope > 0.1L && slope < 10)) slope = 1;  // a flat or reversed z-ROC says nothing about R
  std::vector<Extended> theta;
  if (model == RatingModel::UnequalVariance) {
    theta.push_back((meanH - slope * meanF) / slope);
    theta.push_back(-std::log(slope));
  } else {
    theta.push_back(meanH - meanF);
  }
  for (size_t j = 0; j < m; ++j) theta.push_back(-zF[j]);
  return theta;
}

BatchFit FitForSummary(BatchEngine engine) {
  CheckEstimationData(Analysis);
  BatchFit result;
  // The fault flags are the thread's: a table starts from clear ones, whatever ran before it on this thread.
  ClearFpFaults();
  if (engine == BatchEngine::Newton && fitByNewton(Analysis)) {
    result.newton = true;
  } else {
    ClearFpFaults();  // what the Newton steps raised is theirs, not the exact engine's
    DiscardingReportWriter report;
    RunEstimation(report, nullptr);
  }
  result.inference = ComputeInference(Analysis);
  return result;
}

}  // namespace marquelin
