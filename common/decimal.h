// Exact decimal digits of an Extended value, and rounding of those digits with
// ties away from zero. All number texts of the report and the trace are built
// from these digits, so that rounding is decided on the exact binary value and
// never on an intermediate binary-to-decimal approximation.
#pragma once

#include <string>

#include "common/extended.h"

namespace marquelin {

// value = sign * 0.d1 d2 d3 ... * 10^exponent, with d1 != 0. Zero has empty
// digits (and exponent 0); trailing zeros are never kept.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool isZero() const { return digits.empty(); }
};

// The exact decimal expansion of a finite value. Not for NaN or infinity.
DecimalDigits ExactDecimal(Extended value);

// Rounded to at most `significant` digits (>= 1); a tie rounds away from zero.
DecimalDigits RoundToSignificant(const DecimalDigits& value, int significant);

// Rounded at the `decimals`-th place after the point (>= 0); a tie rounds away
// from zero. A value that rounds to zero keeps its sign flag.
DecimalDigits RoundToDecimals(const DecimalDigits& value, int decimals);

// Plain fixed notation of rounded digits with exactly `decimals` places and at
// least one digit before the point; "-" when the sign flag is set.
std::string FixedText(const DecimalDigits& rounded, int decimals);

}  // namespace marquelin
