// The two-panel figure for papers (ROC left, z-ROC right) as plain data: the
// empirical points with 95% Wilson intervals, the fitted curves with the
// unequal-variance model's pointwise 95% band, axes and legend. The same rows
// feed the drawing (a PlotScene in tenths of a millimetre, for SVG, PDF and
// PNG) and the CSV of every plotted coordinate. Sizes a figure cannot be laid
// out in raise MarquelinError; a floating-point fault raises FloatingPointFault.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/plot_scene.h"
#include "model/analysis_state.h"

namespace marquelin {

// Covariance of the unequal-variance model's (d', ln R) at the fit.
struct DPrimeLogRCovariance {
  Extended dd = 0;  // var(d')
  Extended dl = 0;  // cov(d', ln R)
  Extended ll = 0;  // var(ln R)
};

// The fitted numbers a figure shows.
struct FigureFit {
  Extended dPrime = 0, r = 1;    // unequal-variance model
  Extended dPrimeEq = 0;         // equal-variance model
  Extended aicNE = 0, aicEq = 0;
  Extended az = 0;
  std::optional<Extended> azStandardError;          // absent where intervals are withheld
  std::optional<DPrimeLogRCovariance> covariance;   // absent likewise: then no band
};

// The one place where the figure takes its uncertainty from the inference
// after the fits. Needs a completed estimation run on `state`.
FigureFit FigureFitOf(const TAnalysisState& state);

enum class FigureKind { Point, UvCurve, EvCurve, Band };

// One plotted coordinate. Band rows carry the interval at x in y_lower and
// y_upper and no y; point rows carry both intervals (an end is absent where it
// has no finite value on the panel's scale).
struct FigureRow {
  FigureKind kind = FigureKind::Point;
  double x = 0;
  std::optional<double> y, xLower, xUpper, yLower, yUpper;
};

struct FigurePanel {
  std::string name;            // "roc" or "zroc", as in the CSV
  std::string xLabel, yLabel;  // UTF-8
  double low = 0, high = 1;    // both axes span low..high
  double tickStep = 0.2;
  std::vector<FigureRow> rows;  // points, curves and band, in that order of kinds
  std::vector<std::string> notes;  // what the panel leaves out, in words
};

struct FigureData {
  FigurePanel roc, zroc;
  std::vector<std::string> statistics;  // the legend's lines of fitted values
};

// The figure's rows from the data in `state` (counts, cumulative proportions)
// and the fitted numbers.
FigureData BuildFigureData(const TAnalysisState& state, const FigureFit& fit);

// Where a panel's square lies on the page, in scene units (0.1 mm).
struct PanelFrame {
  double left = 0, top = 0, side = 0;
  double low = 0, high = 1;
  double toX(double v) const { return left + (v - low) / (high - low) * side; }
  double toY(double v) const { return top + side - (v - low) / (high - low) * side; }
};

constexpr double kFigureUnitsPerCm = 100;  // scene units are tenths of a millimetre

// Throws MarquelinError, naming the smallest size that serves, when a page of
// widthCm x heightCm leaves the panels less than 4 cm square (the legend's room).
void CheckFigureSize(double widthCm, double heightCm);

// The two panels' squares on a page of widthCm x heightCm (CheckFigureSize first).
std::pair<PanelFrame, PanelFrame> FigureFrames(const FigureData& data, double widthCm, double heightCm);

// The figure as shapes on a page of widthCm x heightCm.
PlotScene FigureScene(const FigureData& data, double widthCm, double heightCm);

// The CSV of every row: header panel,kind,x,y,x_lower,x_upper,y_lower,y_upper,
// LF line ends, numbers in their shortest exact form, empty cells for absent
// values.
std::string FigureDataCsv(const FigureData& data);

// Wilson score interval of k successes in n trials at 95%; (0, 1) when n is 0.
std::pair<Extended, Extended> WilsonInterval(Extended k, Extended n);

}  // namespace marquelin
