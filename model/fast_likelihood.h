// The rating-model objectives of the fast engine. At every point they return
// the same value, to the last bit, as NegLogLikNE and NegLogLikEq, and raise
// the same floating-point faults, at a lower cost: each distinct argument of
// NormalCDF is computed once per evaluation, an argument with the same bits as
// in the same slot of the previous evaluation takes its value from there, and
// a point evaluated a moment ago gives back its value. They take the frequencies from a fit context
// installed for the calling thread and write the trial point's fitted values
// there, not into the analysis state, so two fits can run on two threads at
// once. A raised cancel flag ends the fit with FitCancelled.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/analysis_state.h"
#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

// Thrown by an objective whose fit is no longer wanted; never shown to a user.
struct FitCancelled {};

enum class FitModel { UnequalVariance, EqualVariance };

// Everything one fit reads and writes besides its parameter vector.
struct FitContext {
  FitContext(FitModel model, const TAnalysisState& state);

  FitModel model;
  int32_t N;                                    // CategoryCount, 2..24
  int32_t NFreq[kMaxFittedCategories + 1]{};    // 1..N, copied from the analysis state
  int32_t SFreq[kMaxFittedCategories + 1]{};    // 1..N
  Extended crit[kMaxFittedCategories + 1]{};    // c1..c(N-1) of the latest trial point
  Extended dprime = 0;                          // d' of the latest trial point
  Extended R = 0;                               // R of the latest trial point (unequal variance only)
  bool evaluated = false;                       // the fitted values above were written at least once
  const std::atomic<bool>* cancel = nullptr;    // set by another thread to end the fit

  // The last few points and their values, newest at recentNext - 1. A line
  // search asks again for points it has just evaluated (its bracket's middle
  // point, the point where the last one ended).
  static constexpr int kRecent = 8;
  struct RecentPoint {
    TParamVector x;
    Extended value;
  };
  RecentPoint recent[kRecent];
  int recentCount = 0;
  int recentNext = 0;

  // The arguments of NormalCDF in the previous computed evaluation and their
  // values, slot by slot (1..2N): a line search moves along one direction, so
  // some criteria, and their arguments, stay the same to the last bit.
  Extended previousArg[2 * kMaxFittedCategories + 1];
  Extended previousPhi[2 * kMaxFittedCategories + 1];
  bool previousValid = false;  // previousArg and previousPhi hold an evaluation
};

// Installs a context for the calling thread for the scope's lifetime.
class FitContextScope {
public:
  explicit FitContextScope(FitContext& context);
  ~FitContextScope();
  FitContextScope(const FitContextScope&) = delete;
  FitContextScope& operator=(const FitContextScope&) = delete;

private:
  FitContext* previous_;
};

// Objectives of the TObjectiveFunc kind over the calling thread's context.
Extended FastNegLogLikNE(const TParamVector& x, int32_t n);
Extended FastNegLogLikEq(const TParamVector& x, int32_t n);

// phi[i] := NormalCDF(x[i]) for i in 0..count-1, the same bits and the same
// faults, with the series of two arguments run side by side.
void NormalCDFValues(const Extended* x, Extended* phi, int count);

// Writes the context's fitted values to the model's variables of state
// (CritNE, DPrimeNE, RNE or CritEq, DPrimeEq), as the plain objectives leave
// them after their last evaluation; nothing if the context was never evaluated.
void StoreFittedValues(const FitContext& context, TAnalysisState& state);

}  // namespace marquelin
