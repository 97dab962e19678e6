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

// The Extended value nearest 2*pi, as NormalHalfArea takes it.
constexpr Extended kTwoPi = 6.283185307179586476925286766559005768394L;

// NormalHalfArea's power series for two arguments a0, a1 in (0, 6.8], the
// same operations on each, interleaved so that the divisions of one overlap
// those of the other (each pass is a chain of dependent divisions). The first
// pass cannot end the loop: S > 0 = P after it. From the second pass on, P is
// the S before the pass, so "S = P" is "adding the term left S unchanged".
void seriesPair(Extended a0, Extended a1, Extended& h0, Extended& h1) {
  const Extended s0 = a0 * a0 * 0.25L;
  const Extended s1 = a1 * a1 * 0.25L;
  Extended A0 = 1, B0 = s0, S0 = 1;  // term, the term before it, sum
  Extended A1 = 1, B1 = s1, S1 = 1;
  int k0 = 2, k1 = 2;
  A0 = (B0 - A0) * s0 / k0;
  k0 = k0 + 1;
  S0 = S0 + A0 / k0;
  B0 = (A0 - B0) * s0 / k0;
  k0 = k0 + 1;
  A1 = (B1 - A1) * s1 / k1;
  k1 = k1 + 1;
  S1 = S1 + A1 / k1;
  B1 = (A1 - B1) * s1 / k1;
  k1 = k1 + 1;
  bool done0 = false, done1 = false;
  while (!done0 || !done1) {
    if (!done0) {
      A0 = (B0 - A0) * s0 / k0;
      k0 = k0 + 1;
      const Extended next = S0 + A0 / k0;
      if (next == S0) {
        done0 = true;
      } else {
        S0 = next;
        B0 = (A0 - B0) * s0 / k0;
        k0 = k0 + 1;
      }
    }
    if (!done1) {
      A1 = (B1 - A1) * s1 / k1;
      k1 = k1 + 1;
      const Extended next = S1 + A1 / k1;
      if (next == S1) {
        done1 = true;
      } else {
        S1 = next;
        B1 = (A1 - B1) * s1 / k1;
        k1 = k1 + 1;
      }
    }
  }
  h0 = std::exp(-0.5L * s0) * a0 * S0 / std::sqrt(kTwoPi);
  h1 = std::exp(-0.5L * s1) * a1 * S1 / std::sqrt(kTwoPi);
}

// NormalCDF from x and NormalHalfArea(x), x != 0.
Extended cdfFromHalfArea(Extended x, Extended half) {
  if (x < 0) {
    const Extended r = 0.5L - half;
    return r >= 0 ? r : 0;
  }
  const Extended r = half + 0.5L;
  return r > 1 ? 1 : r;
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
      phi[waiting] = cdfFromHalfArea(x[waiting], h0);
      phi[i] = cdfFromHalfArea(x[i], h1);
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
  NormalCDFValues(arg + 1, phi + 1, 2 * N);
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
  NormalCDFValues(arg + 1, phi + 1, 2 * N);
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
