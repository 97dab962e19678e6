// The power series of the normal distribution's half area for 0 < a <= 6.8,
// a pass at a time, so that NormalHalfArea and the fast engine (which runs two
// series side by side) share one sequence of operations, and so one result to
// the last bit.
#pragma once

#include <cmath>

#include "model/normal.h"

namespace marquelin {

// Each pass: A := (B - A) s / k, k + 1; S := S + A / k; stop when S is
// unchanged; B := (A - B) s / k, k + 1. The first pass cannot end the series (S > 0 = P after it), so it is taken in
// the constructor; from then on P is the S before the pass, so "S = P" is
// "adding the term left S unchanged".
struct NormalSeries {
  explicit NormalSeries(Extended argument) : a(argument), s(argument * argument * 0.25L), B(s) {
    A = (B - A) * s / k;
    k = k + 1;
    S = S + A / k;
    B = (A - B) * s / k;
    k = k + 1;
  }
  // One further pass; true once the series has ended.
  bool step() {
    if (done) return true;
    A = (B - A) * s / k;
    k = k + 1;
    const Extended next = S + A / k;
    if (next == S) return done = true;
    S = next;
    B = (A - B) * s / k;
    k = k + 1;
    return false;
  }
  // exp(-s/2) a S / sqrt(2 pi), multiplied in that order and divided last: the
  // exponent is -a^2/8, the series carries the rest.
  Extended halfArea() const { return std::exp(-0.5L * s) * a * S / std::sqrt(kNearestTwoPi); }

  Extended a;                // the argument, |x|
  Extended s;                // a^2 / 4
  Extended A = 1;            // the current term's coefficient
  Extended B;                // the term before it
  Extended S = 1;            // the sum
  int k = 2;                 // the running divisor
  bool done = false;         // the last pass left S unchanged
};

}  // namespace marquelin
