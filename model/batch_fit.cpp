#include "model/batch_fit.h"

#include "model/estimation.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

BatchFit FitForSummary(BatchEngine engine, const InferenceOptions& options) {
  CheckEstimationData(Analysis);
  BatchFit result;
  // The fault flags are the thread's: a table starts from clear ones, whatever ran before it on this thread.
  ClearFpFaults();
  if (engine == BatchEngine::Newton) {
    InferenceOptions fromData = options;
    fromData.exactFitsInState = false;
    result.inference = ComputeInference(Analysis, fromData);
    if (result.inference.unequalVariance.converged && result.inference.equalVariance.converged) {
      result.newton = true;
      return result;
    }
    ClearFpFaults();  // what the Newton steps raised is theirs, not the exact engine's
  }
  DiscardingReportWriter report;
  RunEstimation(report, nullptr);
  InferenceOptions fromState = options;
  fromState.exactFitsInState = true;
  result.inference = ComputeInference(Analysis, fromState);
  return result;
}

}  // namespace marquelin
