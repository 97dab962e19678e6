// Shared types of the derivative-free minimizer: the parameter vector of up
// to 25 Extended values indexed from 1, and the objective function type. The
// model and the analysis state use them too; Extended itself comes from
// common/, below every layer.
#pragma once

#include <cassert>
#include <cstdint>

#include "common/extended.h"

namespace marquelin {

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
