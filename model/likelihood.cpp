// Each sum is accumulated term by term in the order written (first category,
// last category, then the inner ones upward): the order fixes the last bit.
#include "model/likelihood.h"

#include <cmath>

#include "model/normal.h"

namespace marquelin {

void UnpackParamsNE(const TParamVector& x, CategoryArray<Extended>& crit, Extended& dprime, Extended& R) {
  UnpackParamsNEFor(Analysis.CategoryCount, x, crit, dprime, R);
}

void UnpackParamsEq(const TParamVector& x, CategoryArray<Extended>& crit, Extended& dprime) {
  UnpackParamsEqFor(Analysis.CategoryCount, x, crit, dprime);
}

// A zero count adds nothing even where p is 0, so an empty category never makes a point
// impossible. The penalty is flat, not scaled by the count, so one impossible cell drives the
// returned objective to about +1e300.
Extended LogTerm(int32_t count, Extended p) {
  if (count <= 0) return 0;
  if (!(p > 0)) return kImpossiblePenalty;  // not multiplied by the count
  return std::log(p) * count;
}

// Example with N = 3: category 1 lies below c1, category 3 above c2, and the loop adds only
// category 2, between c1 and c2. The signal row is the noise row's normal shifted by d and
// stretched by R.
Extended NegLogLikNE(const TParamVector& x, int32_t /*n*/) {
  TAnalysisState& st = Analysis;
  UnpackParamsNE(x, st.CritNE, st.DPrimeNE, st.RNE);
  const int N = st.CategoryCount;
  const Extended d = st.DPrimeNE;
  const Extended R = st.RNE;
  const CategoryArray<Extended>& c = st.CritNE;
  Extended S = LogTerm(st.NFreq[1], NormalCDF(c[1]));
  S = S + LogTerm(st.SFreq[1], NormalCDF((c[1] - d) / R));
  // The upper tail is taken as NormalCDF(-c) rather than 1 - NormalCDF(c), which keeps precision
  // for large c.
  S = S + LogTerm(st.NFreq[N], NormalCDF(-c[N - 1]));
  S = S + LogTerm(st.SFreq[N], NormalCDF((d - c[N - 1]) / R));
  for (int j = 2; j <= N - 1; ++j) {
    // A squared step of zero makes two criteria equal. The difference is then 0, and a positive
    // count there earns the penalty.
    S = S + LogTerm(st.NFreq[j], NormalCDF(c[j]) - NormalCDF(c[j - 1]));
    S = S + LogTerm(st.SFreq[j], NormalCDF((c[j] - d) / R) - NormalCDF((c[j - 1] - d) / R));
  }
  return -S;
}

// This is the same sum as NegLogLikNE with R fixed at 1, so the signal terms only shift by d.
Extended NegLogLikEq(const TParamVector& x, int32_t /*n*/) {
  TAnalysisState& st = Analysis;
  UnpackParamsEq(x, st.CritEq, st.DPrimeEq);
  const int N = st.CategoryCount;
  const Extended d = st.DPrimeEq;
  const CategoryArray<Extended>& c = st.CritEq;
  Extended S = LogTerm(st.NFreq[1], NormalCDF(c[1]));
  S = S + LogTerm(st.SFreq[1], NormalCDF(c[1] - d));
  S = S + LogTerm(st.NFreq[N], NormalCDF(-c[N - 1]));
  S = S + LogTerm(st.SFreq[N], NormalCDF(d - c[N - 1]));
  for (int j = 2; j <= N - 1; ++j) {
    S = S + LogTerm(st.NFreq[j], NormalCDF(c[j]) - NormalCDF(c[j - 1]));
    S = S + LogTerm(st.SFreq[j], NormalCDF(c[j] - d) - NormalCDF(c[j - 1] - d));
  }
  return -S;
}

}  // namespace marquelin
