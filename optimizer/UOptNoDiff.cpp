// Direction-set minimizer without derivatives (see the header). The order of
// every sum and product below is deliberate: it fixes the last bit of the
// results, so keep it when editing.
#include "optimizer/UOptNoDiff.h"

#include <cmath>
#include <string>

#include "common/decimal.h"
#include "common/errors.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

thread_local TOptTraceReceiver traceReceiver;

// One evaluation of the objective, counted against the limit; every fault of
// the arithmetic so far (the minimizer's own included, the flags being
// sticky) surfaces here.
Extended evaluate(TOptWorkArea& w, const TParamVector& point) {
  if (w.Evaluations >= w.Limits.maxEvaluations) {
    throw MinimizerLimit(MinimizerLimit::Kind::EvaluationLimit,
                         "The minimization was stopped after " + std::to_string(w.Limits.maxEvaluations) +
                             " evaluations of the objective without converging");
  }
  ++w.Evaluations;
  const Extended value = w.Objective(point, w.n);
  CheckFpFaults();
  return value;
}

// A bracket end that has doubled past the cap: the objective keeps falling
// along this direction, so it has no finite minimum there.
void checkExpansion(const TOptWorkArea& w, Extended c) {
  if (c > w.Limits.maxStep) {
    throw MinimizerLimit(MinimizerLimit::Kind::UnboundedDirection,
                         "The objective has no finite minimum along a search direction: it keeps "
                         "decreasing as the step grows without bound");
  }
}

bool parabolaConverged(const TOptWorkArea& w, Extended b, Extended tStar, Extended pStar, Extended fStar) {
  // The parabola predicts the objective at its vertex ...
  if (std::fabs(fStar - pStar) < w.FuncTol * (std::fabs(fStar) + std::fabs(pStar))) return true;
  if (std::fabs(fStar) + std::fabs(pStar) < w.FuncTol) return true;
  // ... or the vertex has come to rest at the bracket's middle point.
  if (std::fabs(b - tStar) < w.LambdaTol * (std::fabs(b) + std::fabs(tStar))) return true;
  if (std::fabs(b) + std::fabs(tStar) < w.LambdaTol) return true;
  return false;
}

}  // namespace

void InitWorkArea(TOptWorkArea& w) {
  if (!(w.InitStep > 0)) w.InitStep = w.LambdaTol * 1000;
  for (int i = 1; i <= w.n; ++i)
    for (int j = 1; j <= w.n; ++j) w.Directions[i][j] = (i == j) ? 1 : 0;
}

Extended EvalAlong(TOptWorkArea& w, const Extended* d, Extended t) {
  TParamVector y = *w.x;  // scratch point; elements beyond n are never read
  for (int k = 1; k <= w.n; ++k) y[k] = d[k] * t + (*w.x)[k];
  return evaluate(w, y);
}

void ParabolicStep(TOptWorkArea& w, int32_t i, Extended a, Extended b, Extended c, Extended fa,
                   Extended fb, Extended fc, Extended& pStar, Extended& fStar) {
  if (std::fabs(a - b) < w.LambdaTol || std::fabs(b - c) < w.LambdaTol || std::fabs(c - a) < w.LambdaTol) {
    pStar = ParabFailClose;
    return;
  }
  const Extended q = -((b - c) * fa + (c - a) * fb + (a - b) * fc);
  const Extended r = (b * b - c * c) * fa + (c * c - a * a) * fb + (a * a - b * b) * fc;
  if (q == 0) {
    pStar = ParabFailFlat;
    return;
  }
  const Extended tStar = -r / (2 * q);
  w.Lambda[i] = tStar;
  if (!(a < tStar && tStar < c)) {
    pStar = ParabFailOutside;
    return;
  }
  const Extended spread = (a - b) * (b - c) * (c - a);
  const Extended s = fa * b * c * (c - b) + fb * c * a * (a - c) + fc * a * b * (b - a);
  pStar = -(r * r) / (4 * q * spread) + s / spread;
  fStar = EvalAlong(w, w.Directions[i], tStar);
}

void GoldenSearch(TOptWorkArea& w, int32_t i) {
  const Extended* d = w.Directions[i];
  const Extended f0 = EvalAlong(w, d, 0);

  // Descent test on the positive side only, with halving trial steps.
  Extended t = w.InitStep * 10;  // trial step
  Extended ft;                   // objective at the trial step
  for (;;) {
    t = t * 0.5L;
    ft = EvalAlong(w, d, t);
    if (ft < f0) break;
    if (t < w.LambdaTol) break;
  }
  if (t < w.LambdaTol) {  // no step of at least LambdaTol counts, even a lower last one
    w.Lambda[i] = 0;
    return;
  }

  // Expansion: double until the objective rises strictly above ft.
  Extended c = t;  // right end of the interval of uncertainty
  Extended fc;
  do {
    c = c * 2;
    checkExpansion(w, c);
    fc = EvalAlong(w, d, c);
  } while (!(fc > ft));

  Extended a = 0;                          // left end of the interval of uncertainty
  Extended x1 = (c - a) * 0.382L + a;      // interior point on a's side
  Extended x2 = c - (c - a) * 0.382L;      // interior point on c's side
  Extended f1 = EvalAlong(w, d, x1);
  Extended f2 = EvalAlong(w, d, x2);
  do {
    if (f2 < f1) {  // the minimum lies to the right of x1
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = (c - x1) * 0.382L + x1;
      f2 = EvalAlong(w, d, x2);
    } else {  // to the left of x2; ties go this way
      c = x2;
      x2 = x1;
      f2 = f1;
      x1 = (c - a) * 0.382L + a;
      f1 = EvalAlong(w, d, x1);
    }
  } while (!(std::fabs(c - a) < 0.001L * std::fabs(c)) && !(c < w.LambdaTol));
  w.Lambda[i] = (a + c) * 0.5L;  // midpoint of the final interval
}

void LineSearch(TOptWorkArea& w, int32_t i) {
  Extended* d = w.Directions[i];  // row i itself: negating d negates the stored row
  TParamVector& x = *w.x;
  const Extended f0 = evaluate(w, x);

  // Descent test with halving trial steps on both sides.
  Extended h = w.InitStep * 10;  // trial step
  Extended fPlus, fMinus;        // objective at x + h*d and x - h*d
  for (;;) {
    h = h * 0.5L;
    if (h < w.LambdaTol) {  // no trial step of at least LambdaTol lowers the objective
      w.Lambda[i] = 0;
      return;
    }
    fPlus = EvalAlong(w, d, h);
    fMinus = EvalAlong(w, d, -h);
    if (fPlus < f0 || fMinus < f0) break;
  }
  // Only positive steps from here on: turn the direction when the descent is behind.
  if (!(fPlus < f0))
    for (int j = 1; j <= w.n; ++j) d[j] = d[j] * -1;

  Extended a = 0, fa = f0;                // bracket's left point
  Extended b = h, fb = EvalAlong(w, d, b);  // bracket's middle point, evaluated afresh along d
  Extended c = b, fc;                     // bracket's right point
  do {
    c = c * 2;
    checkExpansion(w, c);
    fc = EvalAlong(w, d, c);
  } while (!(fc > fb));  // equal values go on doubling

  Extended pStar = 0;  // the parabola's value at its vertex, or a failure value
  Extended fStar = 0;  // the objective at the vertex, only after a successful step
  ParabolicStep(w, i, a, b, c, fa, fb, fc, pStar, fStar);
  // A failed step has no f*: the test is false without reading it.
  if (!(pStar >= ParabFailLimit && fStar < fa)) {
    GoldenSearch(w, i);
  } else if (!parabolaConverged(w, b, w.Lambda[i], pStar, fStar)) {
    for (int32_t k = 1;; ++k) {
      const Extended tStar = w.Lambda[i];
      // The latest vertex replaces one bracket point.
      if (tStar > b) {
        if (fStar < fb) {
          a = b, fa = fb;
          b = tStar, fb = fStar;
        } else {
          c = tStar, fc = fStar;
        }
      } else {
        if (fStar < fb) {
          c = b, fc = fb;
          b = tStar, fb = fStar;
        } else {
          a = tStar, fa = fStar;
        }
      }
      ParabolicStep(w, i, a, b, c, fa, fb, fc, pStar, fStar);
      // Parabola failed, its vertex is no better than fa, or 20 refinements are
      // used up: fall back to the golden-section search.
      if (!(pStar >= ParabFailLimit && k <= 20 && fStar < fa)) {
        GoldenSearch(w, i);
        break;
      }
      if (parabolaConverged(w, b, w.Lambda[i], pStar, fStar)) break;
    }
  }

  // Final move.
  if (w.Lambda[i] != 0)
    for (int j = 1; j <= w.n; ++j) x[j] = w.Lambda[i] * d[j] + x[j];
  CheckFpFaults();
}

void RotateDirections(TOptWorkArea& w) {
  const int n = w.n;
  // A direction without a move counts as a move of LambdaTol, so that every
  // partial sum below stays different from zero.
  for (int i = 1; i <= n; ++i)
    if (w.Lambda[i] < w.LambdaTol) w.Lambda[i] = w.LambdaTol;

  Extended A[kMaxParams + 1][kMaxParams + 1];  // row i: the move of line searches i..n
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      Extended sum = 0;
      for (int k = i; k <= n; ++k) sum = sum + w.Lambda[k] * w.Directions[k][j];
      A[i][j] = sum;
    }
  }

  Extended norm = 0;
  for (int j = 1; j <= n; ++j) norm = norm + A[1][j] * A[1][j];
  norm = std::sqrt(norm);
  for (int j = 1; j <= n; ++j) w.Directions[1][j] = A[1][j] / norm;

  // Classical Gram-Schmidt: each dot product uses the unreduced A_i and the
  // directions already replaced.
  for (int i = 2; i <= n; ++i) {
    Extended v[kMaxParams + 1];
    for (int j = 1; j <= n; ++j) v[j] = A[i][j];
    for (int k = 1; k <= i - 1; ++k) {
      Extended s = 0;
      for (int j = 1; j <= n; ++j) s = s + A[i][j] * w.Directions[k][j];
      for (int j = 1; j <= n; ++j) v[j] = v[j] - s * w.Directions[k][j];
    }
    Extended vNorm = 0;
    for (int j = 1; j <= n; ++j) vNorm = vNorm + v[j] * v[j];
    vNorm = std::sqrt(vNorm);
    for (int j = 1; j <= n; ++j) w.Directions[i][j] = v[j] / vNorm;
  }
  CheckFpFaults();
}

void MinimizeNoDiff(TObjectiveFunc Objective, int32_t n, TParamVector& x, Extended LambdaTol,
                    Extended FuncTol, Extended InitStep, const TOptLimits& limits, TOptStats* stats) {
  if (n < 1 || n > kMaxParams) {
    throw InvalidArgument("The minimizer takes 1 to " + std::to_string(kMaxParams) +
                          " parameters, not " + std::to_string(n));
  }
  ClearFpFaults();
  OptTrace("Optimization started");

  TOptWorkArea w;
  w.n = n;
  w.Objective = Objective;
  w.x = &x;
  w.LambdaTol = LambdaTol;
  w.FuncTol = FuncTol;
  w.InitStep = InitStep;
  w.Limits = limits;
  InitWorkArea(w);

  struct StatsOnExit {  // report the work done, also when a fault ends the call
    TOptWorkArea& w;
    TOptStats* stats;
    int64_t stages = 0;
    ~StatsOnExit() {
      if (stats) *stats = {w.Evaluations, stages};
    }
  } statsOnExit{w, stats};

  w.FEnd = evaluate(w, x);
  for (;;) {
    ++statsOnExit.stages;
    w.FStart = w.FEnd;
    for (int32_t i = 1; i <= n; ++i) LineSearch(w, i);
    w.FEnd = evaluate(w, x);

    Extended maxLambda = 0;
    for (int32_t i = 1; i <= n; ++i)
      if (std::fabs(w.Lambda[i]) > maxLambda) maxLambda = std::fabs(w.Lambda[i]);
    w.InitStep = maxLambda;

    if (OptTraceActive()) {
      OptTrace("max_lambda = " + TraceNumberText(maxLambda));
      OptTrace("vf1 = " + TraceNumberText(w.FEnd));
    }

    const bool valueSettled =
        std::fabs(w.FStart - w.FEnd) < w.FuncTol * (std::fabs(w.FEnd) + std::fabs(w.FStart)) ||
        std::fabs(w.FEnd) + std::fabs(w.FStart) < w.FuncTol;
    if (maxLambda < w.LambdaTol && valueSettled) return;
    RotateDirections(w);
  }
}

void OptTrace(const std::string& text) {
  if (traceReceiver) traceReceiver(text);
}

TOptTraceReceiver SetOptTraceReceiver(TOptTraceReceiver receiver) {
  TOptTraceReceiver previous = std::move(traceReceiver);
  traceReceiver = std::move(receiver);
  return previous;
}

bool OptTraceActive() { return static_cast<bool>(traceReceiver); }

std::string TraceNumberText(Extended value) {
  const DecimalDigits rounded = RoundToSignificant(ExactDecimal(value), 15);
  std::string mantissa = rounded.digits;
  mantissa.resize(15, '0');
  const int exponent = rounded.isZero() ? 0 : rounded.exponent - 1;
  std::string text;
  text += (rounded.negative && !rounded.isZero()) ? '-' : ' ';
  text += mantissa[0];
  text += '.';
  text += mantissa.substr(1);
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  const std::string digits = std::to_string(std::abs(exponent));
  text += std::string(4 - digits.size(), '0') + digits;
  return text;
}

}  // namespace marquelin
