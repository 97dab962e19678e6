// The number forms of the results report and the window caption. Every
// rounding is decided on the exact binary value, a tie rounding away from
// zero; the decimal separator is ".". A zero of either sign is written as
// zero, while a negative value that rounds to zero keeps its "-".
#pragma once

#include <string>

#include "common/extended.h"

namespace marquelin {

// Rounded to `significant` digits; plain notation when the rounded value's
// decimal exponent E (value = 0.d1d2... x 10^E) lies in -3..5, otherwise
// "1E-6", "-1.2346E7"; no trailing zeros, no bare point, zero is "0".
std::string GeneralForm(Extended value, int significant = 5);

// Three decimals, right-aligned in 7 characters; a longer text is kept whole.
std::string CriterionForm(Extended value);

// Six decimals (rounded at the coarser of 6 decimals and 9 significant
// digits); a value that rounds to 1e9 or more in magnitude takes the general
// form with 9 significant digits.
std::string ProportionForm(Extended value);

// s followed by blanks up to width characters; never cut.
std::string PadRight(const std::string& s, int width);

}  // namespace marquelin
