// Placement values by category: a signal trial rated k lies above the noise
// trials rated below k and ties those rated k, so its placement is
// (noise below k + noise at k / 2) / m; a noise trial rated k, likewise,
// (signal above k + signal at k / 2) / n. The area is the placements' mean,
// its variance the sum of their sample variances over the trials' counts.
#include "model/empirical_area.h"

#include <cmath>

#include "common/errors.h"
#include "model/normal.h"

namespace marquelin {

EmpiricalArea DeLongArea(const RatingCounts& counts) {
  const int N = counts.N;
  Extended m = 0, n = 0;
  for (int i = 1; i <= N; ++i) m += counts.noise[static_cast<size_t>(i)], n += counts.signal[static_cast<size_t>(i)];
  if (!(m > 0) || !(n > 0)) throw InvalidArgument("The empirical area needs noise and signal trials");
  std::vector<Extended> signalPlacement(static_cast<size_t>(N + 1)), noisePlacement(static_cast<size_t>(N + 1));
  Extended below = 0;  // noise trials rated below k
  for (int k = 1; k <= N; ++k) {
    signalPlacement[static_cast<size_t>(k)] = (below + counts.noise[static_cast<size_t>(k)] / 2) / m;
    below += counts.noise[static_cast<size_t>(k)];
  }
  Extended above = 0;  // signal trials rated above k
  for (int k = N; k >= 1; --k) {
    noisePlacement[static_cast<size_t>(k)] = (above + counts.signal[static_cast<size_t>(k)] / 2) / n;
    above += counts.signal[static_cast<size_t>(k)];
  }
  EmpiricalArea out;
  for (int k = 1; k <= N; ++k) out.area += counts.signal[static_cast<size_t>(k)] * signalPlacement[static_cast<size_t>(k)];
  out.area /= n;
  Extended s10 = 0, s01 = 0;
  for (int k = 1; k <= N; ++k) {
    const Extended ds = signalPlacement[static_cast<size_t>(k)] - out.area;
    const Extended dn = noisePlacement[static_cast<size_t>(k)] - out.area;
    s10 += counts.signal[static_cast<size_t>(k)] * ds * ds;
    s01 += counts.noise[static_cast<size_t>(k)] * dn * dn;
  }
  // A row of one trial has no sample variance: its term is 0.
  out.variance = (n > 1 ? s10 / (n - 1) / n : 0) + (m > 1 ? s01 / (m - 1) / m : 0);
  return out;
}

EmpiricalAreaTest DeLongUnpaired(const EmpiricalArea& first, const EmpiricalArea& second) {
  EmpiricalAreaTest t;
  t.difference = second.area - first.area;
  t.standardError = std::sqrt(first.variance + second.variance);
  if (t.standardError > 0) {
    t.z = t.difference / t.standardError;
    t.p = 2 * NormalUpperTail(std::fabs(t.z));
  } else {
    t.p = t.difference == 0 ? 1 : 0;
  }
  return t;
}

}  // namespace marquelin
