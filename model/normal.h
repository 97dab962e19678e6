// The standard normal distribution function in Extended precision: a power
// series for |x| <= 6.8 and an asymptotic tail formula beyond. Both functions
// are pure. A NaN argument raises the invalid-operation flag (and so a
// FloatingPointFault at the caller's next check); |x| beyond about 1e2466
// overflows in the square.
#pragma once

#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

// Area under the standard normal density between 0 and |x|, in [0, 0.5].
Extended NormalHalfArea(Extended x);

// Phi(x), clamped to [0, 1]; exactly 0.5 at 0.
Extended NormalCDF(Extended x);

// Phi(x) from x != 0 and half = NormalHalfArea(x): 0.5 - half below 0 (not
// below 0), half + 0.5 above (not above 1). NormalCDF's last step, for callers
// that compute the half area themselves.
Extended NormalCDFFromHalfArea(Extended x, Extended half);

// The Extended value nearest 2*pi; its square root is taken where it is needed.
constexpr Extended kNearestTwoPi = 6.283185307179586476925286766559005768394L;

}  // namespace marquelin
