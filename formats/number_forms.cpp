#include "formats/number_forms.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/decimal.h"

namespace marquelin {

namespace {

// NaN and infinity never reach a report from a sound run; written as the
// platform's number conversion writes them rather than failing.
bool nonFiniteText(Extended value, std::string& text) {
  if (std::isnan(value)) {
    text = "NAN";
    return true;
  }
  if (std::isinf(value)) {
    text = value < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

// The exact digits, with the sign of a zero dropped: zero is zero either way.
DecimalDigits exactDigits(Extended value) {
  DecimalDigits digits = ExactDecimal(value);
  if (digits.isZero()) digits.negative = false;
  return digits;
}

}  // namespace

std::string GeneralForm(Extended value, int significant) {
  assert(significant >= 1);
  std::string text;
  if (nonFiniteText(value, text)) return text;
  const DecimalDigits rounded = RoundToSignificant(exactDigits(value), significant);
  if (rounded.isZero()) return "0";
  const int digitCount = static_cast<int>(rounded.digits.size());
  const int exponent = rounded.exponent;
  if (exponent >= -3 && exponent <= 5) return FixedText(rounded, std::max(0, digitCount - exponent));
  text = rounded.negative ? "-" : "";
  text += rounded.digits[0];
  if (digitCount > 1) text += "." + rounded.digits.substr(1);
  text += "E" + std::to_string(exponent - 1);
  return text;
}

std::string CriterionForm(Extended value) {
  std::string text;
  if (!nonFiniteText(value, text)) text = FixedText(RoundToDecimals(exactDigits(value), 3), 3);
  return std::string(text.size() < 7 ? 7 - text.size() : 0, ' ') + text;
}

std::string ProportionForm(Extended value) {
  constexpr int kDecimals = 6;
  constexpr int kSignificant = 9;
  std::string text;
  if (nonFiniteText(value, text)) return text;
  const DecimalDigits exact = exactDigits(value);
  // One rounding at the coarser place: rounding twice could turn ...4999|6 into a tie.
  const bool significantIsCoarser = exact.exponent + kDecimals > kSignificant;
  const DecimalDigits rounded =
      significantIsCoarser ? RoundToSignificant(exact, kSignificant) : RoundToDecimals(exact, kDecimals);
  // The fallback is decided on the rounded value, so 999999999.6 (rounding to 1e9) takes it too.
  if (!rounded.isZero() && rounded.exponent > kSignificant) return GeneralForm(value, kSignificant);
  return FixedText(rounded, kDecimals);
}

std::string PadRight(const std::string& s, int width) {
  if (static_cast<int>(s.size()) >= width) return s;
  return s + std::string(static_cast<size_t>(width) - s.size(), ' ');
}

}  // namespace marquelin
