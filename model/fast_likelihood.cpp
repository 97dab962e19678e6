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
#include <cstring>

#include "model/likelihood.h"
#include "model/normal.h"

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

// The parameter mappings, in the plain objectives' order of operations.
void unpackNE(FitContext& ctx, const TParamVector& x) {
  const int N = ctx.N;
  ctx.dprime = x[1];
  ctx.R = x[2] * x[2] + 0.01L;
  ctx.crit[1] = x[3];
  for (int j = 2; j <= N - 1; ++j) ctx.crit[j] = ctx.crit[j - 1] + x[j + 2] * x[j + 2];
  ctx.evaluated = true;
}

void unpackEq(FitContext& ctx, const TParamVector& x) {
  const int N = ctx.N;
  ctx.dprime = x[1];
  ctx.crit[1] = x[2];
  for (int j = 2; j <= N - 1; ++j) ctx.crit[j] = ctx.crit[j - 1] + x[j + 1] * x[j + 1];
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

}  // namespace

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
  Extended noise[kMaxFittedCategories + 1];
  Extended signal[kMaxFittedCategories + 1];
  for (int j = 1; j <= N - 1; ++j) noise[j] = NormalCDF(c[j]);
  const Extended noiseTop = NormalCDF(-c[N - 1]);
  for (int j = 1; j <= N - 1; ++j) signal[j] = NormalCDF((c[j] - d) / R);
  const Extended signalTop = NormalCDF((d - c[N - 1]) / R);
  value = sumTerms(ctx, noise, noiseTop, signal, signalTop);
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
  Extended noise[kMaxFittedCategories + 1];
  Extended signal[kMaxFittedCategories + 1];
  for (int j = 1; j <= N - 1; ++j) noise[j] = NormalCDF(c[j]);
  const Extended noiseTop = NormalCDF(-c[N - 1]);
  for (int j = 1; j <= N - 1; ++j) signal[j] = NormalCDF(c[j] - d);
  const Extended signalTop = NormalCDF(d - c[N - 1]);
  value = sumTerms(ctx, noise, noiseTop, signal, signalTop);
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
