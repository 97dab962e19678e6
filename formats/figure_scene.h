// The figure for papers (ROC and z-ROC panels, side by side, stacked, or one
// of them alone) as plain data: the empirical points with 95% Wilson
// intervals, the fitted curves with the unequal-variance model's pointwise 95%
// band, axes and legend. The fitted numbers are the inference's, as the
// summaries give them. The same rows feed the drawing (a PlotScene in tenths
// of a millimetre, for SVG, PDF and PNG) and the CSV of every plotted
// coordinate. The legend goes where it covers no point, curve or band, else
// below the panels. Sizes a figure cannot be laid out in raise MarquelinError;
// a floating-point fault raises FloatingPointFault.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formats/plot_scene.h"
#include "model/analysis_state.h"
#include "model/inference.h"

namespace marquelin {

// Covariance of the unequal-variance model's (d', ln R) at the fit.
struct DPrimeLogRCovariance {
  Extended dd = 0;  // var(d')
  Extended dl = 0;  // cov(d', ln R)
  Extended ll = 0;  // var(ln R)
};

// One chosen model's fit as a figure draws it.
struct FigureModelFit {
  std::string name;                  // short name, as on the command line
  std::vector<Extended> parameters;  // the model's own parameters, before the criteria
  Extended aic = 0;
  Extended area = 0;
  std::optional<Extended> areaStandardError;
  bool flagged = false;
};

// The meta-d' fit as the type-2 figure draws it.
struct FigureMetaDFit {
  Extended metaD = 0;
  Extended typeOneD = 0, typeOneC = 0;  // d'1 and c1 of the table split in the middle
  Extended typeOneCriterion = 0;        // m c1 / d'1, on the meta-d' axis
  std::optional<Extended> mRatio;       // absent where it is withheld
  bool flagged = false;
};

// The fitted numbers a figure shows.
struct FigureFit {
  Extended dPrime = 0, r = 1;    // unequal-variance model
  Extended dPrimeEq = 0;         // equal-variance model
  Extended aicNE = 0, aicEq = 0;
  Extended az = 0;
  std::optional<Extended> azStandardError;          // absent where intervals are withheld
  std::optional<DPrimeLogRCovariance> covariance;   // absent likewise: then no band
  bool flaggedNE = false, flaggedEq = false;        // the fit is flagged, as its summary row says
  std::vector<int> mergedCategories;                // empty categories merged before fitting
  Extended added = 0;                               // added to every cell before fitting
  // Models chosen by name: their curves replace the two Gaussian models'
  // (empty: those two, drawn as they always were).
  std::vector<FigureModelFit> models;
  // The model that carries the pointwise band (the unequal-variance model
  // when chosen, else the first) and the covariance of its own parameters
  // (empty: no band). Rows of a parameter held on a bound are zero.
  size_t bandModel = 0;
  std::vector<std::vector<Extended>> bandCovariance;
  // meta-d' chosen: the figure is the type-2 ROC of each response side.
  std::optional<FigureMetaDFit> metaD;
};

// Whether a model's fit counts as flagged: an estimate on a boundary or a
// ridge, not identified, or its intervals withheld.
bool FitIsFlagged(const ModelInference& model);

// A number as the figure sets it: fixed decimals, a point whatever the
// locale, a minus sign rather than a hyphen.
std::string FigureNumber(Extended value, int decimals);

// The figure's numbers from the inference of a table (the fit its summary
// row reports). A model that could not be fitted raises MarquelinError. When
// the inference's options name the models, the figure draws those (meta-d'
// alone: its type-2 figure; with other models it raises MarquelinError).
FigureFit FigureFitOf(const Inference& inference);
// The chosen models' or meta-d''s part of it.
void ChosenFigureFitOf(const Inference& inference, FigureFit& fit);

// ModelCurve rows belong to the model named in `curve`; TypeTwoFit and
// TypeTwoIdeal are the type-2 curves at meta-d' and at meta-d' = d'1.
enum class FigureKind { Point, UvCurve, EvCurve, Band, ModelCurve, TypeTwoFit, TypeTwoIdeal };

// One plotted coordinate. Band rows carry the interval at x in y_lower and
// y_upper and no y; point rows carry both intervals (an end is absent where it
// has no finite value on the panel's scale).
struct FigureRow {
  FigureRow(FigureKind kind = FigureKind::Point, double x = 0, std::optional<double> y = {},
            std::optional<double> xLower = {}, std::optional<double> xUpper = {}, std::optional<double> yLower = {},
            std::optional<double> yUpper = {}, std::string curve = {})
      : kind(kind), x(x), y(y), xLower(xLower), xUpper(xUpper), yLower(yLower), yUpper(yUpper),
        curve(std::move(curve)) {}
  FigureKind kind;
  double x;
  std::optional<double> y, xLower, xUpper, yLower, yUpper;
  std::string curve;  // the model of a curve or band of chosen models, or "meta-d" or "ideal"
};

struct FigurePanel {
  std::string name;            // "roc" or "zroc", as in the CSV
  std::string xLabel, yLabel;  // UTF-8
  double low = 0, high = 1;    // both axes span low..high
  double tickStep = 0.2;
  std::vector<FigureRow> rows;  // points, curves and band, in that order of kinds
  std::vector<std::string> notes;  // what the panel leaves out, in words
};

// A line of the marks' key in a figure of chosen models or of meta-d'.
struct FigureKeyLine {
  enum class Mark { Data, Curve, Band, Chance, Condition } mark = Mark::Data;
  std::string text;   // UTF-8
  // Curve and Band: the model's short name, "meta-d" or "ideal"; Condition:
  // the condition's name (its curve and point marker).
  std::string curve;
};

// The type-2 figure puts the "noise" responses' side in the first panel
// (`roc`) and the "signal" responses' side in the second (`zroc`).
struct FigureData {
  FigurePanel roc, zroc;
  std::vector<FigureKeyLine> key;       // empty: the key of the two Gaussian models
  std::vector<std::string> notes;       // about the whole figure: flagged fits, remedies, a missing band
  std::vector<std::string> statistics;  // the legend's lines of fitted values
  // A figure of conditions: their names, which the curve field of their
  // points and curves holds, and the model whose curves they are (empty: a
  // figure of one table).
  std::vector<std::string> conditions;
  std::string conditionModel;
};

// The figure's rows from the counts in `state` and the fitted numbers.
FigureData BuildFigureData(const TAnalysisState& state, const FigureFit& fit);

// The same for the chosen models (fit.models) and for meta-d' (fit.metaD);
// BuildFigureData hands over to them.
FigureData BuildModelsFigureData(const TAnalysisState& state, const FigureFit& fit);
FigureData BuildTypeTwoFigureData(const TAnalysisState& state, const FigureFit& fit);

// How a chosen model's curve is drawn: a colour and a dash pattern of its
// own (empty: solid), so that the curves stay apart in greyscale. Also for
// "meta-d" and "ideal".
enum class FigureMarker { Disc, Square, Ring, Triangle, Box, Diamond };
struct FigureCurveStyle {
  SceneColour colour;
  std::vector<double> dashes;
  FigureMarker marker = FigureMarker::Disc;  // a condition's points
};
FigureCurveStyle CurveStyleOf(const std::string& curve);

// The style of the figure's index-th condition: colours of different
// lightness, each with its own dash pattern and point marker, so that the
// conditions stay apart in greyscale print; after six they repeat in grey.
FigureCurveStyle ConditionStyleOf(size_t index);

// One condition of a figure of conditions: its table (CategoryCount, NFreq,
// SFreq) and its fit of the model the figure draws.
struct FigureCondition {
  std::string name;
  TAnalysisState counts;
  FigureModelFit model;
};

// The conditions' points (with Wilson intervals) and fitted curves in one
// ROC and one z-ROC panel, the z range wide enough for every condition's
// points, the key naming each condition with its area. MarquelinError for no
// conditions or a model the figure does not know.
FigureData BuildConditionsFigureData(const std::vector<FigureCondition>& conditions);

// Where a panel's square lies on the page, in scene units (0.1 mm).
struct PanelFrame {
  double left = 0, top = 0, side = 0;
  double low = 0, high = 1;
  double toX(double v) const { return left + (v - low) / (high - low) * side; }
  double toY(double v) const { return top + side - (v - low) / (high - low) * side; }
};

constexpr double kFigureUnitsPerCm = 100;  // scene units are tenths of a millimetre

enum class FigurePanels { Both, Roc, ZRoc };

// The page: its size, the panels drawn, and letters on them. Both panels sit
// side by side on a page at least as wide as it is tall, one above the other
// on a taller one.
struct FigureLayout {
  double widthCm = 17, heightCm = 8;
  FigurePanels panels = FigurePanels::Both;
  bool letters = false;  // "A", "B" at the panels' upper left corners
};

// A page of one journal column, 8.5 cm wide, for the panels asked for.
FigureLayout ColumnLayout(FigurePanels panels);

// The default page for the panels: 17 x 8 cm for both side by side, a
// column's 8.5 x 8 cm for one.
FigureLayout DefaultLayout(FigurePanels panels);

// Throws MarquelinError, naming the smallest size that serves, when the page
// leaves the panels less than 4 cm square.
void CheckFigureSize(const FigureLayout& layout);

// A box on the page: left, top, right, bottom.
using SceneBox = std::array<double, 4>;

// Where everything goes: the drawn panels' squares (the ROC panel first) and
// the legend's boxes (the marks' key, then the fitted values and notes).
struct FigureGeometry {
  std::vector<const FigurePanel*> panels;
  std::vector<PanelFrame> frames;
  std::vector<SceneBox> legendBoxes;
  bool legendBelow = false;  // no free room in the panels: the legend sits under them
};

FigureGeometry FigureGeometryOf(const FigureData& data, const FigureLayout& layout);

// The figure as shapes on the page.
PlotScene FigureScene(const FigureData& data, const FigureLayout& layout);

// The width of a line of text in DejaVu Sans at `size` scene units, from the
// face's advance widths (a little generous, never short).
double FigureTextWidth(const std::string& utf8, double size, bool bold = false);

// The CSV of every row: header panel,kind,x,y,x_lower,x_upper,y_lower,y_upper,
// LF line ends, numbers in their shortest exact form, empty cells for absent
// values.
std::string FigureDataCsv(const FigureData& data);
// The CSV's kind of a chosen model's curve: "dpsd_rn_curve".
std::string ModelCurveKind(const std::string& model);

// Wilson score interval of k successes in n trials at 95%; (0, 1) when n is 0.
std::pair<Extended, Extended> WilsonInterval(Extended k, Extended n);

// What the renderer module needs to draw a figure besides the counts: the
// page, the fitted numbers and the PNG resolution, as text ("key=value"
// lines, numbers exact) and back. Malformed text raises MarquelinError.
struct FigureRequest {
  FigureLayout layout;
  FigureFit fit;
  int dpi = 300;  // of a PNG
};
std::string FigureRequestText(const FigureRequest& request);
FigureRequest ParseFigureRequest(const std::string& text);
// The chosen models' and meta-d''s fields of that text; the parser takes a
// key it knows (returning true) or leaves it.
std::string ChosenRequestFields(const FigureFit& fit);
bool ParseChosenRequestField(const std::string& key, const std::string& value, FigureFit& fit);

}  // namespace marquelin
