#include "formats/text_fields.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "formats/message_text.h"

namespace marquelin {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";       // \xNN in CSV
const char kLowerHexDigits[] = "0123456789abcdef";  // \u00nn in JSON

// Bytes written \xNN in a CSV field: control bytes other than tab and line ends.
bool escapedInCsv(unsigned char c) { return (c < 0x20 || c == 0x7F) && c != '\t' && c != '\n' && c != '\r'; }

bool quotedInCsv(char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; }

}  // namespace

// Line ends and tabs stay inside quotes; other control bytes (a NUL, which
// many readers stop at) are written as \xNN, as in messages.
void AppendCsvField(std::string& out, std::string_view raw) {
  bool quoted = false;
  bool plain = true;
  for (const char c : raw) {
    quoted = quoted || quotedInCsv(c);
    plain = plain && !escapedInCsv(static_cast<unsigned char>(c));
  }
  if (!quoted && plain) {
    out += raw;
    return;
  }
  if (quoted) out += '"';
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (escapedInCsv(u)) {
      const char escaped[4] = {'\\', 'x', kHexDigits[u >> 4], kHexDigits[u & 0xF]};
      out.append(escaped, sizeof escaped);
      continue;
    }
    if (c == '"') out += '"';
    out += c;
  }
  if (quoted) out += '"';
}

void FinishCsvField(std::string& out, size_t start) {
  bool plain = true;
  for (size_t i = start; i < out.size() && plain; ++i)
    plain = !quotedInCsv(out[i]) && !escapedInCsv(static_cast<unsigned char>(out[i]));
  if (plain) return;
  // Rare (a message with a comma or quote): the field is rewritten from a copy kept per thread.
  thread_local std::string raw;
  raw.assign(out, start, std::string::npos);
  out.resize(start);
  AppendCsvField(out, raw);
}

void AppendJsonString(std::string& out, std::string_view raw) {
  if (!IsValidUtf8(raw)) {
    AppendJsonString(out, ReplaceInvalidUtf8(raw));
    return;
  }
  out += '"';
  for (const char c : raw) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          const auto u = static_cast<unsigned char>(c);
          const char escaped[6] = {'\\', 'u', '0', '0', kLowerHexDigits[u >> 4], kLowerHexDigits[u & 0xF]};
          out.append(escaped, sizeof escaped);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string CsvField(std::string_view raw) {
  std::string out;
  AppendCsvField(out, raw);
  return out;
}

std::string JsonString(std::string_view raw) {
  std::string out;
  AppendJsonString(out, raw);
  return out;
}

namespace {

// 10^0 .. 10^27, each exact in Extended (5^27 < 2^64).
constexpr Extended kExactPowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                          1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                          1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

}  // namespace

// |value| times (or over) an exact power of ten lands in [1e9, 1e10) with one
// rounding: its integer part and fraction are the ten leading digits and
// what follows them, to within 2e-6 of a unit of the tenth digit even under
// a 53-bit precision control. Where the fraction is more than kTieMargin from
// one half, no tie lies between the scaled value and the exact one, so both
// round to the same ten digits; the text is then written as printf's %g
// writes it.
bool AppendTenDigitNumberScaled(std::string& out, Extended value) {
  constexpr Extended kTieMargin = 1e-4L;  // units of the tenth digit; the bound above needs 2e-6
  if (std::fegetround() != FE_TONEAREST) return false;  // printf rounds in the current direction
  const Extended magnitude = std::fabs(value);
  if (!(magnitude >= 1e-17L && magnitude < 1e36L)) return false;  // the scale stays within the exact powers
  int binaryExponent = 0;
  std::frexp(magnitude, &binaryExponent);  // magnitude in [2^(b-1), 2^b)
  // floor(log10 |value|), or one below it
  int decimal = static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398120));
  auto scaled = [&](int exponent) {
    const int shift = 9 - exponent;
    return shift >= 0 ? magnitude * kExactPowersOfTen[shift] : magnitude / kExactPowersOfTen[-shift];
  };
  Extended x = scaled(decimal);
  if (x >= 1e10L) x = scaled(++decimal);
  if (!(x >= 1e9L && x < 1e10L)) return false;
  const Extended whole = std::floor(x);
  const Extended fraction = x - whole;  // exact
  if (std::fabs(fraction - 0.5L) <= kTieMargin) return false;
  uint64_t leading = static_cast<uint64_t>(whole) + (fraction > 0.5L ? 1 : 0);
  if (leading == 10000000000) {  // a carry into the next decade
    leading = 1000000000;
    ++decimal;
  }
  char digits[10];
  for (int i = 9; i >= 0; --i, leading /= 10) digits[i] = static_cast<char>('0' + leading % 10);
  int kept = 10;  // the digits left once trailing zeros are dropped
  while (kept > 1 && digits[kept - 1] == '0') --kept;

  if (value < 0) out += '-';
  if (decimal >= -4 && decimal < 10) {  // plain notation
    if (decimal >= 0) {
      out.append(digits, static_cast<size_t>(decimal) + 1);
      if (kept > decimal + 1) {
        out += '.';
        out.append(digits + decimal + 1, static_cast<size_t>(kept - decimal - 1));
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-decimal - 1), '0');
      out.append(digits, static_cast<size_t>(kept));
    }
  } else {  // d.ddde+XX, at least two exponent digits
    out += digits[0];
    if (kept > 1) {
      out += '.';
      out.append(digits + 1, static_cast<size_t>(kept - 1));
    }
    out += decimal < 0 ? "e-" : "e+";
    const int shown = decimal < 0 ? -decimal : decimal;
    out += static_cast<char>('0' + shown / 10);
    out += static_cast<char>('0' + shown % 10);
  }
  return true;
}

void AppendTenDigitNumber(std::string& out, Extended value) {
  if (AppendTenDigitNumberScaled(out, value)) return;
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
  out.append(text, end.ptr);
}

}  // namespace marquelin
