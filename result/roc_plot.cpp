#include "result/roc_plot.h"

#include <array>
#include <cmath>

#include <QColor>
#include <QPoint>
#include <QString>

#include "model/roc_curve.h"
#include "result/drawing_surface.h"

namespace marquelin {

int32_t PlotOriginX = 0;
int32_t PlotOriginY = 0;
int32_t PlotScale = 0;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);

constexpr int kCaptionFontHeight = 20;
constexpr int kPointRadius = 7;
using CurveVertices = std::array<QPoint, 2 * kRocCurveSteps + 1>;

// The pixels of one fitted curve. The whole curve is computed first, so a
// fault stops it before any of it reaches the image.
CurveVertices curveVertices(Extended dPrime, Extended r, bool unitVariance) {
  const RocCurve curve = FittedRocCurve(dPrime, r, unitVariance);
  CurveVertices vertices;
  for (std::size_t k = 0; k < vertices.size(); ++k)
    vertices[k] = QPoint(ToPlotX(curve[k].pNoise), ToPlotY(curve[k].pSignal));
  return vertices;
}

void drawCurve(DrawingSurface& plot, const QColor& color, const CurveVertices& vertices) {
  plot.setPenColor(color);
  plot.setPenWidth(1);
  plot.MoveTo(ToPlotX(1.0L), ToPlotY(1.0L));
  for (const QPoint& vertex : vertices) plot.LineTo(vertex.x(), vertex.y());
}

}  // namespace

int32_t ToPlotX(Extended p) { return RoundToPixel(p * PlotScale + PlotOriginX); }

int32_t ToPlotY(Extended p) { return RoundToPixel(PlotOriginY - p * PlotScale); }

void PreparePlotArea(DrawingSurface& plot, DrawingSurface& scratch, int clearWidth, int clearHeight) {
  const QString verticalCaption = QStringLiteral("P(Yes|S)");
  scratch.setFontHeight(kCaptionFontHeight);
  scratch.TextOut(0, 0, verticalCaption);
  const int captionWidth = scratch.TextWidth(verticalCaption);

  plot.setPenColor(kWhite);
  plot.setBrushColor(kWhite);
  plot.Rectangle(0, 0, clearWidth, clearHeight);

  plot.setFontHeight(kCaptionFontHeight);
  plot.TextOut(200, 470, QStringLiteral("P(Yes|N)"));

  // A quarter turn counter-clockwise: scratch row j becomes column j + 10, and
  // scratch column i becomes row 300 - i, so the caption reads upward from row
  // 300. Row 0 of the scratch image is left behind.
  for (int i = 0; i <= captionWidth; ++i) {
    for (int j = 1; j <= kCaptionFontHeight; ++j) plot.SetPixel(j + 10, 300 - i, scratch.Pixel(i, j));
  }

  PlotOriginX = kRocOriginX;
  PlotOriginY = kRocOriginY;
  PlotScale = kRocScale;

  plot.TextOut(30, 470, QStringLiteral("0.0"));
  plot.TextOut(465, 470, QStringLiteral("1.0"));
  plot.TextOut(5, 440, QStringLiteral("0.0"));
  plot.TextOut(5, 10, QStringLiteral("1.0"));
}

void DrawRocPlot(DrawingSurface& plot, const TAnalysisState& state) {
  plot.setPenWidth(1);
  plot.setPenColor(kWhite);
  plot.setBrushColor(kWhite);
  plot.Rectangle(PlotOriginX - 3, PlotOriginY - PlotScale - 3, PlotOriginX + PlotScale + 3, PlotOriginY + 3);

  plot.setPenWidth(3);
  plot.setPenColor(kBlack);
  plot.Rectangle(PlotOriginX, PlotOriginY - PlotScale, PlotOriginX + PlotScale, PlotOriginY);

  plot.setPenWidth(1);
  plot.setPenColor(kBlack);
  plot.MoveTo(PlotOriginX, PlotOriginY);
  plot.LineTo(PlotOriginX + PlotScale, PlotOriginY - PlotScale);

  // Category 1's cumulative proportions are both 1: it gets no point.
  for (int i = state.CategoryCount; i >= 2; --i) DrawRocPoint(plot, state.NPrtn[i], state.SPrtn[i]);

  DrawFittedCurves(plot, state);
}

QImage RenderRocPlot(const TAnalysisState& state) {
  DrawingSurface plot(QSize(kPlotImageSize, kPlotImageSize));
  DrawingSurface scratch(QSize(kScratchImageWidth, kScratchImageHeight));
  // The laid-out window's client area: wider than the image, so the whole image is whitened.
  PreparePlotArea(plot, scratch, kPlotImageSize + 125, kPlotImageSize);
  DrawRocPlot(plot, state);
  return plot.image();
}

void DrawRocPoint(DrawingSurface& plot, Extended pNoise, Extended pSignal) {
  plot.setPenColor(kRed);
  const int x = PlotOriginX + RoundToPixel(PlotScale * pNoise);
  const int y = PlotOriginY - RoundToPixel(PlotScale * pSignal);
  plot.Ellipse(x - kPointRadius, y - kPointRadius, x + kPointRadius, y + kPointRadius);
  plot.setPenColor(kBlack);
}

void DrawFittedCurves(DrawingSurface& plot, const TAnalysisState& state) {
  // R is divided by only once the unequal-variance model has been fitted (R >= 0.01 then).
  if (state.CategoryCount > 1) drawCurve(plot, kGreen, curveVertices(state.DPrimeNE, state.RNE, false));
  drawCurve(plot, kBlue, curveVertices(state.DPrimeEq, 1, true));
}

}  // namespace marquelin
