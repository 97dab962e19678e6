// Shared types of the derivative-free minimizer: the extended-precision value
// type, the parameter vector of up to 25 values indexed from 1, and the
// objective function type. The model and the analysis state use them too.
#pragma once

#include <cassert>
#include <cstdint>

namespace marquelin {

// Every model and minimizer quantity: x87 80-bit extended precision.
using Extended = long double;
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "Extended must be the x87 80-bit format with a 64-bit significand");

constexpr int kMaxParams = 25;

// Elements 1..25; a problem with n parameters uses elements 1..n.
struct TParamVector {
  Extended values[kMaxParams]{};

  Extended& operator[](int i) {
    assert(i >= 1 && i <= kMaxParams);
    return values[i - 1];
  }
  const Extended& operator[](int i) const {
    assert(i >= 1 && i <= kMaxParams);
    return values[i - 1];
  }
};

// A plain function of the parameter vector (read only) and n; returns the
// value to be minimised. Elements beyond n must not influence it.
using TObjectiveFunc = Extended (*)(const TParamVector& x, int32_t n);

}  // namespace marquelin
