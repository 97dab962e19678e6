#include "formats/text_fields.h"

#include <cstdio>

#include "formats/message_text.h"

namespace marquelin {

// Line ends and tabs stay inside quotes; other control bytes (a NUL, which
// many readers stop at) are written as \xNN, as in messages.
std::string CsvField(const std::string& raw) {
  const std::string text = EscapeControlBytes(raw, "\t\n\r");
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& raw) {
  const std::string text = ReplaceInvalidUtf8(raw);
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace marquelin
