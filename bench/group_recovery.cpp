// The recovery of the group model's values from simulated studies: STUDIES
// studies (default 500) of 30 participants x 120 trials (60 noise, 60
// signal), 6 categories, equal-variance model with d' = 1.2 (SD 0.4 over
// participants), criteria -0.8 -0.2 0.3 0.8 1.4 shifted together (SD 0.3),
// the two effects independent. Each study is fitted by Laplace's method with
// the effects of RANDOM (default d_prime,criteria; full covariance); the
// program prints each group value's bias, the coverage of its 95% Wald
// interval and, for d' and the SDs, of its profile interval, and the mean
// processor time of the fit alone and of the profile intervals.
// Usage: group_recovery [STUDIES] [RANDOM]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "model/group_fit.h"

namespace {

using namespace marquelin;

// A fixed generator (64-bit LCG, Box-Muller), so every machine simulates the same studies.
struct Generator {
  uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
};

const double kDPrime = 1.2, kSdDPrime = 0.4, kSdShift = 0.3;
const double kCriteria[5] = {-0.8, -0.2, 0.3, 0.8, 1.4};

int categoryOf(double x, double shift) {
  int j = 1;
  while (j <= 5 && x >= kCriteria[j - 1] + shift) ++j;
  return j;
}

GroupData simulate(Generator& g) {
  GroupData data;
  data.N = 6;
  data.conditions = {""};
  for (int i = 0; i < 30; ++i) {
    const double d = kDPrime + kSdDPrime * g.normal(), w = kSdShift * g.normal();
    RatingCounts t;
    t.N = 6;
    for (int n = 0; n < 60; ++n) t.noise[static_cast<size_t>(categoryOf(g.normal(), w))] += 1;
    for (int n = 0; n < 60; ++n) t.signal[static_cast<size_t>(categoryOf(d + g.normal(), w))] += 1;
    data.participants.push_back("P" + std::to_string(i + 1));
    data.tables.push_back({t});
  }
  return data;
}

struct Tally {
  std::string name;
  double truth = 0, sum = 0, sumSq = 0;
  int n = 0, wald = 0, waldCovered = 0, profile = 0, profileCovered = 0;
  void add(double value, double se) {
    sum += value, sumSq += value * value, ++n;
    if (std::isfinite(se)) ++wald, waldCovered += std::fabs(value - truth) <= 1.959963984540054 * se ? 1 : 0;
  }
  // A profile interval counts where both ends were found.
  void addProfile(const std::pair<Extended, Extended>& interval) {
    const double lower = static_cast<double>(interval.first), upper = static_cast<double>(interval.second);
    if (std::isfinite(lower) && std::isfinite(upper)) ++profile, profileCovered += lower <= truth && truth <= upper ? 1 : 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int studies = argc > 1 ? std::atoi(argv[1]) : 500;
  const std::string random = argc > 2 ? argv[2] : "d_prime,criteria";
  GroupOptions options;
  options.random = {random.find("d_prime") != std::string::npos, false, true};
  std::vector<Tally> tallies{{"d_prime", kDPrime}};
  for (int j = 0; j < 5; ++j) tallies.push_back({"c" + std::to_string(j + 1), kCriteria[j]});
  if (options.random[0]) tallies.push_back({"sd(d_prime)", kSdDPrime});
  tallies.push_back({"sd(criteria)", kSdShift});
  if (options.random[0]) tallies.push_back({"correlation", 0});
  Generator g{20240601};
  int failed = 0, unconverged = 0, boundary = 0;
  double fitSeconds = 0, profileSeconds = 0, sdProfileSeconds = 0;
  for (int s = 0; s < studies; ++s) {
    const GroupData data = simulate(g);
    try {
      std::clock_t t0 = std::clock();
      const GroupResult fit = FitGroup(data, options);
      std::clock_t t1 = std::clock();
      const auto profile = GroupProfileInterval(data, options, fit, 0);
      std::clock_t t2 = std::clock();
      std::vector<std::pair<Extended, Extended>> sdProfiles;
      for (size_t e = 0; e < fit.randomEffects.size(); ++e)
        sdProfiles.push_back(GroupSdProfileInterval(data, options, fit, static_cast<int>(e)));
      std::clock_t t3 = std::clock();
      fitSeconds += static_cast<double>(t1 - t0) / CLOCKS_PER_SEC;
      profileSeconds += static_cast<double>(t2 - t1) / CLOCKS_PER_SEC;
      sdProfileSeconds += static_cast<double>(t3 - t2) / CLOCKS_PER_SEC;
      if (!fit.converged) ++unconverged;
      size_t k = 0;
      for (const GroupParameter& p : fit.estimates) tallies[k++].add(static_cast<double>(p.value), static_cast<double>(p.se));
      bool atBoundary = false;
      for (size_t e = 0; e < fit.randomEffects.size(); ++e) {
        const GroupRandomEffect& r = fit.randomEffects[e];
        tallies[k].add(static_cast<double>(r.sd), static_cast<double>(r.se));
        tallies[k++].addProfile(sdProfiles[e]);
        atBoundary = atBoundary || r.atBoundary;
      }
      for (const GroupCorrelation& c : fit.correlations) tallies[k++].add(static_cast<double>(c.value), static_cast<double>(c.se));
      if (atBoundary) ++boundary;
      tallies[0].addProfile(profile);
    } catch (const std::exception& e) {
      ++failed;
      std::fprintf(stderr, "study %d: %s\n", s + 1, e.what());
    }
  }
  std::printf("%d studies of 30 x 120, random %s: %d failed, %d stopped early, %d with an SD on its boundary\n",
              studies, random.c_str(), failed, unconverged, boundary);
  std::printf("| quantity | true | mean estimate | bias | SD of estimates | Wald coverage | profile coverage |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Tally& t : tallies) {
    const double mean = t.sum / t.n, sd = std::sqrt(std::max(0.0, t.sumSq / t.n - mean * mean));
    std::printf("| %s | %.2f | %.4f | %+.4f | %.4f | %.3f | %s |\n", t.name.c_str(), t.truth, mean, mean - t.truth, sd,
                t.wald ? static_cast<double>(t.waldCovered) / t.wald : NAN,
                t.profile ? std::to_string(static_cast<double>(t.profileCovered) / t.profile).substr(0, 5).c_str() : "");
  }
  const int fitted = studies - failed;
  std::printf("processor time per study: fit %.4f s, profile interval of d' %.4f s, of the SDs %.4f s\n",
              fitSeconds / fitted, profileSeconds / fitted, sdProfileSeconds / fitted);
  return 0;
}
