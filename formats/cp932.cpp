/*
 * Converts UTF-8 to code page 932 with one iconv pass into a buffer sized ahead; any conversion
 * error, including the final flush, gives nullopt.
 */
#include "formats/cp932.h"

#include <cerrno>
#include <iconv.h>

namespace marquelin {

namespace {

std::optional<std::string> convert(const char* to, const char* from, const std::string& input) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string output;
  // Code page 932 needs at most two bytes for a character that UTF-8 encodes in one byte or more,
  // so four bytes per input byte cannot run out.
  output.resize(input.size() * 4 + 16);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
  // The second call with null input flushes any pending state; if either call fails, the result is
  // nullopt.
  const bool ok = result != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }

}  // namespace marquelin
