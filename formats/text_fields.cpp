#include "formats/text_fields.h"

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

}  // namespace marquelin
