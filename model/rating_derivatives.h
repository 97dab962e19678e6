// The two rating-model negative log-likelihoods in natural parameters, with
// their gradient and Hessian in closed form: theta = (d', ln R, c1..c(N-1))
// for the unequal-variance model and (d', c1..c(N-1)) for the equal-variance
// model. The counts come in explicitly, so every function here is pure and
// safe to call from many threads at once. A point where a category holding
// trials has probability 0 has no value; it is reported, never penalised.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/analysis_state.h"

namespace marquelin {

enum class RatingModel { UnequalVariance, EqualVariance };

// One rating table: N categories (2..24), counts indexed 1..N. Counts are
// Extended so that a constant added to every cell may be a fraction; counts
// of 0 or below add nothing to the likelihood.
struct RatingCounts {
  int32_t N = 0;
  std::array<Extended, kMaxFittedCategories + 1> noise{};   // noise[i]: noise trials rated i
  std::array<Extended, kMaxFittedCategories + 1> signal{};  // signal[i]: signal trials rated i
};

// The counts of the analysis state.
RatingCounts CountsOf(const TAnalysisState& state);

// Number of natural parameters: N + 1 or N.
int ParameterCount(RatingModel model, int32_t N);

using Matrix = std::vector<std::vector<Extended>>;

struct LikelihoodDerivatives {
  bool defined = false;          // false: a category with trials has probability 0 (or an ordering fault)
  Extended nll = 0;              // -sum count * ln p, without the multinomial constant
  std::vector<Extended> gradient;  // d nll / d theta
  Matrix hessian;                  // d2 nll / d theta2 (the observed information at a maximum)
};

// The same in fixed-size storage, for loops that evaluate many times (the
// Newton engine): nothing is allocated. Only the first k entries of gradient
// and the leading k x k block of hessian are meaningful.
// Room for any model's parameters (at most 4) and the 23 criteria of 24 categories.
constexpr int kMaxParameters = kMaxFittedCategories - 1 + 4;
template <typename Real>
struct FixedDerivativesOf {
  bool defined = false;
  Real nll = 0;
  std::array<Real, kMaxParameters> gradient;
  std::array<std::array<Real, kMaxParameters>, kMaxParameters> hessian;
};
using FixedDerivatives = FixedDerivativesOf<Extended>;
void NegLogLikDerivativesInto(RatingModel model, const RatingCounts& counts, const Extended* theta,
                              FixedDerivatives& out, bool withDerivatives = true);
// The same in double precision, for the fits whose numbers feed no report: the
// same formulas in the same order, with Phi's tails from the double
// complementary error function. A category with trials whose probability is
// at or below 1e-100 counts as impossible here (its reciprocal, squared, must
// stay finite in double), so a point far out in the tails may have no value
// in double where it has one in Extended.
void NegLogLikDerivativesInto(RatingModel model, const RatingCounts& counts, const double* theta,
                              FixedDerivativesOf<double>& out, bool withDerivatives = true);

// The third derivatives of the nll contracted twice with each of `count`
// directions m_s in theta and summed over them:
//   out[l] = sum_s sum_ab d3 nll / dtheta_a dtheta_b dtheta_l m_s[a] m_s[b],
// the derivative of sum_s m_s' H m_s along each natural parameter, in closed
// form. False (out untouched) where the likelihood has no value at theta.
bool NegLogLikThirdAlong(RatingModel model, const RatingCounts& counts, const Extended* theta,
                         const std::array<Extended, kMaxParameters>* directions, int count, Extended* out);

// Value only, or value, gradient and Hessian, at theta. Criteria must not
// decrease; Phi is the exact normal distribution function (the complementary
// error function), so far tails keep their relative precision.
LikelihoodDerivatives NegLogLikDerivatives(RatingModel model, const RatingCounts& counts,
                                           const std::vector<Extended>& theta, bool withDerivatives = true);

// The category probabilities of one row at theta (the model's parameters for
// N categories), index 0..N-1 for categories 1..N.
void CategoryProbabilities(RatingModel model, int32_t N, const Extended* theta,
                           std::vector<Extended>& noise, std::vector<Extended>& signal);

}  // namespace marquelin
