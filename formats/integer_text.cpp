/*
 * Converts integer text to a signed 32-bit value. TryParseIntegerText reads, by position, the
 * blanks, the sign, any hex prefix and the digits, and returns false on failure; IntegerTextToInt
 * turns that false into a ConversionError that quotes the text.
 */
#include "formats/integer_text.h"

namespace marquelin {

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ConversionError::ConversionError(std::string_view text)
    : MarquelinError("'" + std::string(text) + "' は整数ではありません") {}

// The value is written only on the two success returns, so a failed parse leaves it as the caller
// set it.
bool TryParseIntegerText(std::string_view text, int32_t& value) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;  // blanks only: a tab is not skipped
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  bool hex = false;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hex = true;
    pos += 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }
  if (pos == text.size()) return false;  // empty, lone sign or lone prefix

  if (hex) {
    uint32_t pattern = 0;
    int significant = 0;  // hex digits after the leading zeros
    for (; pos < text.size(); ++pos) {
      const int digit = hexDigitValue(text[pos]);
      if (digit < 0) return false;
      // Leading zeros are not counted, so "$000000001" passes; a ninth significant digit fails,
      // which keeps every accepted pattern within 32 bits.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return false;
      pattern = pattern << 4 | static_cast<uint32_t>(digit);
    }
    // A 32-bit two's-complement pattern, negated as such: -$80000000 stays INT32_MIN.
    if (negative) pattern = ~pattern + 1u;
    // Hex gives a bit pattern, not a magnitude: "$FFFFFFFF" gives -1, and "-$FF" negates 0xFF to
    // 0xFFFFFF01, which is -255.
    value = static_cast<int32_t>(pattern);
    return true;
  }

  constexpr int64_t kLimit = int64_t{1} << 31;  // magnitude of INT32_MIN
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return false;  // out of range whatever follows
  }
  // Only a negative value may reach 2^31: "-2147483648" gives INT32_MIN, while "2147483648" fails.
  if (!negative && magnitude == kLimit) return false;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t IntegerTextToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryParseIntegerText(text, value)) throw ConversionError(text);
  return value;
}

}  // namespace marquelin
