#include "model/roc_curve.h"

#include <cmath>

#include "model/normal.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {
constexpr Extended kFarOffPixel = 1000000;  // beyond the image by far, yet safe to add margins to
}  // namespace

int32_t RoundToPixel(Extended value) {
  const Extended nearest = std::nearbyint(value);  // the unit rounds to nearest, ties to even
  if (!(nearest >= -kFarOffPixel)) return static_cast<int32_t>(-kFarOffPixel);
  if (nearest > kFarOffPixel) return static_cast<int32_t>(kFarOffPixel);
  return static_cast<int32_t>(nearest);
}

RocCurve FittedRocCurve(Extended dPrime, Extended r, bool unitVariance) {
  RocCurve curve{};
  ClearFpFaults();
  for (int i = -kRocCurveSteps; i <= kRocCurveSteps; ++i) {
    const Extended z = static_cast<Extended>(i) * 0.1L;
    RocCurvePoint& point = curve[static_cast<size_t>(i + kRocCurveSteps)];
    point.pNoise = 1 - NormalCDF(z);
    point.pSignal = unitVariance ? 1 - NormalCDF(z - dPrime) : 1 - NormalCDF((z - dPrime) / r);
  }
  CheckFpFaults();
  return curve;
}

}  // namespace marquelin
