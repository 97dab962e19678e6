// The ROC plot on the result window's images: the plot-area preparation
// (axis captions, the quarter-turned "P(Yes|S)", tick labels, the mapping
// from probabilities to pixels) and, after a run, the frame, the chance
// diagonal, the empirical points and both fitted curves. Works on drawing
// surfaces and the analysis state only, so a program without a window draws
// the same image. A floating-point fault in the curves raises FloatingPointFault.
#pragma once

#include <cstdint>

#include <QImage>

#include "model/analysis_state.h"
#include "model/roc_curve.h"  // RoundToPixel and the plot geometry
#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

class DrawingSurface;

// The plot mapping, process-wide: 0 until the preparation sets 40, 460 and 450.
extern int32_t PlotOriginX;  // column of probability 0 on the horizontal axis
extern int32_t PlotOriginY;  // row of probability 0 on the vertical axis
extern int32_t PlotScale;    // pixels per unit probability on both axes

constexpr int kPlotImageSize = 500;    // Image1 is 500 x 500 once laid out
constexpr int kScratchImageWidth = 100;  // Image2, where the vertical caption is written upright
constexpr int kScratchImageHeight = 50;

// Column and row of probability p: p * PlotScale + PlotOriginX and
// PlotOriginY - p * PlotScale, rounded by RoundToPixel.
int32_t ToPlotX(Extended p);
int32_t ToPlotY(Extended p);

// Prepares the plot area before the run: whitens plot over (0, 0)-(clearWidth,
// clearHeight), writes the axis captions (the vertical one through scratch)
// and the tick labels, and sets the plot mapping. Leaves plot's font height at 20.
void PreparePlotArea(DrawingSurface& plot, DrawingSurface& scratch, int clearWidth, int clearHeight);

// After a completed run: clears the unit square with a margin of 3, draws the
// frame, the chance diagonal, the points of categories N..2 and the curves.
void DrawRocPlot(DrawingSurface& plot, const TAnalysisState& state);

// A red circle of radius 7, filled white, centred on the point (pNoise, pSignal).
void DrawRocPoint(DrawingSurface& plot, Extended pNoise, Extended pSignal);

// The fitted ROC curves as polylines of 101 segments from (490, 10): the green
// unequal-variance curve when N > 1, then always the blue equal-variance curve.
void DrawFittedCurves(DrawingSurface& plot, const TAnalysisState& state);

// The finished plot as the laid-out result window shows it after a completed
// run: preparation and plot on a fresh 500 x 500 image.
QImage RenderRocPlot(const TAnalysisState& state);

}  // namespace marquelin
