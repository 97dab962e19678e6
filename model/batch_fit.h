// Fits for batch summaries: both rating models and the inference of one table
// in the calling thread's analysis state. The Newton engine fits each model by
// NewtonFit from start values read off the empirical z-ROC; a table where
// either model has no interior maximum that way (or R falls below the exact
// engine's floor of 0.01) goes to the exact engine, whose numbers, flags and
// errors are the report's. Failures raise what RunEstimation raises.
#pragma once

#include <vector>

#include "model/analysis_state.h"
#include "model/inference.h"

namespace marquelin {

enum class BatchEngine {
  Newton,  // Newton steps with the analytic Hessian, the exact engine where they fail
  Exact,   // the derivative-free minimizer of the report
};

struct BatchFit {
  Inference inference;
  bool newton = false;  // the Newton engine produced the estimates (no fallback)
};

BatchFit FitForSummary(BatchEngine engine);

// Natural-parameter start values from the empirical z-ROC: criteria at minus
// z of the share of noise trials above each, a least-squares line through the
// z-ROC points for d' and R (an adjustment of half a trial keeps every share
// inside (0, 1)). (d', ln R, c1..) or (d', c1..).
std::vector<Extended> ZRocStart(RatingModel model, const TAnalysisState& state);

}  // namespace marquelin
