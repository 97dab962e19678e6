// Derivative-free minimizer: stages of line searches along a rotating
// orthonormal direction set (a Powell-type direction-set method). Each line
// search brackets the minimum by doubling, refines it by parabolic steps and
// falls back to a golden-section search. Everything is computed in Extended,
// in a fixed order of operations, so that results agree to the last bit with
// any faithful implementation of the same method.
//
// Failures: a floating-point fault (overflow, division by zero, invalid
// operation) raises FloatingPointFault; a bracket expansion past
// TOptLimits::maxStep or more than TOptLimits::maxEvaluations objective
// evaluations raise MinimizerLimit; n outside 1..25 raises InvalidArgument
// before anything is touched. After a fault the caller's vector holds the last
// point reached.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

// Guards that keep any input from running without end. Far above what a sound
// fit needs: such fits expand a bracket by a few dozen doublings (steps well
// below 1e6) and take under 100,000 evaluations for 24 categories.
struct TOptLimits {
  Extended maxStep = 1e30L;            // a bracket end beyond this: no finite minimum
  int64_t maxEvaluations = 2'000'000;  // objective evaluations of one minimization
};

// The state of one call of MinimizeNoDiff; Directions and Lambda are indexed
// from 1 like the parameter vector (row i, element j: Directions[i][j]).
struct TOptWorkArea {
  int32_t n = 0;                         // number of parameters, 1..25
  TObjectiveFunc Objective = nullptr;    // the function being minimised
  TParamVector* x = nullptr;             // the caller's vector: the current point, moved in place
  Extended LambdaTol = 0;                // step-length tolerance (read only)
  Extended FuncTol = 0;                  // relative tolerance on objective values (read only)
  Extended InitStep = 0;                 // step scale of the first trial steps; MaxLambda after a stage
  Extended Directions[kMaxParams + 1][kMaxParams + 1]{};  // row i: search direction i, a unit vector
  Extended Lambda[kMaxParams + 1]{};     // step length of the line search along direction i, >= 0
  Extended FStart = 0;                   // objective at the start of the current stage
  Extended FEnd = 0;                     // objective at the end of the current stage
  TOptLimits Limits;                     // guards against endless runs
  int64_t Evaluations = 0;               // objective evaluations so far in this call
};

// What one minimization did, for callers that want to report it.
struct TOptStats {
  int64_t evaluations = 0;
  int64_t stages = 0;
};

// Failure values of ParabolicStep; any p* below ParabFailLimit is a failure.
constexpr Extended ParabFailClose = -1e4928L;    // two bracket points closer than LambdaTol
constexpr Extended ParabFailFlat = -1e4929L;     // q = 0: the three points lie on a line
constexpr Extended ParabFailOutside = -1e4927L;  // vertex not strictly between a and c
constexpr Extended ParabFailLimit = -1e4000L;

// Minimises Objective over elements 1..n of x, starting from x; x receives the
// point found. InitStep <= 0 means 1000 * LambdaTol.
void MinimizeNoDiff(TObjectiveFunc Objective, int32_t n, TParamVector& x, Extended LambdaTol,
                    Extended FuncTol, Extended InitStep, const TOptLimits& limits = {},
                    TOptStats* stats = nullptr);

// The steps of the method, exposed for testing. They act on one work area.
void InitWorkArea(TOptWorkArea& w);
// Objective at x + t*d (element k: d[k]*t + x[k]); x is not changed. d is a
// row of Directions, indexed from 1.
Extended EvalAlong(TOptWorkArea& w, const Extended* d, Extended t);
// Line search along row i of Directions; moves x, sets Lambda[i], may negate row i.
void LineSearch(TOptWorkArea& w, int32_t i);
// Parabola through the bracket; writes the vertex t* to Lambda[i] when it is
// computed, sets pStar (a failure value on failure) and, on success, fStar.
void ParabolicStep(TOptWorkArea& w, int32_t i, Extended a, Extended b, Extended c, Extended fa,
                   Extended fb, Extended fc, Extended& pStar, Extended& fStar);
// Golden-section search along row i from the unchanged x; sets Lambda[i].
void GoldenSearch(TOptWorkArea& w, int32_t i);
// Replaces rows 1..n of Directions after a stage that has not converged.
void RotateDirections(TOptWorkArea& w);

// Progress lines of the minimizer. They are discarded unless a receiver is
// installed for the calling thread (the command-line program prints them).
using TOptTraceReceiver = std::function<void(const std::string&)>;
void OptTrace(const std::string& text);
// Installs a receiver for the calling thread; returns the previous one.
TOptTraceReceiver SetOptTraceReceiver(TOptTraceReceiver receiver);
bool OptTraceActive();

// The trace's 23-character scientific text of a value: a blank or "-", one
// digit, ".", 14 digits, "E", the exponent's sign and four exponent digits.
std::string TraceNumberText(Extended value);

}  // namespace marquelin
