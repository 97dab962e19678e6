// Fits whose maximum lies where a criterion reaches a limit, found in closed
// form instead of by Newton steps that creep toward it:
// - a middle category with no trial in either row: its two criteria coincide
//   at the maximum (raising the lower one to the upper never lowers any
//   probability), so the table is fitted with the category merged and the
//   criteria are given back equal;
// - an end category that a model fills straight from one row (the
//   dual-process models' recollected items): with no trial of the other row
//   there, the likelihood may rise all the way as the criterion runs off to
//   infinity, where G takes its limit (1 - Ro, Rn) instead of 1 or 0. That
//   limit is fitted as a model of its own (the end category's probabilities
//   are the limits, the other categories' G is rescaled between them) and
//   kept where it beats the fit with the criterion finite.
// A criterion at its infinite limit is reported as -inf or +inf.
#pragma once

#include <vector>

#include "model/newton_fit.h"

namespace marquelin {

struct LimitFit {
  NewtonSummary summary;  // in the full parameters; criteria at a limit are -inf/+inf, merged ones equal
  bool atLimit = false;   // some criterion was fitted at its limit
};

// NewtonFit with the limits above. A start may hold -inf/+inf end criteria
// (a fit at a limit it continues from). The same options as NewtonFit; the
// held parameter keeps its position.
LimitFit FitWithLimits(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& start,
                       const NewtonOptions& options = {});

// The nll with its gradient and Hessian at theta, which may hold -inf/+inf
// end criteria: their rows and columns are 0 (the criterion has left the
// likelihood).
LikelihoodDerivatives LimitDerivatives(const SdtModel& model, const RatingCounts& counts,
                                       const std::vector<Extended>& theta);

}  // namespace marquelin
