/*
 * Makes file text fit for messages and outputs: control bytes are escaped, utf8Length measures one
 * well-formed UTF-8 sequence for both the check and the replacement, and MessageValue counts
 * characters by their lead bytes before escaping the part it keeps.
 */
#include "formats/message_text.h"

#include <cstdio>

namespace marquelin {

std::string EscapeControlBytes(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 survives; each escaped byte becomes
    // four characters, which with the terminator exactly fill escaped.
    if ((u < 0x20 || u == 0x7F) && kept.find(c) == std::string_view::npos) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Only the second byte's range depends on the lead; the later bytes need just the 10xxxxxx form.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Reached for leads 0x80 to 0xC1 and 0xF5 up: a stray continuation byte, an overlong two-byte
    // lead, or a lead past U+10FFFF.
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8Length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing one byte at a time means a trailing "\xE3\x81" yields two replacements: one for
      // the cut lead, then one for the stray continuation.
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string MessageValue(std::string_view text) {
  size_t characters = 0;
  size_t end = 0;
  while (end < text.size()) {
    // The check comes before the next character is counted, so a text of exactly 80 characters is
    // returned whole, without an ellipsis.
    if (characters == kMessageValueCharacters) return EscapeControlBytes(text.substr(0, end)) + "…";
    ++end;
    // Continuation bytes belong to the character before them.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  return EscapeControlBytes(text);
}

}  // namespace marquelin
