// GroupFit: the hierarchical fit of a whole study by maximum likelihood. Each
// participant's d' (per condition, d'_k = delta_k + u), ln R (rho + v, the
// unequal-variance model) and criteria (gamma_j + w) vary around the group's
// values; the random effects b = (u, v, w), those chosen, are normal with mean
// 0 and covariance Sigma = L L'. The marginal likelihood of each participant
// integrates its tables' likelihood over b, by Laplace's method (an inner
// Newton fit of b with the analytic Hessian) or by adaptive Gauss-Hermite
// quadrature centred and scaled at the inner fit. The outer fit maximises it
// over the group's values and L (log diagonal) by quasi-Newton steps on the
// gradient (analytic by the implicit-function identity, with Laplace's
// method and with quadrature). A d' per condition (dPrimeByCondition) gives
// L one row per condition for d'. Pure: data and options in, a record out.
// A study it cannot fit throws InvalidArgument (bad shape) or MarquelinError
// (no defined likelihood at the start); a fit that stops early says so in its
// convergence record. A variance that runs to 0 is put on its boundary (the
// effect is dropped and flagged) rather than chased towards minus infinity.
// A raised cancel flag ends a fit, a profile or a held fit at its next
// evaluation of the likelihood with FitCancelled.
#pragma once

#include <array>
#include <atomic>
#include <utility>
#include <string>
#include <vector>

#include "model/fast_likelihood.h"
#include "model/rating_derivatives.h"

namespace marquelin {

// The random effects, in the order every output lists them.
enum RandomEffect { kRandomDPrime = 0, kRandomLogR = 1, kRandomCriteria = 2 };
constexpr int kRandomEffects = 3;
// Random effects a fit can carry at most, a random d' per condition counting
// one per condition; quadrature takes at most kMaxQuadratureEffects.
constexpr int kMaxRandomEffects = 8;
constexpr int kMaxQuadratureEffects = 3;
// Their names in outputs and on the command line: "d_prime", "R", "criteria".
const char* RandomEffectName(int effect);

// The study: one table per participant and condition, all with N categories.
// A table without trials (a participant absent from a condition) adds nothing.
struct GroupData {
  int32_t N = 0;
  std::vector<std::string> conditions;           // K >= 1 names; one empty name when the study has no conditions
  std::vector<std::string> participants;         // names, in the table's order
  std::vector<std::vector<RatingCounts>> tables;  // [participant][condition]
};

struct GroupOptions {
  RatingModel model = RatingModel::EqualVariance;
  std::array<bool, kRandomEffects> random{{true, false, true}};  // which effects are random (R: unequal variance only)
  bool dPrimeByCondition = false;  // a random d' of its own in each condition (correlated under full covariance)
  bool fullCovariance = true;  // false: the random effects are independent
  int nodes = 1;               // Gauss-Hermite nodes per dimension; 1: Laplace's method
  int maxIterations = 200;     // outer steps tried
  const std::atomic<bool>* cancel = nullptr;  // set by another thread to end the fit (FitCancelled)
};

// Gauss-Hermite nodes and weights for the weight exp(-t^2), n = 1..kMaxNodes.
constexpr int kMaxNodes = 15;
void GaussHermite(int n, std::vector<Extended>& nodes, std::vector<Extended>& weights);

// The marginal negative log-likelihood at given group values, for checks and
// profiles: fixed = (d'_1..d'_K, [ln R], c1..c(N-1)); sigma the covariance of
// the chosen effects (in the order d' (one per condition with
// dPrimeByCondition), R, criteria; positive semidefinite).
// Infinite where some participant has no defined likelihood.
Extended GroupMarginalNll(const GroupData& data, const GroupOptions& options, const std::vector<Extended>& fixed,
                          const std::vector<std::vector<Extended>>& sigma);

// The marginal nll (Laplace's method or quadrature, as the options' nodes
// say) at a working vector of the outer fit, and its gradient there, for
// checks: working = (d'_1..d'_K, [ln R], c1, ln(c2 - c1), ..,
// ln(c(N-1) - c(N-2)), then the Cholesky factor of Sigma row by row (lower
// triangle, or its diagonal alone without full covariance), each diagonal
// entry as its logarithm).
// Throws MarquelinError where the likelihood or its gradient has no value.
Extended GroupWorkingNll(const GroupData& data, const GroupOptions& options, const std::vector<Extended>& working);
std::vector<Extended> GroupWorkingGradient(const GroupData& data, const GroupOptions& options,
                                           const std::vector<Extended>& working);

struct GroupParameter {
  std::string name;     // d_prime, d_prime_<condition>, ln_R, R, c1..
  Extended value = 0;
  Extended se = 0;      // NaN where there is none
};

struct GroupRandomEffect {
  int effect = 0;       // kRandomDPrime, ...
  int condition = -1;   // the condition of a d' per condition; -1: every condition
  std::string name;     // d_prime, d_prime_<condition>, R, criteria
  Extended sd = 0, se = 0;   // se NaN when at the boundary
  bool atBoundary = false;   // the variance went to 0: the effect was dropped
};

struct GroupCorrelation {
  int first = 0, second = 0;  // effects
  std::string name;           // the two effects' names joined by "_": d_prime_criteria
  Extended value = 0, se = 0;
};

// A participant's conditional modes (the group's values plus its effects at
// the inner fit) with conditional SEs from the inner Hessian.
struct GroupParticipantMode {
  std::string name;
  std::vector<Extended> dPrime, dPrimeSe;  // per condition
  Extended R = 1, RSe = 0;                  // unequal variance only
  Extended shift = 0, shiftSe = 0;          // the criteria shift w
  bool degenerate = false;                  // every trial in one category of each row, or no overlap
  int innerIterations = 0;
  bool innerConverged = false;
};

struct GroupResult {
  RatingModel model = RatingModel::EqualVariance;
  int nodes = 1;
  std::vector<GroupParameter> estimates;   // d' per condition, [ln_R, R], c1..
  std::vector<GroupRandomEffect> randomEffects;  // the chosen effects, in order
  std::vector<GroupCorrelation> correlations;    // between active effects (full covariance only)
  std::vector<GroupParticipantMode> participants;
  Extended marginalNll = 0;
  int parameterCount = 0;       // free parameters (fixed and covariance) of the final fit
  Extended aic = 0, bic = 0;    // BIC with the number of trials
  Extended trials = 0;
  int degenerateParticipants = 0;
  // Convergence of the outer fit.
  bool converged = false;
  int iterations = 0;
  Extended gradientNorm = 0;    // largest |d nll / d working parameter| at the end
  std::string stopReason;       // empty when converged
  // Convergence of the inner fits at the end.
  int innerMaxIterations = 0;
  int innerUnconverged = 0;
  // The covariance of the working parameters (inverse observed information),
  // and the working values: for profiles and tests.
  std::vector<Extended> working;
  std::vector<std::vector<Extended>> workingCovariance;
  std::vector<std::vector<Extended>> workingInformation;  // the observed information it inverts (0 where held)
  bool informationSingular = false;  // the observed information could not be inverted: SEs are NaN
  // Which kinds of effect the final fit kept random (any of their rows).
  std::array<bool, kRandomEffects> active{};
};

// Throws InvalidArgument for data of the wrong shape (fewer than 2
// participants, categories outside 2..24, mismatched tables) or options out of
// range (nodes outside 1..15, R random in the equal-variance model, no random
// effect), MarquelinError when no start has a defined likelihood.
GroupResult FitGroup(const GroupData& data, const GroupOptions& options);

// The 95% profile-likelihood interval of the group's d' of a condition
// (position k < K) or of ln R (position K): the values where the constrained
// maximum lies 3.8415/2 below the maximum. An end that is not found within a
// distance of 50 SEs (or 20 units) is NaN.
std::pair<Extended, Extended> GroupProfileInterval(const GroupData& data, const GroupOptions& options,
                                                   const GroupResult& fit, int position);

// The 95% profile-likelihood interval of the standard deviation of the fit's
// random effect at position `position` of fit.randomEffects: the SDs where
// the constrained maximum (every other parameter free) lies 3.8415/2 below the
// maximum. The lower end is 0 where the fit with the effect dropped stays
// within that distance (always so for an SD on its boundary). An upper end
// not found within 50 SEs (or 20 units) is NaN. Throws InvalidArgument for a
// position the fit does not have.
std::pair<Extended, Extended> GroupSdProfileInterval(const GroupData& data, const GroupOptions& options,
                                                     const GroupResult& fit, int position);

// A likelihood-ratio test of a group model against a nested one.
struct GroupTest {
  std::string larger, smaller;  // the models in words: "uv, random d_prime,R,criteria"
  std::string hypothesis;       // what the smaller model holds: "sd(R) = 0"
  int df = 0;                   // parameters the smaller model drops
  bool boundary = false;        // a variance on its boundary: a 50:50 mixture of chi2(df - 1) and chi2(df)
  bool conservative = false;    // several variances on their boundary: chi2(df), a conservative bound
  Extended statistic = 0, p = 1;
};
// p of the statistic x for df parameters dropped, one of them a variance on its boundary (or none).
Extended GroupTestP(Extended x, int df, bool boundary);

// The Wald test that the group's d' is the same in every condition (K - 1
// degrees of freedom); NaN p when there is one condition or no covariance.
struct GroupEqualityTest {
  int df = 0;
  Extended statistic = 0, p = 0;
};
GroupEqualityTest GroupDPrimeEquality(const GroupData& data, const GroupResult& fit);

// The same fit with one group parameter held: position `held` of the natural
// fixed vector at `value`. Returns the marginal nll of the constrained maximum.
Extended FitGroupHeld(const GroupData& data, const GroupOptions& options, int held, Extended value,
                      const GroupResult& start);

}  // namespace marquelin
