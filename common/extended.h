// Extended: the value type of every model and minimizer quantity, the x87
// 80-bit extended-precision format (64-bit significand, 15-bit exponent).
// It lives at the bottom of the includes so that the number texts here and
// every layer above share it; the build refuses a platform without it.
#pragma once

namespace marquelin {

using Extended = long double;
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "Extended must be the x87 80-bit format with a 64-bit significand");

}  // namespace marquelin
