// Fits whose maximum lies with a criterion at its limit: the dual-process
// models' end category that recollection fills straight from one row, with no
// trial of the other row there, and a middle category empty in both rows.
// Every expected number comes from the counts by hand (the observed
// proportions of a saturated table) or from an independent minimiser of the
// likelihood written out here.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "extended_compare.h"
#include "model/inference.h"
#include "model/rating_model.h"
#include "reference_normal.h"

namespace marquelin {
namespace {

using testing::ExactPhi;
using testing::InferChosen;
using testing::InversePhi;

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

const ParameterEstimate& Estimate(const ModelInference& m, const std::string& name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return e;
  ADD_FAILURE() << name;
  return m.estimates.front();
}

// -sum n ln(n / row total): the nll of the observed proportions.
Extended SaturatedNll(const std::vector<int32_t>& noise, const std::vector<int32_t>& signal) {
  Extended nll = 0;
  for (const std::vector<int32_t>* row : {&noise, &signal}) {
    Extended total = 0;
    for (int32_t n : *row) total += n;
    for (int32_t n : *row)
      if (n > 0) nll -= n * std::log(n / total);
  }
  return nll;
}

struct SaturatedCase {
  std::string model;
  std::vector<int32_t> noise, signal;
  // The estimates by hand, name and value; a criterion at its limit is +-inf.
  std::function<std::vector<std::pair<std::string, Extended>>()> expected;
};

class SaturatedAtTheLimit : public ::testing::TestWithParam<SaturatedCase> {};

// Each table leaves the model as many parameters as free proportions once the
// end criterion is at its limit, and no finite criterion can give the empty
// cell of that end probability 0: the maximum is the observed proportions,
// reached only at the limit, with the estimates read off them.
TEST_P(SaturatedAtTheLimit, FitsTheObservedProportionsWithTheCriterionAtItsLimit) {
  const SaturatedCase& c = GetParam();
  const Inference inf = InferChosen(c.noise, c.signal, {c.model});
  ASSERT_EQ(inf.chosen.models.size(), 1u);
  const ModelInference& m = inf.chosen.models[0];
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_EXTENDED_NEAR(m.nll, SaturatedNll(c.noise, c.signal), 1e-9L);
  for (const auto& [name, value] : c.expected()) {
    const Extended got = Estimate(m, name).value;
    if (std::isinf(value)) {
      EXPECT_EQ(got, value) << name;
    } else {
      EXPECT_NEAR(static_cast<double>(got), static_cast<double>(value), 1e-7) << name;
    }
  }
  // Not an interior maximum, and flagged as run-off criteria and empty
  // categories always were.
  EXPECT_FALSE(m.converged);
  const bool named = std::any_of(m.flags.begin(), m.flags.end(), [](const std::string& f) {
    return f.find("runs off the scale") != std::string::npos || f.find("holds no trial in either row") != std::string::npos;
  });
  EXPECT_TRUE(named);
  for (const std::string& f : m.flags) EXPECT_EQ(f.find("no maximum was reached"), std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaturatedAtTheLimit,
    ::testing::Values(
        // dpsd, no noise trial in category 3: Ro = 22/60, Phi(c1) = 40/65,
        // Phi(c1 - F) = 8/38.
        SaturatedCase{"dpsd", {40, 25, 0}, {8, 30, 22},
                      [] {
                        const Extended c1 = InversePhi(40.0L / 65);
                        return std::vector<std::pair<std::string, Extended>>{
                            {"Ro", 22.0L / 60}, {"c1", c1}, {"F", c1 - InversePhi(8.0L / 38)}, {"c2", kInf}};
                      }},
        // The same with an empty category 2 in both rows: c1 = c2.
        SaturatedCase{"dpsd", {40, 0, 25, 0}, {8, 0, 30, 22},
                      [] {
                        const Extended c1 = InversePhi(40.0L / 65);
                        return std::vector<std::pair<std::string, Extended>>{
                            {"Ro", 22.0L / 60}, {"c1", c1}, {"c2", c1}, {"F", c1 - InversePhi(8.0L / 38)}, {"c3", kInf}};
                      }},
        // dpsd-rn with both ends at their limits: no signal trial in category
        // 1 (c1 = -inf, Rn = 20/60) and no noise trial in category 4 (c3 =
        // +inf, Ro = 15/50); Phi(c2) = 30/40, Phi(c2 - F) = 10/35.
        SaturatedCase{"dpsd-rn", {20, 30, 10, 0}, {0, 10, 25, 15},
                      [] {
                        const Extended c2 = InversePhi(30.0L / 40);
                        return std::vector<std::pair<std::string, Extended>>{
                            {"Rn", 20.0L / 60}, {"Ro", 15.0L / 50}, {"c1", -kInf},
                            {"c2", c2},         {"F", c2 - InversePhi(10.0L / 35)}, {"c3", kInf}};
                      }},
        // dpsd-uv: Ro = 20/70; Phi(c1) = 30/65, Phi(c2) = 50/65, and the
        // familiarity's (c - F) / sigma_F at the signal proportions 6/50, 20/50.
        SaturatedCase{"dpsd-uv", {30, 20, 15, 0}, {6, 14, 30, 20}, [] {
                        const Extended c1 = InversePhi(30.0L / 65), c2 = InversePhi(50.0L / 65);
                        const Extended z1 = InversePhi(6.0L / 50), z2 = InversePhi(20.0L / 50);
                        const Extended sigma = (c2 - c1) / (z2 - z1);
                        return std::vector<std::pair<std::string, Extended>>{
                            {"Ro", 20.0L / 70}, {"c1", c1}, {"c2", c2}, {"sigma_F", sigma}, {"F", c1 - sigma * z1},
                            {"c3", kInf}};
                      }}));

// Nelder-Mead on f from x, restarted until it stops improving.
std::vector<Extended> Minimise(const std::function<Extended(const std::vector<Extended>&)>& f, std::vector<Extended> x) {
  const size_t n = x.size();
  Extended last = f(x);
  for (int restart = 0; restart < 20; ++restart) {
    std::vector<std::vector<Extended>> p(n + 1, x);
    for (size_t i = 0; i < n; ++i) p[i + 1][i] += 0.3L;
    std::vector<Extended> v(n + 1);
    for (size_t i = 0; i <= n; ++i) v[i] = f(p[i]);
    for (int it = 0; it < 20000; ++it) {
      std::vector<size_t> order(n + 1);
      for (size_t i = 0; i <= n; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
      std::vector<std::vector<Extended>> q;
      std::vector<Extended> w;
      for (size_t i : order) q.push_back(p[i]), w.push_back(v[i]);
      p = q, v = w;
      if (v[n] - v[0] <= 1e-15L * (1 + std::fabs(v[0]))) break;
      std::vector<Extended> centre(n, 0);
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) centre[j] += p[i][j] / n;
      auto along = [&](Extended t) {
        std::vector<Extended> y(n);
        for (size_t j = 0; j < n; ++j) y[j] = centre[j] + t * (p[n][j] - centre[j]);
        return y;
      };
      const std::vector<Extended> r = along(-1);
      const Extended fr = f(r);
      if (fr < v[0]) {
        const std::vector<Extended> e = along(-2);
        const Extended fe = f(e);
        if (fe < fr) p[n] = e, v[n] = fe;
        else p[n] = r, v[n] = fr;
      } else if (fr < v[n - 1]) {
        p[n] = r, v[n] = fr;
      } else {
        const std::vector<Extended> k = along(0.5L);
        const Extended fk = f(k);
        if (fk < v[n]) {
          p[n] = k, v[n] = fk;
        } else {
          for (size_t i = 1; i <= n; ++i) {
            for (size_t j = 0; j < n; ++j) p[i][j] = p[0][j] + (p[i][j] - p[0][j]) / 2;
            v[i] = f(p[i]);
          }
        }
      }
    }
    x = p[0];
    if (!(v[0] < last - 1e-13L)) break;
    last = v[0];
  }
  return x;
}

// A table whose dual-process fit creeps toward c4 = +inf (no noise trial in
// category 5): at that limit P_S(5) = Ro and the rest of the signal row is
// (1 - Ro) times an equal-variance row, so Ro = 64/142 and (F, c1..c3) are the
// equal-variance fit of the first four categories, found here by Nelder-Mead
// on that likelihood written out by hand (criteria as c1 and logarithms of
// the increments).
TEST(LimitFit, DualProcessFitAtInfinityMatchesAnIndependentMinimiser) {
  const std::vector<int32_t> noise = {39, 11, 23, 6, 0}, signal = {9, 4, 28, 37, 64};
  auto criteria = [](const std::vector<Extended>& x) {
    std::vector<Extended> c = {-kInf, x[1]};
    for (size_t i = 2; i < x.size(); ++i) c.push_back(c.back() + std::exp(x[i]));
    c.push_back(kInf);
    return c;
  };
  auto rest = [&](const std::vector<Extended>& x) {
    const std::vector<Extended> c = criteria(x);
    Extended nll = 0;
    for (size_t j = 0; j < 4; ++j) {
      nll -= noise[j] * std::log(ExactPhi(c[j + 1]) - ExactPhi(c[j]));
      nll -= signal[j] * std::log(ExactPhi(c[j + 1] - x[0]) - ExactPhi(c[j] - x[0]));
    }
    return nll;
  };
  const std::vector<Extended> x = Minimise(rest, {1.0L, -0.5L, -1.0L, -0.5L});
  const Extended ro = 64.0L / 142;
  const Extended nll = rest(x) - 64 * std::log(ro) - 78 * std::log(1 - ro);

  const Inference inf = InferChosen(noise, signal, {"dpsd"});
  const ModelInference& m = inf.chosen.models.at(0);
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_EXTENDED_NEAR(m.nll, nll, 1e-10L);
  EXPECT_NEAR(static_cast<double>(Estimate(m, "Ro").value), static_cast<double>(ro), 1e-8);
  EXPECT_NEAR(static_cast<double>(Estimate(m, "F").value), static_cast<double>(x[0]), 1e-6);
  const std::vector<Extended> c = criteria(x);
  for (int j = 1; j <= 3; ++j)
    EXPECT_NEAR(static_cast<double>(Estimate(m, "c" + std::to_string(j)).value), static_cast<double>(c[j]), 1e-6) << j;
  EXPECT_EQ(Estimate(m, "c4").value, kInf);
  // The limit is the supremum along c4: a finite c4 with the rest held does worse.
  for (const Extended c4 : {3.0L, 5.0L, 8.0L}) {
    FixedDerivatives at;
    std::vector<Extended> theta = {ro, x[0], c[1], c[2], c[3], c4};
    ComposedNegLogLikInto(*FindModel("dpsd"), RatingCounts{5, {0, 39, 11, 23, 6, 0}, {0, 9, 4, 28, 37, 64}},
                          theta.data(), false, at);
    ASSERT_TRUE(at.defined);
    EXPECT_GT(at.nll, nll) << c4;
  }
}

// The profile of Ro on this table has two branches: the interior maximum
// (Ro = 0.0710) and, for larger Ro, constrained maxima with c11 at +inf, where
// the nll is the limit's best plus -31 ln Ro - 100 ln(1 - Ro). From an
// independent fit (Nelder-Mead on the likelihood written out by hand: the
// interior maximum at nll 506.659108664293, the limit's equal-variance part
// at 435.084489082323), the deviance reaches the cut-off 3.841459 on that
// branch at Ro = 0.311812583836. The creeping constrained fits once stopped
// the bound at the estimate itself.
TEST(LimitFit, RoProfileBoundFollowsTheBranchAtTheLimit) {
  const Inference inf = InferChosen({24, 10, 12, 34, 24, 13, 8, 0, 5, 1, 0, 0},
                                    {0, 0, 0, 2, 4, 6, 14, 6, 34, 11, 23, 31}, {"dpsd"});
  const ModelInference& m = inf.chosen.models.at(0);
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_TRUE(m.converged);
  EXPECT_EXTENDED_NEAR(m.nll, 506.659108664293L, 1e-11L);
  const ParameterEstimate& ro = Estimate(m, "Ro");
  ASSERT_TRUE(ro.profileUpper);
  EXPECT_NEAR(static_cast<double>(*ro.profileUpper), 0.311812583836, 1e-8);
}

// The constrained fits at a limit take the double route where they reach an
// interior maximum there, as the models' other profile fits do: every profile
// bound agrees with the all-Extended inference's far below the ten digits
// printed, and no bound appears or goes. The tables' profiles reach the
// upper end's limit (the first three), the lower end's (the fourth) and
// both together (the last).
struct LimitRouteCase {
  std::string model;
  std::vector<int32_t> noise, signal;
};

void PrintTo(const LimitRouteCase& c, std::ostream* os) { *os << c.model; }

class LimitInDouble : public ::testing::TestWithParam<LimitRouteCase> {};

TEST_P(LimitInDouble, GivesTheExtendedProfileBounds) {
  const LimitRouteCase& c = GetParam();
  const Inference fast = InferChosen(c.noise, c.signal, {c.model});
  const Inference slow = InferChosen(c.noise, c.signal, {c.model}, false);
  const ModelInference &a = fast.chosen.models.at(0), &b = slow.chosen.models.at(0);
  ASSERT_TRUE(b.error.empty()) << b.error;
  ASSERT_EQ(a.estimates.size(), b.estimates.size());
  for (size_t i = 0; i < a.estimates.size(); ++i) {
    const ParameterEstimate &x = a.estimates[i], &y = b.estimates[i];
    for (const auto& [u, v] : {std::pair{x.profileLower, y.profileLower}, std::pair{x.profileUpper, y.profileUpper}}) {
      ASSERT_EQ(u.has_value(), v.has_value()) << x.name;
      if (u) {
        EXPECT_NEAR(static_cast<double>(*u), static_cast<double>(*v), 1e-10 * (1 + std::fabs(static_cast<double>(*v))))
            << x.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LimitInDouble,
    ::testing::Values(LimitRouteCase{"dpsd", {24, 10, 12, 34, 24, 13, 8, 0, 5, 1, 0, 0},
                                     {0, 0, 0, 2, 4, 6, 14, 6, 34, 11, 23, 31}},
                      LimitRouteCase{"dpsd-rn", {24, 10, 12, 34, 24, 13, 8, 0, 5, 1, 0, 0},
                                     {0, 0, 0, 2, 4, 6, 14, 6, 34, 11, 23, 31}},
                      LimitRouteCase{"dpsd-uv", {39, 11, 23, 6, 0}, {9, 4, 28, 37, 64}},
                      LimitRouteCase{"dpsd-rn", {28, 35, 20, 9, 7, 1}, {0, 11, 7, 16, 49, 38}},
                      LimitRouteCase{"dpsd-rn", {29, 6, 5, 18, 6, 6, 6, 5, 7, 6, 0, 4, 3, 0, 1, 0},
                                     {0, 0, 1, 0, 1, 0, 4, 3, 6, 11, 0, 15, 11, 19, 8, 17}}),
    [](const ::testing::TestParamInfo<LimitRouteCase>& info) {
      std::string name = info.param.model + "_" + std::to_string(info.index);
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace marquelin
