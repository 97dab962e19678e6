// Fits for summaries: both rating models and the inference of one table in
// the calling thread's analysis state. The Newton engine fits each model from
// a start read off the data (the empirical z-ROC); a table where either model
// neither reaches an interior maximum nor runs onto a boundary its flags name
// goes to the exact engine, whose numbers, flags and errors are the report's,
// and the inference polishes its fits. Failures raise what RunEstimation
// raises.
#pragma once

#include "model/analysis_state.h"
#include "model/inference.h"

namespace marquelin {

enum class BatchEngine {
  Newton,  // Newton steps with the analytic Hessian, the exact engine where they fail
  Exact,   // the derivative-free minimizer of the report
};

struct BatchFit {
  Inference inference;
  bool newton = false;  // the Newton engine alone produced the estimates (no fallback)
};

BatchFit FitForSummary(BatchEngine engine, const InferenceOptions& options = {});

}  // namespace marquelin
