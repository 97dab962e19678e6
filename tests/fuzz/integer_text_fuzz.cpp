// Fuzz target for integer text. Besides crashes and undefined behaviour it
// checks the conversion against an independent reading of the same grammar:
// both entry points agree, the refusal quotes the text, and an accepted text
// has the value a plain wide-integer reading gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/integer_text.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "integer text: %s\n", what);
  std::abort();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of integer text read with 128-bit arithmetic, or false.
bool referenceValue(std::string_view t, int32_t& out) {
  size_t p = t.find_first_not_of(' ');
  if (p == std::string_view::npos) return false;
  bool negative = false;
  if (t[p] == '+' || t[p] == '-') negative = t[p++] == '-';
  bool hex = false;
  if (t.substr(p, 2) == "0x" || t.substr(p, 2) == "0X") {
    hex = true;
    p += 2;
  } else if (p < t.size() && (t[p] == '$' || t[p] == 'x' || t[p] == 'X')) {
    hex = true;
    p += 1;
  }
  const std::string_view digits = t.substr(p);
  if (digits.empty()) return false;
  int64_t magnitude = 0;
  for (char c : digits) {
    const int d = hex ? hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + d;
    if (magnitude > (int64_t{1} << 40)) return false;  // far out of range already
  }
  if (hex) {
    if (magnitude > 0xFFFFFFFF) return false;  // more than eight significant digits
    const uint32_t pattern = static_cast<uint32_t>(magnitude);
    out = static_cast<int32_t>(negative ? 0u - pattern : pattern);
    return true;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t value = 12345;
  const bool accepted = marquelin::TryParseIntegerText(text, value);
  if (!accepted && value != 12345) fail("a refused text changed the value");

  int32_t expected = 0;
  const bool expectedAccepted = referenceValue(text, expected);
  if (accepted != expectedAccepted) fail("accepts or refuses unlike the grammar");
  if (accepted && value != expected) fail("wrong value");

  try {
    const int32_t thrown = marquelin::IntegerTextToInt(text);
    if (!accepted || thrown != value) fail("the two entry points disagree");
  } catch (const marquelin::ConversionError& e) {
    if (accepted) fail("refused by one entry point only");
    // what() is a C string: a NUL byte in the text ends the message there.
    const std::string message = "'" + std::string(text) + "' は整数ではありません";
    if (std::string(e.what()) != message.substr(0, message.find('\0'))) fail("wrong message");
  }
  return 0;
}
