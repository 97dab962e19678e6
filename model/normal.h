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

}  // namespace marquelin
