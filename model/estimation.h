// The estimation run: fits the unequal-variance model (N > 1) and the
// equal-variance model to NFreq/SFreq of the analysis state, fills NPrtn/SPrtn,
// and hands the results report's parts over to a report seam as they are ready
// (the results report writer turns them into lines and files).
//
// Failures: DataRefused before anything is handed over (N outside 2..24, a row
// whose total is 0); FloatingPointFault or MinimizerLimit from a fit, with a
// message that says in the data's terms why no finite estimate exists where
// that can be told; whatever the report seam throws.
#pragma once

#include <string>

#include "model/analysis_state.h"
#include "optimizer/UOptNoDiff.h"

namespace marquelin {

// The minimizer's settings for both models.
constexpr Extended kLambdaTol = 1e-9L;
constexpr Extended kFuncTol = 1e-18L;
constexpr Extended kInitStep = 0.1L;

// The seam between the run and its results report: the run hands each part
// of the report over, in the report's order, as soon as its values stand in
// the analysis state; the report writer turns them into lines (and the caption). A
// part that throws ends the run there, as a failing write would.
class EstimationReport {
public:
  virtual ~EstimationReport() = default;
  // The unequal-variance fit (N > 1): AicNE, DPrimeNE, RNE, CritNE[1..N-1].
  virtual void unequalVarianceFitted(const TAnalysisState& state) = 0;
  // Both fits done, before the equal-variance part: AicNE and AicEq (N > 1).
  virtual void bothFitted(const TAnalysisState& state) = 0;
  // The equal-variance fit: AicEq, DPrimeEq, CritEq[1..N-1].
  virtual void equalVarianceFitted(const TAnalysisState& state) = 0;
  // Before the cumulative proportions.
  virtual void proportionsBegin() = 0;
  // Category i's frequencies and cumulative proportions, i = N down to 2.
  virtual void proportion(const TAnalysisState& state, int i) = 0;
};

// How the run evaluates the objectives. Both give the same report, trace,
// analysis state, errors and evaluation counts to the last bit; Baseline keeps
// the plain order of evaluation (every value of NormalCDF where the likelihood
// computes it, one fit after the other) as the measure of the faster one.
enum class Engine {
  Baseline,  // NegLogLikNE and NegLogLikEq, the equal-variance fit after the other
  Fast,      // FastNegLogLikNE and FastNegLogLikEq, the two fits on two threads at once
};

struct EstimationOptions {
  TOptLimits limits;             // guards of each minimization
  Engine engine = Engine::Fast;  // what the window and marquelin-fit use
};

struct EstimationStats {
  TOptStats ne;  // the unequal-variance fit
  TOptStats eq;  // the equal-variance fit
};

// Refuses data that the run cannot fit, with a message the user can act on.
void CheckEstimationData(const TAnalysisState& state);

// The run on Analysis, from fitting to the last proportion; report receives
// each part as it is ready.
void RunEstimationFits(EstimationReport& report, const EstimationOptions& options = {},
                       EstimationStats* stats = nullptr);

}  // namespace marquelin
