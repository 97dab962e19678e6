#include "formats/text_fields.h"

#include <cfloat>
#include <charconv>
#include <cmath>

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

// The double d nearest the value is within 2^-53 |d| of it, which is under
// 12 units of the 17th significant digit of d's 17-digit expansion s (half a
// unit more from s to d). Ten-digit rounding ties lie where digits 11..17 of
// that expansion read 5000000; when s is more than kTieMargin units from
// such a point, no tie separates the value, d and s, so all three round to
// the same ten digits and the double's text is the long double's.
bool AppendTenDigitNumberAsDouble(std::string& out, Extended value) {
  constexpr long kTieMargin = 100;  // units of the 17th digit; the bound above needs 12
  const Extended magnitude = std::fabs(value);
  if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX)) return false;  // not a normal double: a coarser d
  const double nearest = static_cast<double>(value);
  char digits[32];  // d.dddddddddddddddde+XXX
  const std::to_chars_result expanded =
      std::to_chars(digits, digits + sizeof digits, std::fabs(nearest), std::chars_format::scientific, 16);
  if (expanded.ec != std::errc() || digits[1] != '.') return false;
  long tail = 0;  // digits 11..17: digit k >= 2 stands at digits[k]
  for (int k = 11; k <= 17; ++k) tail = tail * 10 + (digits[k] - '0');
  if (std::labs(tail - 5000000) <= kTieMargin) return false;
  char text[48];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, nearest, std::chars_format::general, 10);
  if (end.ec != std::errc()) return false;
  out.append(text, end.ptr);
  return true;
}

void AppendTenDigitNumber(std::string& out, Extended value) {
  if (AppendTenDigitNumberAsDouble(out, value)) return;
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
  out.append(text, end.ptr);
}

}  // namespace marquelin
