// Metacognitive sensitivity by the method of Maniscalco and Lau (2012): from
// a rating table with N = 2K categories (1..K the "noise" responses, 1 the
// surest; K+1..N the "signal" responses, N the surest) the type-1 d'1 and c1
// of the table split in the middle, and meta-d', the d' of an equal-variance
// observer whose confidence ratings, conditional on the type-1 response, are
// most likely: noise strength N(-m/2, 1), signal strength N(m/2, 1), the
// type-1 criterion at m c1/d'1, K - 1 type-2 criteria on each side of it.
// Fitted by the Newton engine on its own objective (closed-form gradient and
// Hessian below). Pure. A table the method cannot take (odd N, fewer than two
// confidence levels a side, a type-1 rate of 0 or 1) gets an error naming why
// and the remedy; a fit that runs off to a boundary gets flags. Never throws
// for data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/rating_derivatives.h"

namespace marquelin {

// The method's name in a list of models ("--models ev,meta-d").
inline constexpr const char* kMetaDName = "meta-d";

// The table split in the middle: H = P(category > K | signal), F likewise for
// noise, d'1 = z(H) - z(F), c1 = -(z(H) + z(F))/2, and the standard error of
// d'1 by the delta method (Gourevitch and Galanter).
struct TypeOneSplit {
  Extended hitRate = 0, falseAlarmRate = 0;
  Extended d = 0, c = 0;
  Extended dStandardError = 0;
};
// Needs an even N >= 2 and H, F strictly inside (0, 1).
TypeOneSplit SplitTypeOne(const RatingCounts& counts);

// Observed and fitted type-2 rates of one response side at confidence level
// `level` (2..K): among the trials given that type-1 response, the share of
// correct ones (hit) and of incorrect ones (false alarm) rated at that level
// or surer.
struct TypeTwoRate {
  bool signalSide = false;  // the "signal" responses (categories K+1..N); else the "noise" ones
  int level = 0;
  Extended observedHit = 0, observedFalseAlarm = 0;
  Extended expectedHit = 0, expectedFalseAlarm = 0;
};

struct MetaDFit {
  std::string error;      // not empty: no estimate (every number below is absent)
  int32_t levels = 0;     // K, the confidence levels of each response side
  TypeOneSplit typeOne;
  Extended metaD = 0;
  std::optional<Extended> metaDStandardError;  // from the observed information of the type-2 fit
  std::optional<Extended> profileLower, profileUpper;  // 95% profile-likelihood interval, given d'1 and c1
  Extended mDiff = 0;                 // meta-d' - d'1
  std::optional<Extended> mRatio;     // meta-d' / d'1
  std::string mRatioWithheld;         // why there is no M-ratio, when there is none
  Extended typeOneCriterion = 0;      // m c1 / d'1, on the meta-d' axis
  // The type-2 criteria on the meta-d' axis in category order: the one
  // between categories j and j+1 for j = 1..K-1 and K+1..N-1 (N - 2 values).
  std::vector<Extended> criteria;
  std::vector<int> criterionIndex;    // j of each criterion
  Extended nll = 0;                   // of the ratings given the type-1 responses
  int parameters = 0;                 // meta-d' and the N - 2 type-2 criteria
  bool converged = false;
  int iterations = 0, evaluations = 0;
  Extended gradientNorm = 0;
  int df = 0;                         // goodness of fit of the type-2 table: 2(N - 2) - (N - 1)
  Extended gSquared = 0;
  std::optional<Extended> gSquaredP;
  std::vector<TypeTwoRate> rates;
  std::vector<std::string> flags;     // a boundary the fit ran off to, in words, with the remedy
};

// The type-2 negative log-likelihood of counts (even N >= 4) at theta = (m,
// u_1..u_(N-2)), u the type-2 criteria relative to the type-1 criterion
// (negative on the noise side, positive on the signal side), with the type-1
// criterion at m * ratio (ratio = c1/d'1). out.defined is false where a
// probability is 0 or a criterion lies on the wrong side of the type-1 one.
void MetaDNegLogLikInto(const RatingCounts& counts, Extended ratio, const Extended* theta, bool derivatives,
                        FixedDerivatives& out);

// The whole method on counts (with any constant already added to every cell).
MetaDFit FitMetaD(const RatingCounts& counts);

// The remedy for a sparse table, in words, for every message that needs it.
std::string MetaDRemedy(int32_t N);

}  // namespace marquelin
