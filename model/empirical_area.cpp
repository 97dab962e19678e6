// Placement values by category: a signal trial rated k lies above the noise
// trials rated below k and ties those rated k, so its placement is
// (noise below k + noise at k / 2) / m; a noise trial rated k, likewise,
// (signal above k + signal at k / 2) / n. The area is the placements' mean,
// its variance the sum of their sample variances over the trials' counts.
#include "model/empirical_area.h"

#include <cmath>
#include <vector>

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

namespace {

// Each case's placement value among the other row's cases in one condition
// (rating of a case: rating(case)).
template <class Rating>
std::vector<Extended> placements(const std::vector<PairedCase>& cases, Rating rating, Extended n, Extended m) {
  std::vector<Extended> out;
  for (const PairedCase& c : cases) {
    Extended beaten = 0;  // the other row's cases this one lies beyond, ties a half
    for (const PairedCase& o : cases) {
      if (o.signal == c.signal) continue;
      const int mine = rating(c), theirs = rating(o);
      if (mine == theirs) beaten += 0.5L;
      else if (c.signal ? mine > theirs : mine < theirs) beaten += 1;
    }
    out.push_back(beaten / (c.signal ? m : n));
  }
  return out;
}

}  // namespace

EmpiricalAreaTest DeLongPaired(const std::vector<PairedCase>& cases) {
  Extended n = 0, m = 0;
  for (const PairedCase& c : cases) (c.signal ? n : m) += 1;
  if (!(m > 0) || !(n > 0)) throw InvalidArgument("The empirical areas need noise and signal cases");
  const std::vector<Extended> v1 = placements(cases, [](const PairedCase& c) { return c.first; }, n, m);
  const std::vector<Extended> v2 = placements(cases, [](const PairedCase& c) { return c.second; }, n, m);
  // The areas: the signal cases' mean placement in each condition.
  Extended area1 = 0, area2 = 0;
  for (size_t i = 0; i < cases.size(); ++i)
    if (cases[i].signal) area1 += v1[i], area2 += v2[i];
  area1 /= n;
  area2 /= n;
  // The variance of the difference's placement values within each row.
  Extended s10 = 0, s01 = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Extended d = (v2[i] - area2) - (v1[i] - area1);
    (cases[i].signal ? s10 : s01) += d * d;
  }
  const Extended variance = (n > 1 ? s10 / (n - 1) / n : 0) + (m > 1 ? s01 / (m - 1) / m : 0);
  EmpiricalAreaTest t;
  t.difference = area2 - area1;
  t.standardError = std::sqrt(variance);
  if (t.standardError > 0) {
    t.z = t.difference / t.standardError;
    t.p = 2 * NormalUpperTail(std::fabs(t.z));
  } else {
    t.p = t.difference == 0 ? 1 : 0;
  }
  return t;
}

}  // namespace marquelin
