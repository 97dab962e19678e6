// Bit-identical to the plain objectives because every value is computed by
// the same expression from the same operands, and the sum takes its terms in
// the same order (first category, last category, then the inner ones
// upward). NormalCDF is pure, so a value computed once is the value a second
// call would give; only identical arguments share one (Phi(-c) is not
// 1 - Phi(c) to the last bit). Computing the values of Phi in another order
// changes nothing either: the fault flags are sticky and are checked only
// after the evaluation. A remembered point's value came from an evaluation
// whose flag check passed, so reusing it hides no fault.
#include "model/fast_likelihood.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "model/likelihood.h"
#include "model/normal.h"
#include "model/normal_series.h"

namespace marquelin {

namespace {

thread_local FitContext* currentContext = nullptr;

FitContext& context() {
  assert(currentContext && "no fit context installed on this thread");
  return *currentContext;
}

void checkCancel(const FitContext& ctx) {
  if (ctx.cancel && ctx.cancel->load(std::memory_order_relaxed)) throw FitCancelled{};
}

// Bit equality of positions 1..count: values that compare equal may still
// differ in sign (-0 and +0), and the padding bytes of long double are not
// part of the value.
bool samePoint(const TParamVector& a, const TParamVector& b, int count) {
  for (int i = 1; i <= count; ++i)
    if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
  return true;
}

bool findRecent(const FitContext& ctx, const TParamVector& x, int count, Extended& value) {
  for (int k = 1; k <= ctx.recentCount; ++k) {
    const int slot = (ctx.recentNext - k + FitContext::kRecent) % FitContext::kRecent;
    if (samePoint(ctx.recent[slot].x, x, count)) {
      value = ctx.recent[slot].value;
      return true;
    }
  }
  return false;
}

void remember(FitContext& ctx, const TParamVector& x, Extended value) {
  FitContext::RecentPoint& slot = ctx.recent[ctx.recentNext];
  slot.x = x;
  slot.value = value;
  ctx.recentNext = (ctx.recentNext + 1) % FitContext::kRecent;
  if (ctx.recentCount < FitContext::kRecent) ++ctx.recentCount;
}

// The series of two arguments in (0, 6.8], interleaved so that the chain of
// dependent divisions of one overlaps that of the other.
void seriesPair(Extended a0, Extended a1, Extended& h0, Extended& h1) {
  NormalSeries first(a0), second(a1);
  for (;;) {
    const bool firstDone = first.step();
    const bool secondDone = second.step();
    if (firstDone && secondDone) break;
  }
  h0 = first.halfArea();
  h1 = second.halfArea();
}

// The plain objectives' parameter mappings, into the context.
void unpackNE(FitContext& ctx, const TParamVector& x) {
  UnpackParamsNEFor(ctx.N, x, ctx.crit, ctx.dprime, ctx.R);
  ctx.evaluated = true;
}

void unpackEq(FitContext& ctx, const TParamVector& x) {
  UnpackParamsEqFor(ctx.N, x, ctx.crit, ctx.dprime);
  ctx.evaluated = true;
}

// The sum over both rows from the values of Phi: noise[j] and signal[j] at
// criterion j (1..N-1), noiseTop and signalTop for the top category.
Extended sumTerms(const FitContext& ctx, const Extended* noise, Extended noiseTop, const Extended* signal,
                  Extended signalTop) {
  const int N = ctx.N;
  Extended S = LogTerm(ctx.NFreq[1], noise[1]);
  S = S + LogTerm(ctx.SFreq[1], signal[1]);
  S = S + LogTerm(ctx.NFreq[N], noiseTop);
  S = S + LogTerm(ctx.SFreq[N], signalTop);
  for (int j = 2; j <= N - 1; ++j) {
    S = S + LogTerm(ctx.NFreq[j], noise[j] - noise[j - 1]);
    S = S + LogTerm(ctx.SFreq[j], signal[j] - signal[j - 1]);
  }
  return -S;
}

// phi[1..count] := NormalCDF(arg[1..count]), reusing the previous
// evaluation's value of every slot whose argument has the same bits (a NaN
// is always computed, so that it raises its fault here).
void normalCDFSlots(FitContext& ctx, const Extended* arg, Extended* phi, int count) {
  Extended fresh[2 * kMaxFittedCategories]{};  // zeroed only to quiet a false "maybe uninitialized"
  Extended freshPhi[2 * kMaxFittedCategories];
  int slots[2 * kMaxFittedCategories];
  int computed = 0;
  for (int i = 1; i <= count; ++i) {
    if (ctx.previousValid && !std::isnan(arg[i]) && std::memcmp(&arg[i], &ctx.previousArg[i], 10) == 0) {
      phi[i] = ctx.previousPhi[i];
    } else {
      slots[computed] = i;
      fresh[computed++] = arg[i];
    }
  }
  NormalCDFValues(fresh, freshPhi, computed);
  for (int k = 0; k < computed; ++k) phi[slots[k]] = freshPhi[k];
  for (int i = 1; i <= count; ++i) {
    ctx.previousArg[i] = arg[i];
    ctx.previousPhi[i] = phi[i];
  }
  ctx.previousValid = true;
}

}  // namespace

void NormalCDFValues(const Extended* x, Extended* phi, int count) {
  int waiting = -1;  // an argument of the series that waits for a partner
  for (int i = 0; i < count; ++i) {
    if (std::isnan(x[i]) || !(std::fabs(x[i]) <= 6.8L) || x[i] == 0) {
      phi[i] = NormalCDF(x[i]);  // the tail formula, 0, or a fault to raise
    } else if (waiting < 0) {
      waiting = i;
    } else {
      Extended h0, h1;
      seriesPair(std::fabs(x[waiting]), std::fabs(x[i]), h0, h1);
      phi[waiting] = NormalCDFFromHalfArea(x[waiting], h0);
      phi[i] = NormalCDFFromHalfArea(x[i], h1);
      waiting = -1;
    }
  }
  if (waiting >= 0) phi[waiting] = NormalCDF(x[waiting]);
}

FitContext::FitContext(FitModel fitModel, const TAnalysisState& state) : model(fitModel), N(state.CategoryCount) {
  assert(N >= kMinFittedCategories && N <= kMaxFittedCategories);
  for (int i = 1; i <= N; ++i) {
    NFreq[i] = state.NFreq[i];
    SFreq[i] = state.SFreq[i];
  }
}

FitContextScope::FitContextScope(FitContext& ctx) : previous_(currentContext) { currentContext = &ctx; }

FitContextScope::~FitContextScope() { currentContext = previous_; }

Extended FastNegLogLikNE(const TParamVector& x, int32_t /*n*/) {
  FitContext& ctx = context();
  checkCancel(ctx);
  unpackNE(ctx, x);
  const int N = ctx.N;
  Extended value;
  if (findRecent(ctx, x, N + 1, value)) return value;

  const Extended d = ctx.dprime;
  const Extended R = ctx.R;
  const Extended* c = ctx.crit;
  // Arguments and values: noise at 1..N-1, its top at N, signal at N+1..2N-1,
  // its top at 2N.
  Extended arg[2 * kMaxFittedCategories + 1];
  Extended phi[2 * kMaxFittedCategories + 1];
  for (int j = 1; j <= N - 1; ++j) arg[j] = c[j];
  arg[N] = -c[N - 1];
  for (int j = 1; j <= N - 1; ++j) arg[N + j] = (c[j] - d) / R;
  arg[2 * N] = (d - c[N - 1]) / R;
  normalCDFSlots(ctx, arg, phi, 2 * N);
  value = sumTerms(ctx, phi, phi[N], phi + N, phi[2 * N]);
  remember(ctx, x, value);
  return value;
}

Extended FastNegLogLikEq(const TParamVector& x, int32_t /*n*/) {
  FitContext& ctx = context();
  checkCancel(ctx);
  unpackEq(ctx, x);
  const int N = ctx.N;
  Extended value;
  if (findRecent(ctx, x, N, value)) return value;

  const Extended d = ctx.dprime;
  const Extended* c = ctx.crit;
  Extended arg[2 * kMaxFittedCategories + 1];  // laid out as in FastNegLogLikNE
  Extended phi[2 * kMaxFittedCategories + 1];
  for (int j = 1; j <= N - 1; ++j) arg[j] = c[j];
  arg[N] = -c[N - 1];
  for (int j = 1; j <= N - 1; ++j) arg[N + j] = c[j] - d;
  arg[2 * N] = d - c[N - 1];
  normalCDFSlots(ctx, arg, phi, 2 * N);
  value = sumTerms(ctx, phi, phi[N], phi + N, phi[2 * N]);
  remember(ctx, x, value);
  return value;
}

void StoreFittedValues(const FitContext& ctx, TAnalysisState& state) {
  if (!ctx.evaluated) return;
  if (ctx.model == FitModel::UnequalVariance) {
    state.DPrimeNE = ctx.dprime;
    state.RNE = ctx.R;
    for (int j = 1; j <= ctx.N - 1; ++j) state.CritNE[j] = ctx.crit[j];
  } else {
    state.DPrimeEq = ctx.dprime;
    for (int j = 1; j <= ctx.N - 1; ++j) state.CritEq[j] = ctx.crit[j];
  }
}

}  // namespace marquelin
