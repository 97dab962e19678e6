// Placement values by category: a signal trial rated k lies above the noise
// trials rated below k and ties those rated k, so its placement is
// (noise below k + noise at k / 2) / m; a noise trial rated k, likewise,
// (signal above k + signal at k / 2) / n. The area is the placements' mean,
// its variance the sum of their sample variances over the trials' counts.
#include "model/empirical_area.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"
#include "model/normal.h"

namespace marquelin {

namespace {

// The placement value of a trial by its row and category (1..N): a signal
// trial rated k beats the noise trials rated below k and ties those rated k;
// a noise trial rated k is beaten by the signal trials above k and ties those
// at k. noise(k) and signal(k) are the row counts; m and n their sums.
template <class NoiseCount, class SignalCount>
void placementsByCategory(int N, NoiseCount noise, SignalCount signal, Extended m, Extended n,
                          std::vector<Extended>& signalPlacement, std::vector<Extended>& noisePlacement) {
  signalPlacement.assign(static_cast<size_t>(N + 1), 0);
  noisePlacement.assign(static_cast<size_t>(N + 1), 0);
  Extended below = 0;  // noise trials rated below k
  for (int k = 1; k <= N; ++k) {
    signalPlacement[static_cast<size_t>(k)] = (below + noise(k) / 2) / m;
    below += noise(k);
  }
  Extended above = 0;  // signal trials rated above k
  for (int k = N; k >= 1; --k) {
    noisePlacement[static_cast<size_t>(k)] = (above + signal(k) / 2) / n;
    above += signal(k);
  }
}

// A row's sample variance term, S / (count - 1) / count; a row of one trial has
// no sample variance, and its term is 0.
Extended varianceTerm(Extended squares, Extended count) { return count > 1 ? squares / (count - 1) / count : 0; }

EmpiricalAreaTest testOf(Extended difference, Extended variance) {
  EmpiricalAreaTest t;
  t.difference = difference;
  t.standardError = std::sqrt(variance);
  if (t.standardError > 0) {
    t.z = t.difference / t.standardError;
    t.p = 2 * NormalUpperTail(std::fabs(t.z));
  } else {
    t.p = t.difference == 0 ? 1 : 0;
  }
  return t;
}

}  // namespace

EmpiricalArea DeLongArea(const RatingCounts& counts) {
  const int N = counts.N;
  Extended m = 0, n = 0;
  for (int i = 1; i <= N; ++i) m += counts.noise[static_cast<size_t>(i)], n += counts.signal[static_cast<size_t>(i)];
  if (!(m > 0) || !(n > 0)) throw InvalidArgument("The empirical area needs noise and signal trials");
  std::vector<Extended> signalPlacement, noisePlacement;
  placementsByCategory(
      N, [&](int k) { return counts.noise[static_cast<size_t>(k)]; },
      [&](int k) { return counts.signal[static_cast<size_t>(k)]; }, m, n, signalPlacement, noisePlacement);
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
  out.variance = varianceTerm(s10, n) + varianceTerm(s01, m);
  return out;
}

EmpiricalAreaTest DeLongUnpaired(const EmpiricalArea& first, const EmpiricalArea& second) {
  return testOf(second.area - first.area, first.variance + second.variance);
}

PairedRatingCounts TallyPairedCases(const std::vector<PairedCase>& cases, int N) {
  PairedRatingCounts out;
  out.N = N;
  out.noise.assign(static_cast<size_t>(N) * static_cast<size_t>(N), 0);
  out.signal = out.noise;
  for (const PairedCase& c : cases) {
    if (c.first < 1 || c.first > N || c.second < 1 || c.second > N)
      throw InvalidArgument("A paired case's rating lies outside 1.." + std::to_string(N));
    (c.signal ? out.signal : out.noise)[static_cast<size_t>(c.first - 1) * static_cast<size_t>(N) +
                                        static_cast<size_t>(c.second - 1)] += 1;
  }
  return out;
}

EmpiricalAreaTest DeLongPaired(const PairedRatingCounts& counts) {
  const int N = counts.N;
  const auto cell = [N](const std::vector<Extended>& row, int first, int second) {
    return row[static_cast<size_t>(first - 1) * static_cast<size_t>(N) + static_cast<size_t>(second - 1)];
  };
  // Each condition's own table: the margins of the pairs.
  std::vector<Extended> noise1(static_cast<size_t>(N + 1)), noise2 = noise1, signal1 = noise1, signal2 = noise1;
  Extended m = 0, n = 0;
  for (int a = 1; a <= N; ++a) {
    for (int b = 1; b <= N; ++b) {
      noise1[static_cast<size_t>(a)] += cell(counts.noise, a, b);
      noise2[static_cast<size_t>(b)] += cell(counts.noise, a, b);
      signal1[static_cast<size_t>(a)] += cell(counts.signal, a, b);
      signal2[static_cast<size_t>(b)] += cell(counts.signal, a, b);
    }
  }
  for (int k = 1; k <= N; ++k) m += noise1[static_cast<size_t>(k)], n += signal1[static_cast<size_t>(k)];
  if (!(m > 0) || !(n > 0)) throw InvalidArgument("The empirical areas need noise and signal cases");
  const auto at = [](const std::vector<Extended>& row) { return [&row](int k) { return row[static_cast<size_t>(k)]; }; };
  std::vector<Extended> sp1, np1, sp2, np2;  // placement values by category in each condition
  placementsByCategory(N, at(noise1), at(signal1), m, n, sp1, np1);
  placementsByCategory(N, at(noise2), at(signal2), m, n, sp2, np2);
  // The areas: the signal cases' mean placement in each condition.
  Extended area1 = 0, area2 = 0;
  for (int k = 1; k <= N; ++k) {
    area1 += signal1[static_cast<size_t>(k)] * sp1[static_cast<size_t>(k)];
    area2 += signal2[static_cast<size_t>(k)] * sp2[static_cast<size_t>(k)];
  }
  area1 /= n;
  area2 /= n;
  // The variance of the difference's placement values within each row, a
  // pair of ratings at a time.
  Extended s10 = 0, s01 = 0;
  for (int a = 1; a <= N; ++a) {
    for (int b = 1; b <= N; ++b) {
      const Extended ds = (sp2[static_cast<size_t>(b)] - area2) - (sp1[static_cast<size_t>(a)] - area1);
      const Extended dn = (np2[static_cast<size_t>(b)] - area2) - (np1[static_cast<size_t>(a)] - area1);
      s10 += cell(counts.signal, a, b) * ds * ds;
      s01 += cell(counts.noise, a, b) * dn * dn;
    }
  }
  return testOf(area2 - area1, varianceTerm(s10, n) + varianceTerm(s01, m));
}

EmpiricalAreaTest DeLongPaired(const std::vector<PairedCase>& cases) {
  int N = 1;
  for (const PairedCase& c : cases) N = std::max({N, c.first, c.second});
  return DeLongPaired(TallyPairedCases(cases, N));
}

}  // namespace marquelin
