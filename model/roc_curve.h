// The ROC plot's geometry, shared by the result window's plot and the plots
// for papers: the mapping of probabilities to pixels of the 500 x 500 image,
// the rounding of a coordinate to a pixel, and the fitted ROC curves sampled
// at criteria z = i * 0.1 on the noise axis, i = -50 .. 50.
#pragma once

#include <array>
#include <cstdint>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

constexpr int32_t kRocOriginX = 40;  // column of probability 0 on the horizontal axis
constexpr int32_t kRocOriginY = 460;  // row of probability 0 on the vertical axis
constexpr int32_t kRocScale = 450;    // pixels per unit probability on both axes
constexpr int kRocCurveSteps = 50;     // z runs over -5.0 .. 5.0 in steps of 0.1

// Nearest integer, halves to the even neighbour. Values further out than any
// pixel could matter (proportions of data with negative counts) are held at
// +-1000000 so that they stay far off the image without overflowing.
int32_t RoundToPixel(Extended value);

struct RocCurvePoint {
  Extended pNoise;   // 1 - Phi(z): the false-alarm probability at criterion z
  Extended pSignal;  // 1 - Phi((z - d') / R), or 1 - Phi(z - d') for unit variance
};
using RocCurve = std::array<RocCurvePoint, 2 * kRocCurveSteps + 1>;

// The curve of a model whose signal distribution has mean dPrime and standard
// deviation r (not divided by when unitVariance). z is i * 0.1 afresh for
// every i, never a running sum. A floating-point fault in the curve raises
// FloatingPointFault (the flags are cleared first).
RocCurve FittedRocCurve(Extended dPrime, Extended r, bool unitVariance);

}  // namespace marquelin
