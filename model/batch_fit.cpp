#include "model/batch_fit.h"

#include "model/estimation.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

// A Newton fit that needs no second opinion: it reached an interior maximum,
// or it approached the infimum on a boundary or ridge that its flags name
// (where the derivative-free minimizer finds no finite estimate either).
bool settled(const ModelInference& m) { return m.error.empty() && (m.converged || !m.flags.empty()); }

// The exact engine's run for its fitted values alone: a summary has no report.
class NoReport final : public EstimationReport {
public:
  void unequalVarianceFitted(const TAnalysisState&) override {}
  void bothFitted(const TAnalysisState&) override {}
  void equalVarianceFitted(const TAnalysisState&) override {}
  void proportionsBegin() override {}
  void proportion(const TAnalysisState&, int) override {}
};

}  // namespace

BatchFit FitForSummary(BatchEngine engine, const InferenceOptions& options) {
  CheckEstimationData(Analysis);
  BatchFit result;
  // The fault flags are the thread's: a table starts from clear ones, whatever ran before it on this thread.
  ClearFpFaults();
  if (engine == BatchEngine::Newton) {
    InferenceOptions fromData = options;
    fromData.exactFitsInState = false;
    result.inference = ComputeInference(Analysis, fromData);
    if (settled(result.inference.unequalVariance) && settled(result.inference.equalVariance)) {
      result.newton = true;
      return result;
    }
    ClearFpFaults();  // what the Newton steps raised is theirs, not the exact engine's
  }
  NoReport report;
  RunEstimationFits(report);
  InferenceOptions fromState = options;
  fromState.exactFitsInState = true;
  result.inference = ComputeInference(Analysis, fromState);
  return result;
}

}  // namespace marquelin
