// Integer text: the one text-to-integer conversion of the category count, the
// grid cells and the numbers of a frequency data file. Accepted: leading
// blanks (code 32 only), at most one sign, then decimal digits in the signed
// 32-bit range or a hexadecimal prefix ("$", "x", "X", "0x", "0X") with at
// most eight significant hex digits, and nothing after. Anything else fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.h"

namespace marquelin {

// A text that is not integer text; the message quotes the text as given.
class ConversionError : public MarquelinError {
public:
  explicit ConversionError(std::string_view text);
};

// True and the value when text is integer text; false (value untouched) otherwise.
bool TryParseIntegerText(std::string_view text, int32_t& value);

// The value of integer text; throws ConversionError otherwise.
int32_t IntegerTextToInt(std::string_view text);

}  // namespace marquelin
