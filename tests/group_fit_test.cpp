#include "model/group_fit.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "extended_compare.h"
#include "model/newton_fit.h"

namespace marquelin {
namespace {

RatingCounts table(std::vector<int> noise, std::vector<int> signal) {
  RatingCounts t;
  t.N = static_cast<int32_t>(noise.size());
  for (size_t j = 0; j < noise.size(); ++j) {
    t.noise[j + 1] = noise[j];
    t.signal[j + 1] = signal[j];
  }
  return t;
}

GroupData study(const std::vector<RatingCounts>& tables) {
  GroupData data;
  data.N = tables.front().N;
  data.conditions = {""};
  for (size_t i = 0; i < tables.size(); ++i) {
    data.participants.push_back("p" + std::to_string(i + 1));
    data.tables.push_back({tables[i]});
  }
  return data;
}

// Two observers of four categories, 50 trials a row each.
GroupData twoParticipants() {
  return study({table({20, 15, 10, 5}, {6, 10, 14, 20}), table({25, 12, 8, 5}, {10, 12, 12, 16})});
}

// -ln of the integral of exp(-nll(theta(b))) over b ~ N(0, Sigma) for each
// participant, by the trapezoidal rule on a dense grid of z (b = L z) over
// [-9, 9]^2, for two random effects: `thetaOf(k, b1, b2)` gives table k's
// parameters.
template <typename ThetaOf>
Extended gridMarginalNll(RatingModel model, const GroupData& data, Extended sd1, Extended sd2, Extended rho,
                         ThetaOf thetaOf) {
  const Extended l11 = sd1, l21 = rho * sd2, l22 = sd2 * std::sqrt(1 - rho * rho);
  const Extended h = 0.04L;
  const int half = 225;
  Extended total = 0;
  for (const auto& tables : data.tables) {
    auto nll = [&](Extended b1, Extended b2) {
      Extended sum = 0;
      for (size_t k = 0; k < tables.size(); ++k) {
        const LikelihoodDerivatives d = NegLogLikDerivatives(model, tables[k], thetaOf(k, b1, b2), false);
        sum += d.defined ? d.nll : std::numeric_limits<Extended>::infinity();
      }
      return sum;
    };
    const Extended reference = nll(0, 0);
    Extended sum = 0;
    for (int a = -half; a <= half; ++a)
      for (int c = -half; c <= half; ++c) {
        const Extended z1 = a * h, z2 = c * h;
        sum += std::exp(-(nll(l11 * z1, l21 * z1 + l22 * z2) - reference) - (z1 * z1 + z2 * z2) / 2);
      }
    total += reference - std::log(sum * h * h / (2 * std::numbers::pi_v<Extended>));
  }
  return total;
}

TEST(GaussHermite, RulesIntegrateEvenMomentsUpToDegreeTwoNMinusOneExactly) {
  for (int n : {1, 2, 3, 5, 10, 15}) {
    std::vector<Extended> x, w;
    GaussHermite(n, x, w);
    ASSERT_EQ(static_cast<int>(x.size()), n);
    // The integral of t^(2m) exp(-t^2) is Gamma(m + 1/2).
    for (int m = 0; 2 * m <= 2 * n - 1; ++m) {
      Extended s = 0;
      for (int i = 0; i < n; ++i) s += w[static_cast<size_t>(i)] * std::pow(x[static_cast<size_t>(i)], 2 * m);
      EXPECT_EXTENDED_NEAR(s, std::tgamma(m + 0.5L), 1e-15L * std::tgamma(m + 0.5L)) << "n = " << n << ", m = " << m;
    }
  }
}

TEST(GroupMarginalNll, QuadratureOfTwoParticipantsEqualsADenseGridIntegral) {
  const GroupData data = twoParticipants();
  struct Case {
    RatingModel model;
    std::array<bool, kRandomEffects> random;
    std::vector<Extended> fixed;
    Extended sd1, sd2, rho;
  };
  const std::vector<Case> cases{
      // equal variance: a random d' and a random criteria shift
      {RatingModel::EqualVariance, {true, false, true}, {0.9L, -0.6L, 0.1L, 0.8L}, 0.4L, 0.3L, 0.3L},
      {RatingModel::EqualVariance, {true, false, true}, {0.9L, -0.6L, 0.1L, 0.8L}, 0.8L, 0.5L, -0.6L},
      // unequal variance: a random d' and a random ln R
      {RatingModel::UnequalVariance, {true, true, false}, {1.0L, 0.2L, -0.6L, 0.1L, 0.8L}, 0.5L, 0.3L, 0.4L},
  };
  for (const Case& c : cases) {
    const bool uv = c.model == RatingModel::UnequalVariance;
    const Extended grid = gridMarginalNll(c.model, data, c.sd1, c.sd2, c.rho, [&](size_t, Extended b1, Extended b2) {
      std::vector<Extended> theta = c.fixed;
      theta[0] += b1;
      if (uv) {
        theta[1] += b2;
      } else {
        for (size_t j = 1; j < theta.size(); ++j) theta[j] += b2;
      }
      return theta;
    });
    const std::vector<std::vector<Extended>> sigma{{c.sd1 * c.sd1, c.rho * c.sd1 * c.sd2},
                                                   {c.rho * c.sd1 * c.sd2, c.sd2 * c.sd2}};
    GroupOptions options;
    options.model = c.model;
    options.random = c.random;
    options.nodes = 15;
    EXPECT_EXTENDED_NEAR(GroupMarginalNll(data, options, c.fixed, sigma), grid, 1e-6L);
    // Laplace's method is an approximation: near the integral, not on it.
    options.nodes = 1;
    const Extended laplace = GroupMarginalNll(data, options, c.fixed, sigma);
    EXPECT_LT(std::fabs(laplace - grid), 0.05L);
    EXPECT_GT(std::fabs(laplace - grid), 1e-6L);
  }
}

// A random d' of its own in each of two conditions: the two effects, correlated,
// move one table each.
TEST(GroupMarginalNll, ADPrimePerConditionEqualsADenseGridIntegral) {
  GroupData data = twoParticipants();
  data.conditions = {"a", "b"};
  data.tables[0].push_back(table({18, 14, 12, 6}, {4, 8, 16, 22}));
  data.tables[1].push_back(table({22, 16, 8, 4}, {8, 14, 12, 16}));
  const std::vector<Extended> fixed{0.8L, 1.3L, -0.6L, 0.1L, 0.8L};  // d'_a, d'_b, c1..c3
  const Extended sdA = 0.5L, sdB = 0.7L, rho = 0.6L;
  const Extended grid = gridMarginalNll(RatingModel::EqualVariance, data, sdA, sdB, rho,
                                        [&](size_t k, Extended b1, Extended b2) {
                                          std::vector<Extended> theta{fixed[k] + (k == 0 ? b1 : b2)};
                                          theta.insert(theta.end(), fixed.begin() + 2, fixed.end());
                                          return theta;
                                        });
  GroupOptions options;
  options.random = {true, false, false};
  options.dPrimeByCondition = true;
  options.nodes = 15;
  const std::vector<std::vector<Extended>> sigma{{sdA * sdA, rho * sdA * sdB}, {rho * sdA * sdB, sdB * sdB}};
  EXPECT_EXTENDED_NEAR(GroupMarginalNll(data, options, fixed, sigma), grid, 1e-6L);
}

// Laplace's value from the mode found by a grid search polished with
// differenced Newton steps, and the Hessian's determinant from differences:
// none of the fit's analytic inner derivatives.
TEST(GroupMarginalNll, LaplaceEqualsTheModeAndCurvatureFoundByDifferences) {
  const GroupData data = twoParticipants();
  const std::vector<Extended> fixed{0.9L, -0.6L, 0.1L, 0.8L};
  const Extended sdU = 0.8L, sdW = 0.5L, rho = -0.6L;
  const Extended l11 = sdU, l21 = rho * sdW, l22 = sdW * std::sqrt(1 - rho * rho);
  Extended expected = 0;
  for (const auto& tables : data.tables) {
    auto g = [&](Extended z1, Extended z2) {
      std::vector<Extended> theta = fixed;
      theta[0] += l11 * z1;
      for (size_t j = 1; j < theta.size(); ++j) theta[j] += l21 * z1 + l22 * z2;
      return NegLogLikDerivatives(RatingModel::EqualVariance, tables[0], theta, false).nll + (z1 * z1 + z2 * z2) / 2;
    };
    Extended z1 = 0, z2 = 0, best = g(0, 0);
    for (int a = -100; a <= 100; ++a)
      for (int c = -100; c <= 100; ++c)
        if (g(a * 0.03L, c * 0.03L) < best) best = g(a * 0.03L, c * 0.03L), z1 = a * 0.03L, z2 = c * 0.03L;
    const Extended h = 1e-4L;
    Extended h11 = 0, h22 = 0, h12 = 0;
    for (int it = 0; it < 20; ++it) {
      const Extended g1 = (g(z1 + h, z2) - g(z1 - h, z2)) / (2 * h), g2 = (g(z1, z2 + h) - g(z1, z2 - h)) / (2 * h);
      h11 = (g(z1 + h, z2) - 2 * g(z1, z2) + g(z1 - h, z2)) / (h * h);
      h22 = (g(z1, z2 + h) - 2 * g(z1, z2) + g(z1, z2 - h)) / (h * h);
      h12 = (g(z1 + h, z2 + h) - g(z1 + h, z2 - h) - g(z1 - h, z2 + h) + g(z1 - h, z2 - h)) / (4 * h * h);
      const Extended det = h11 * h22 - h12 * h12;
      z1 -= (h22 * g1 - h12 * g2) / det;
      z2 -= (h11 * g2 - h12 * g1) / det;
    }
    expected += g(z1, z2) + std::log(h11 * h22 - h12 * h12) / 2;
  }
  GroupOptions options;
  const std::vector<std::vector<Extended>> sigma{{sdU * sdU, rho * sdU * sdW}, {rho * sdU * sdW, sdW * sdW}};
  // Second differences of step 1e-4 carry a relative error near 1e-8 into the determinant.
  EXPECT_EXTENDED_NEAR(GroupMarginalNll(data, options, fixed, sigma), expected, 1e-7L);
}

// The analytic outer gradient (implicit-function identity) against Richardson
// differences of the Laplace marginal nll, at working points away from any
// maximum, for the models and covariances the fit offers; two conditions, so
// that a participant's two tables share the effects.
TEST(GroupWorkingGradient, EqualsRichardsonDifferencesOfTheMarginalLikelihood) {
  GroupData data = twoParticipants();
  data.participants.push_back("p3");
  data.tables.push_back({table({30, 10, 6, 4}, {5, 9, 16, 20})});
  data.conditions = {"a", "b"};
  const std::vector<RatingCounts> second{table({18, 14, 12, 6}, {4, 8, 16, 22}), table({22, 16, 8, 4}, {8, 14, 12, 16}),
                                         table({26, 12, 8, 4}, {6, 10, 12, 22})};
  for (size_t i = 0; i < data.tables.size(); ++i) data.tables[i].push_back(second[i]);
  struct Case {
    RatingModel model;
    std::array<bool, kRandomEffects> random;
    bool full;
    std::vector<Extended> working;  // d'_a, d'_b, [ln R], c1, ln gaps, L's entries (log diagonal)
    bool byCondition = false;
    int nodes = 1;
  };
  const std::vector<Case> cases{
      {RatingModel::EqualVariance, {false, false, true}, true, {0.8L, 1.1L, -0.5L, -0.4L, -0.2L, std::log(0.6L)}},
      {RatingModel::EqualVariance, {true, false, true}, true,
       {0.9L, 1.2L, -0.6L, -0.3L, -0.3L, std::log(0.5L), 0.3L, std::log(0.4L)}},
      {RatingModel::EqualVariance, {true, false, true}, false,
       {0.7L, 1.0L, -0.4L, -0.5L, -0.1L, std::log(0.7L), std::log(0.2L)}},
      {RatingModel::UnequalVariance, {true, true, true}, true,
       {0.9L, 1.1L, 0.2L, -0.5L, -0.4L, -0.2L, std::log(0.5L), -0.2L, std::log(0.3L), 0.25L, 0.1L, std::log(0.4L)}},
      {RatingModel::UnequalVariance, {false, true, true}, false,
       {1.0L, 1.3L, -0.1L, -0.6L, -0.3L, -0.3L, std::log(0.4L), std::log(0.5L)}},
      // a d' per condition: rows d'_a, d'_b, criteria
      {RatingModel::EqualVariance, {true, false, true}, true,
       {0.9L, 1.2L, -0.6L, -0.3L, -0.3L, std::log(0.5L), 0.2L, std::log(0.4L), -0.1L, 0.15L, std::log(0.3L)}, true},
      {RatingModel::UnequalVariance, {true, true, false}, false,
       {0.9L, 1.1L, 0.2L, -0.5L, -0.4L, -0.2L, std::log(0.5L), std::log(0.6L), std::log(0.3L)}, true},
      // adaptive quadrature: the nodes move with the mode and with the Cholesky factor of its curvature
      {RatingModel::EqualVariance, {false, false, true}, true, {0.8L, 1.1L, -0.5L, -0.4L, -0.2L, std::log(0.6L)}, false, 7},
      {RatingModel::EqualVariance, {true, false, true}, true,
       {0.9L, 1.2L, -0.6L, -0.3L, -0.3L, std::log(0.5L), 0.3L, std::log(0.4L)}, false, 4},
      {RatingModel::UnequalVariance, {true, true, true}, true,
       {0.9L, 1.1L, 0.2L, -0.5L, -0.4L, -0.2L, std::log(0.5L), -0.2L, std::log(0.3L), 0.25L, 0.1L, std::log(0.4L)},
       false, 3},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    GroupOptions options;
    options.model = c.model;
    options.random = c.random;
    options.fullCovariance = c.full;
    options.dPrimeByCondition = c.byCondition;
    options.nodes = c.nodes;
    const std::vector<Extended> grad = GroupWorkingGradient(data, options, c.working);
    ASSERT_EQ(grad.size(), c.working.size());
    for (size_t m = 0; m < c.working.size(); ++m) {
      auto central = [&](Extended h) {
        std::vector<Extended> up = c.working, down = c.working;
        up[m] += h;
        down[m] -= h;
        return (GroupWorkingNll(data, options, up) - GroupWorkingNll(data, options, down)) / (2 * h);
      };
      // Richardson over h = 1e-3 and 5e-4: truncation of order h^4 (1e-12 times
      // fifth derivatives of a few hundred), far below the tolerance.
      const Extended expected = (4 * central(5e-4L) - central(1e-3L)) / 3;
      EXPECT_EXTENDED_NEAR(grad[m], expected, 1e-8L) << "case " << n << ", parameter " << m;
    }
  }
}

// The profile of the criteria shift's SD by brute force: at each SD the group
// values are fitted by Newton steps on differences of GroupMarginalNll, the
// maximum is found by golden section over the SD, and each end by bisection
// on the profile's rise. None of it runs the group fit's outer engine.
struct BruteProfile {
  const GroupData& data;
  GroupOptions options;
  std::vector<Extended> fixed;  // warm start: d', c1..c(N-1)

  Extended at(Extended sd) {
    auto nll = [&](const std::vector<Extended>& x) { return GroupMarginalNll(data, options, x, {{sd * sd}}); };
    const size_t n = fixed.size();
    const Extended h = 1e-4L;
    for (int it = 0; it < 8; ++it) {
      const Extended f0 = nll(fixed);
      std::vector<std::vector<Extended>> H(n, std::vector<Extended>(n));
      std::vector<Extended> g(n);
      auto moved = [&](size_t a, Extended sa, size_t c, Extended sc) {
        std::vector<Extended> x = fixed;
        x[a] += sa;
        x[c] += sc;
        return nll(x);
      };
      for (size_t a = 0; a < n; ++a) {
        const Extended up = moved(a, h, a, 0), down = moved(a, -h, a, 0);
        g[a] = (up - down) / (2 * h);
        H[a][a] = (up - 2 * f0 + down) / (h * h);
        for (size_t c = 0; c < a; ++c)
          H[a][c] = H[c][a] =
              (moved(a, h, c, h) - moved(a, h, c, -h) - moved(a, -h, c, h) + moved(a, -h, c, -h)) / (4 * h * h);
      }
      // Gaussian elimination of H x = g; the step is -x.
      for (size_t a = 0; a < n; ++a)
        for (size_t r = a + 1; r < n; ++r) {
          const Extended m = H[r][a] / H[a][a];
          for (size_t c = a; c < n; ++c) H[r][c] -= m * H[a][c];
          g[r] -= m * g[a];
        }
      for (size_t a = n; a-- > 0;) {
        Extended v = g[a];
        for (size_t c = a + 1; c < n; ++c) v -= H[a][c] * g[c];
        g[a] = v / H[a][a];
      }
      Extended longest = 0;
      for (size_t a = 0; a < n; ++a) fixed[a] -= g[a], longest = std::max(longest, std::fabs(g[a]));
      if (longest < 1e-9L) break;
    }
    return nll(fixed);
  }
};

TEST(GroupSdProfileInterval, EqualsABruteForceProfileOfTheMarginalLikelihood) {
  const RatingCounts one = table({20, 15, 10, 5}, {6, 10, 14, 20});
  struct Case {
    const char* what;
    GroupData data;
  };
  const std::vector<Case> cases{
      // two observers whose criteria differ little: the interval reaches 0
      {"two participants", twoParticipants()},
      // four observers whose criteria lie far apart: both ends inside
      {"spread criteria", study({table({20, 15, 10, 5}, {6, 10, 14, 20}), table({40, 6, 3, 1}, {16, 12, 12, 10}),
                                 table({5, 10, 15, 20}, {1, 3, 10, 36}), table({30, 12, 5, 3}, {8, 14, 16, 12})})},
      // copies of one table: the SD on its boundary, a one-sided interval
      {"copies of one table", study({one, one, one, one})},
  };
  for (const Case& c : cases) {
    GroupOptions options;
    options.random = {false, false, true};
    const GroupResult fit = FitGroup(c.data, options);
    const auto [lower, upper] = GroupSdProfileInterval(c.data, options, fit, 0);

    BruteProfile brute{c.data, options, {1, -0.5L, 0.2L, 0.9L}};
    // The maximum over the SD by golden section on [0, 2].
    Extended a = 0, b = 2;
    const Extended ratio = (std::sqrt(Extended(5)) - 1) / 2;
    for (int it = 0; it < 42; ++it) {
      const Extended x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
      if (brute.at(x1) < brute.at(x2)) b = x2;
      else a = x1;
    }
    const Extended sdHat = (a + b) / 2, best = std::min(brute.at(sdHat), brute.at(0));
    const Extended cut = best + 3.841458820694124032L / 2;
    EXPECT_EXTENDED_NEAR(fit.randomEffects[0].sd, sdHat, 1e-4L) << c.what;
    auto end = [&](Extended inside, Extended outside) {
      for (int it = 0; it < 36; ++it) {
        const Extended mid = (inside + outside) / 2;
        (brute.at(mid) < cut ? inside : outside) = mid;
      }
      return (inside + outside) / 2;
    };
    const Extended expectedLower = brute.at(0) < cut ? 0 : end(sdHat, 0);
    const Extended expectedUpper = end(sdHat, 3);
    // The profile's slope at the ends is of order 1 to 10 per unit of SD, and
    // both routes stop within 1e-7 of the cut: the ends agree to about 1e-8.
    EXPECT_EXTENDED_NEAR(lower, expectedLower, 1e-7L) << c.what;
    EXPECT_EXTENDED_NEAR(upper, expectedUpper, 1e-7L) << c.what;
    EXPECT_LE(lower, fit.randomEffects[0].sd) << c.what;
  }
}

TEST(FitGroup, ParticipantsWhoAreCopiesOfOneTableHaveNoSpreadAndTheTablesFit) {
  const RatingCounts one = table({20, 15, 10, 5}, {6, 10, 14, 20});
  const GroupData data = study({one, one, one, one, one});
  struct Case { RatingModel model; std::array<bool, kRandomEffects> random; bool full; };
  for (const Case& c : {Case{RatingModel::EqualVariance, {true, false, true}, true},
                        Case{RatingModel::EqualVariance, {true, false, true}, false},
                        Case{RatingModel::UnequalVariance, {true, true, true}, true}}) {
    GroupOptions options;
    options.model = c.model;
    options.random = c.random;
    options.fullCovariance = c.full;
    const GroupResult fit = FitGroup(data, options);
    const bool uv = c.model == RatingModel::UnequalVariance;
    std::vector<Extended> start{1};
    if (uv) start.push_back(0);
    for (Extended x : {-0.5L, 0.2L, 0.9L}) start.push_back(x);
    const NewtonSummary alone = NewtonFit(c.model, one, start);
    ASSERT_TRUE(alone.converged);
    EXPECT_TRUE(fit.converged) << fit.stopReason;
    for (const GroupRandomEffect& re : fit.randomEffects) {
      EXPECT_TRUE(re.atBoundary) << RandomEffectName(re.effect);
      EXPECT_EQ(re.sd, 0);
    }
    EXPECT_EXTENDED_NEAR(fit.marginalNll, 5 * alone.nll, 1e-9L);
    // The group's d', [ln R], c1..c3 against the table's own.
    std::vector<Extended> group;
    for (const GroupParameter& p : fit.estimates)
      if (p.name != "R") group.push_back(p.value);
    ASSERT_EQ(group.size(), alone.theta.size());
    for (size_t m = 0; m < group.size(); ++m) EXPECT_EXTENDED_NEAR(group[m], alone.theta[m], 1e-5L) << m;
  }
}

TEST(FitGroup, TwoParticipantsReachAStationaryPointOfTheMarginalLikelihood) {
  const GroupData data = twoParticipants();
  GroupOptions options;
  options.random = {false, false, true};  // a random criteria shift alone
  const GroupResult fit = FitGroup(data, options);
  ASSERT_TRUE(fit.converged) << fit.stopReason;
  ASSERT_EQ(fit.randomEffects.size(), 1u);
  ASSERT_FALSE(fit.randomEffects[0].atBoundary);
  std::vector<Extended> fixed;
  for (const GroupParameter& p : fit.estimates) fixed.push_back(p.value);
  const Extended sd = fit.randomEffects[0].sd;
  auto nll = [&](const std::vector<Extended>& x, Extended s) { return GroupMarginalNll(data, options, x, {{s * s}}); };
  EXPECT_EXTENDED_NEAR(nll(fixed, sd), fit.marginalNll, 1e-12L);
  // Richardson differences of the marginal nll over each group value and the
  // SD vanish at the maximum.
  const Extended h = 1e-3L;
  auto slope = [&](auto move) {
    auto d = [&](Extended step) { return (move(step) - move(-step)) / (2 * step); };
    return (4 * d(h / 2) - d(h)) / 3;
  };
  for (size_t m = 0; m < fixed.size(); ++m) {
    const Extended s = slope([&](Extended step) {
      std::vector<Extended> x = fixed;
      x[m] += step;
      return nll(x, sd);
    });
    EXPECT_LT(std::fabs(s), 1e-5L) << m;
  }
  EXPECT_LT(std::fabs(slope([&](Extended step) { return nll(fixed, sd + step); })), 1e-5L);
}

// Inner fits of the unequal-variance model whose shifted Hessian is near
// singular: their Newton steps ran a participant's R to 0 before the step was
// rejected, raising a division-by-zero flag that failed the whole fit. The
// marginal likelihood at such a point (two copies of one table, a wide
// spread of ln R strongly correlated with d'), and a fit of 20 participants
// whose tables move in two cycles (p % 7 and p % 11), which met such points
// on its way, raise no flag.
TEST(FitGroup, InnerStepsFarOutRaiseNoFloatingPointFlag) {
  GroupOptions options;
  options.model = RatingModel::UnequalVariance;
  options.random = {true, true, true};
  const RatingCounts one = table({20, 15, 10, 11, 4}, {5, 11, 12, 15, 20});
  std::feclearexcept(FE_ALL_EXCEPT);
  const Extended far = GroupMarginalNll(study({one, one}), options, {1, 2, -0.3L, 0.3L, 0.8L, 1.5L},
                                        {{4, -7.2L, 0}, {-7.2L, 16, 0}, {0, 0, 0.09L}});
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  EXPECT_TRUE(std::isfinite(far));

  std::vector<RatingCounts> tables;
  for (int p = 0; p < 20; ++p)
    tables.push_back(table({20 + p % 7, 15, 10, 5 + p % 11, 4}, {5, 5 + p % 11, 12, 15, 20 + p % 7}));
  std::feclearexcept(FE_ALL_EXCEPT);
  const GroupResult fit = FitGroup(study(tables), options);
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
  EXPECT_TRUE(fit.converged) << fit.stopReason;
  EXPECT_TRUE(std::isfinite(fit.marginalNll));
}

// A raised cancel flag ends the fit, on either path of the marginal
// likelihood, and every profile and held fit built on it; a lowered one
// changes nothing, to the last bit.
TEST(FitGroup, ARaisedCancelFlagEndsTheFitAndItsProfiles) {
  const GroupData data = twoParticipants();
  for (int nodes : {1, 3}) {
    GroupOptions options;
    options.nodes = nodes;
    const GroupResult plain = FitGroup(data, options);
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    const GroupResult watched = FitGroup(data, options);
    EXPECT_EQ(watched.marginalNll, plain.marginalNll) << nodes;
    EXPECT_EQ(watched.working, plain.working) << nodes;
    EXPECT_EQ(watched.iterations, plain.iterations) << nodes;
    cancel = true;
    EXPECT_THROW(FitGroup(data, options), FitCancelled) << nodes;
    EXPECT_THROW(GroupProfileInterval(data, options, plain, 0), FitCancelled) << nodes;
    EXPECT_THROW(GroupSdProfileInterval(data, options, plain, 0), FitCancelled) << nodes;
    EXPECT_THROW(FitGroupHeld(data, options, 0, plain.estimates[0].value + 0.1L, plain), FitCancelled) << nodes;
  }
}

}  // namespace
}  // namespace marquelin
