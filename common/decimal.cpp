#include "common/decimal.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace marquelin {

DecimalDigits ExactDecimal(Extended value) {
  assert(std::isfinite(value));
  DecimalDigits out;
  out.negative = std::signbit(value);
  if (value == 0) return out;
  // glibc prints the exact expansion when asked for enough digits: a value
  // M * 2^e (M < 2^64) has at most about 20 + 0.7 * |e| significant digits.
  int binaryExponent = 0;
  std::frexp(value, &binaryExponent);
  const int precision = 100 + std::abs(binaryExponent) + 64;
  std::vector<char> buffer(static_cast<size_t>(precision) + 32);
  std::snprintf(buffer.data(), buffer.size(), "%.*Le", precision, std::fabs(value));
  // buffer: d.ddddd...e[+-]xx
  std::string text(buffer.data());
  const size_t ePos = text.find('e');
  std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
  const int decimalExponent = std::atoi(text.c_str() + ePos + 1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out.digits = digits;
  out.exponent = decimalExponent + 1;  // d.ddd * 10^x == 0.dddd * 10^(x+1)
  return out;
}

namespace {

// Keeps the first `kept` digits (kept may be 0 or negative) and rounds on the
// digit after them; ties go away from zero, which on exact digits is "5 or
// more rounds up".
DecimalDigits roundAt(const DecimalDigits& value, int kept) {
  DecimalDigits out;
  out.negative = value.negative;
  if (value.isZero()) return out;
  if (kept >= static_cast<int>(value.digits.size())) return value;
  if (kept < 0) return out;  // below half a unit of the last kept place
  const bool roundUp = value.digits[static_cast<size_t>(kept)] >= '5';
  std::string digits = value.digits.substr(0, static_cast<size_t>(kept));
  int exponent = value.exponent;
  if (roundUp) {
    int pos = kept - 1;
    while (pos >= 0 && digits[static_cast<size_t>(pos)] == '9') {
      digits[static_cast<size_t>(pos)] = '0';
      --pos;
    }
    if (pos >= 0) {
      ++digits[static_cast<size_t>(pos)];
    } else {
      digits.insert(digits.begin(), '1');  // carry into a new leading digit
      ++exponent;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out.digits = digits;
  out.exponent = digits.empty() ? 0 : exponent;
  return out;
}

}  // namespace

DecimalDigits RoundToSignificant(const DecimalDigits& value, int significant) {
  assert(significant >= 1);
  return roundAt(value, significant);
}

DecimalDigits RoundToDecimals(const DecimalDigits& value, int decimals) {
  assert(decimals >= 0);
  // Digit k (0-based) stands for 10^(exponent - 1 - k); keep those >= 10^-decimals.
  return roundAt(value, value.exponent + decimals);
}

std::string FixedText(const DecimalDigits& rounded, int decimals) {
  std::string integerPart;
  std::string fraction;
  const int n = static_cast<int>(rounded.digits.size());
  for (int k = 0; k < n; ++k) {
    const int power = rounded.exponent - 1 - k;
    if (power >= 0) integerPart += rounded.digits[static_cast<size_t>(k)];
  }
  // Zeros between the last digit and the point, for integers like 1200.
  for (int power = rounded.exponent - 1 - n; power >= 0; --power) integerPart += '0';
  if (integerPart.empty()) integerPart = "0";
  for (int place = 1; place <= decimals; ++place) {
    const int k = rounded.exponent - 1 + place;  // index of the digit for 10^-place
    fraction += (k >= 0 && k < n) ? rounded.digits[static_cast<size_t>(k)] : '0';
  }
  std::string text = rounded.negative ? "-" : "";
  text += integerPart;
  if (decimals > 0) text += "." + fraction;
  return text;
}

}  // namespace marquelin
