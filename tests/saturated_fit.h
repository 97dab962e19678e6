// The unequal-variance model's closed-form maximum on a three-category table,
// which it saturates: c_j and z_j = (c_j - d')/R are the normal quantiles of
// the rows' cumulative shares. Its covariance is propagated by hand: binomial
// variances of the shares, carried to (d', ln R, c1, c2) by the delta method.
#pragma once

#include <algorithm>

#include "optimizer/UDefTypeOpt.h"
#include "reference_normal.h"

namespace marquelin::testing {

struct SaturatedFit {
  Extended c[2], z[2];
  Extended R, dprime;
  Extended V[4][4];  // covariance of (d', ln R, c1, c2)
};

// F, G: the noise and signal rows' cumulative shares of categories 1 and 2;
// TN, TS: the rows' trials.
inline SaturatedFit SaturatedThreeCategoryFit(const Extended (&F)[2], const Extended (&G)[2], Extended TN,
                                              Extended TS) {
  SaturatedFit s{};
  const Extended *c = s.c, *z = s.z;
  for (int j = 0; j < 2; ++j) s.c[j] = InversePhi(F[j]), s.z[j] = InversePhi(G[j]);
  const Extended R = s.R = (c[1] - c[0]) / (z[1] - z[0]);
  s.dprime = c[0] - R * z[0];

  // Covariance of q = (c1, c2, z1, z2): cov(F_i, F_j) = F_min (1 - F_max) / T,
  // divided by the densities at both quantiles; the rows are independent.
  Extended Q[4][4] = {};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const int lo = std::min(i, j), hi = std::max(i, j);
      Q[i][j] = F[lo] * (1 - F[hi]) / (TN * ExactDensity(c[i]) * ExactDensity(c[j]));
      Q[2 + i][2 + j] = G[lo] * (1 - G[hi]) / (TS * ExactDensity(z[i]) * ExactDensity(z[j]));
    }
  // theta = (c1 - R z1, ln(c2 - c1) - ln(z2 - z1), c1, c2) as a function of q.
  const Extended dc = c[1] - c[0], dz = z[1] - z[0];
  const Extended dR[4] = {-1 / dz, 1 / dz, R / dz, -R / dz};  // dR/dq
  Extended J[4][4] = {};
  for (int m = 0; m < 4; ++m) J[0][m] = (m == 0 ? 1 : 0) - z[0] * dR[m] - (m == 2 ? R : 0);
  J[1][0] = -1 / dc, J[1][1] = 1 / dc, J[1][2] = 1 / dz, J[1][3] = -1 / dz;
  J[2][0] = 1, J[3][1] = 1;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n) s.V[a][b] += J[a][m] * Q[m][n] * J[b][n];
  return s;
}

}  // namespace marquelin::testing
