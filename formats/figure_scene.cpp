#include "formats/figure_scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "common/errors.h"
#include "formats/text_fields.h"
#include "model/inference.h"
#include "model/normal.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

constexpr int kZRocSteps = 100;      // segments of each line across the z-ROC panel
constexpr int kRocSteps = 200;       // segments of each curve over z(FA) = -5 .. 5
constexpr Extended kRocZRange = 5;   // beyond it the curves run on to their corners
constexpr double kMinPanelCm = 4;    // below it a panel is too small to read

// Page geometry, in scene units (0.1 mm). Font sizes are whole units (the
// painter sets whole pixel sizes), each at least 8 pt.
constexpr double kPoint = 254.0 / 72;  // one typographic point
constexpr double kTickFont = 29;       // 8.2 pt
constexpr double kLabelFont = 32;      // 9.1 pt
constexpr double kLegendFont = 29;     // 8.2 pt
constexpr double kLetterFont = 36;     // 10.2 pt, bold
constexpr double kLineHeight = 38;     // between legend lines
constexpr double kMarginLeft = 140, kMarginRight = 30, kMarginTop = 40, kMarginBottom = 110;
constexpr double kTick = 8;            // tick marks, outward
constexpr double kKeySample = 50;      // length of a key's sample mark
constexpr double kKeyGap = 12;         // between a sample and its name
constexpr double kLegendInset = 16;    // between a legend box and the panel's frame
constexpr double kLegendClearance = 6; // kept free between a legend box and any mark
constexpr double kLegendGap = 60;      // between legend boxes side by side below the panels
constexpr double kMinLegendPanel = 150; // the smallest panel that a legend below may leave
constexpr double kGlyphCentre = 0.52;  // of a font size: from a text's top to the middle of its digits
const std::string kFont = "DejaVu Sans";

const SceneColour kBlack{0, 0, 0};
const SceneColour kDarkGrey{64, 64, 64};
const SceneColour kGrey{128, 128, 128};
const SceneColour kGreen{0, 128, 0};
const SceneColour kBlue{0, 0, 255};
const SceneColour kWhite{255, 255, 255};
const SceneColour kNone{0, 0, 0, true};

double toDouble(Extended v) { return static_cast<double>(v); }

// A minus sign, not a hyphen, in numbers set in the figure.
std::string typeset(std::string number) {
  if (!number.empty() && number[0] == '-') number = "\u2212" + number.substr(1);
  return number;
}

// Numbers in the figure do not follow the locale (a drawing toolkit may set
// one): to_chars always writes a point.
std::string fixed(Extended v, int decimals) {
  char buffer[128];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return typeset(std::string(buffer, result.ptr));
}

// The unequal-variance line's z(H) at z(FA) and its delta-method standard
// error: zH = (zF + d') / R with R = exp(ln R).
std::pair<Extended, std::optional<Extended>> uvZ(Extended zF, const FigureFit& fit) {
  const Extended zH = (zF + fit.dPrime) / fit.r;
  if (!fit.covariance) return {zH, std::nullopt};
  const DPrimeLogRCovariance& v = fit.covariance.value();
  const Extended gd = 1 / fit.r;  // d zH / d d'
  const Extended gl = -zH;        // d zH / d ln R
  const Extended variance = gd * gd * v.dd + 2 * gd * gl * v.dl + gl * gl * v.ll;
  return {zH, std::sqrt(std::max<Extended>(variance, 0))};
}

std::optional<double> zOf(Extended p) {
  if (!(p > 0 && p < 1)) return std::nullopt;
  return toDouble(InverseNormalCDF(p));
}

}  // namespace

std::pair<Extended, Extended> WilsonInterval(Extended k, Extended n) {
  if (!(n > 0)) return {0, 1};
  const Extended p = k / n, z2 = kNormalQuantile975 * kNormalQuantile975;
  const Extended denominator = 1 + z2 / n;
  const Extended centre = (p + z2 / (2 * n)) / denominator;
  const Extended half = kNormalQuantile975 / denominator * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  // At k = 0 and k = n one end is 0 or 1 exactly; rounding must not move it.
  return {k <= 0 ? 0 : std::max<Extended>(centre - half, 0), k >= n ? 1 : std::min<Extended>(centre + half, 1)};
}

bool FitIsFlagged(const ModelInference& model) { return !model.flags.empty() || model.intervalsWithheld; }

std::string FigureNumber(Extended value, int decimals) { return fixed(value, decimals); }

FigureFit FigureFitOf(const Inference& inference) {
  const std::vector<std::string>& chosen = inference.options.models;
  if (!chosen.empty() && chosen != std::vector<std::string>{"uv", "ev"}) {
    FigureFit fit;
    ChosenFigureFitOf(inference, fit);
    return fit;
  }
  const ModelInference& uv = inference.unequalVariance;
  const ModelInference& ev = inference.equalVariance;
  for (const ModelInference* m : {&uv, &ev})
    if (!m->error.empty()) throw MarquelinError(m->error);
  auto estimate = [](const ModelInference& m, const std::string& name) -> const ParameterEstimate& {
    for (const ParameterEstimate& e : m.estimates)
      if (e.name == name) return e;
    throw MarquelinError("the fit gives no " + name);
  };
  FigureFit fit;
  fit.dPrime = estimate(uv, "d_prime").value;
  fit.r = estimate(uv, "R").value;
  fit.dPrimeEq = estimate(ev, "d_prime").value;
  fit.aicNE = uv.aic;
  fit.aicEq = ev.aic;
  fit.az = estimate(uv, "Az").value;
  fit.azStandardError = estimate(uv, "Az").standardError;
  // The covariance is over (d', ln R, c1..); only its leading 2 x 2 block matters here.
  if (!uv.intervalsWithheld && uv.covariance.size() >= 2)
    fit.covariance = DPrimeLogRCovariance{uv.covariance[0][0], uv.covariance[0][1], uv.covariance[1][1]};
  fit.flaggedNE = FitIsFlagged(uv);
  fit.flaggedEq = FitIsFlagged(ev);
  fit.mergedCategories = inference.mergedCategories;
  fit.added = inference.added;
  return fit;
}

FigureData BuildFigureData(const TAnalysisState& state, const FigureFit& fit) {
  if (fit.metaD) return BuildTypeTwoFigureData(state, fit);
  if (!fit.models.empty()) return BuildModelsFigureData(state, fit);
  ClearFpFaults();
  FigureData data;
  FigurePanel& roc = data.roc;
  FigurePanel& zroc = data.zroc;
  roc.name = "roc";
  roc.xLabel = "False-alarm rate";
  roc.yLabel = "Hit rate";
  zroc.name = "zroc";
  zroc.xLabel = "z(FA)";
  zroc.yLabel = "z(H)";

  // Points: the cumulative proportions of categories N..2, with Wilson
  // intervals from the counts behind them.
  const int N = state.CategoryCount;
  Extended noiseTotal = 0, signalTotal = 0;
  for (int i = 1; i <= N; ++i) noiseTotal += state.NFreq[i], signalTotal += state.SFreq[i];
  Extended noiseAbove = 0, signalAbove = 0;  // trials rated i or higher
  int pointsWithoutZ = 0, openEnds = 0;
  Extended zLargest = 0;
  for (int i = N; i >= 2; --i) {
    noiseAbove += state.NFreq[i];
    signalAbove += state.SFreq[i];
    const auto [fLow, fHigh] = WilsonInterval(noiseAbove, noiseTotal);
    const auto [hLow, hHigh] = WilsonInterval(signalAbove, signalTotal);
    // As the estimation run computes its cumulative proportions.
    const Extended f = noiseAbove / noiseTotal, h = signalAbove / signalTotal;
    roc.rows.push_back({FigureKind::Point, toDouble(f), toDouble(h), toDouble(fLow), toDouble(fHigh), toDouble(hLow),
                        toDouble(hHigh)});
    const std::optional<double> zF = zOf(f), zH = zOf(h);
    if (!zF || !zH) {
      ++pointsWithoutZ;
      continue;
    }
    FigureRow row{FigureKind::Point, *zF, *zH, zOf(fLow), zOf(fHigh), zOf(hLow), zOf(hHigh)};
    openEnds += !row.xLower + !row.xUpper + !row.yLower + !row.yUpper;
    zLargest = std::max({zLargest, std::fabs(static_cast<Extended>(*zF)), std::fabs(static_cast<Extended>(*zH))});
    zroc.rows.push_back(row);
  }

  // A square z range, symmetric so that the chance line runs corner to corner.
  const Extended zHalf = std::min<Extended>(8, std::max<Extended>(3, std::ceil(zLargest + 0.3L)));
  zroc.low = toDouble(-zHalf);
  zroc.high = toDouble(zHalf);
  zroc.tickStep = zHalf > 4 ? 2 : 1;

  // Curves and band, sampled on the z(FA) axis.
  auto addCurves = [&](FigurePanel& panel, const std::vector<Extended>& zFs, bool onRocScale) {
    auto onScale = [&](Extended z) { return onRocScale ? toDouble(NormalCDF(z)) : toDouble(z); };
    for (const Extended zF : zFs) {
      const Extended zH = uvZ(zF, fit).first;
      panel.rows.push_back({FigureKind::UvCurve, onScale(zF), onScale(zH), {}, {}, {}, {}});
    }
    for (const Extended zF : zFs)
      panel.rows.push_back({FigureKind::EvCurve, onScale(zF), onScale(zF + fit.dPrimeEq), {}, {}, {}, {}});
    if (!fit.covariance) return;
    for (const Extended zF : zFs) {
      const auto [zH, se] = uvZ(zF, fit);
      panel.rows.push_back(
          {FigureKind::Band, onScale(zF), std::nullopt, {}, {}, onScale(zH - kNormalQuantile975 * *se), onScale(zH + kNormalQuantile975 * *se)});
    }
  };
  std::vector<Extended> rocZ, zrocZ;
  for (int i = 0; i <= kRocSteps; ++i) rocZ.push_back(-kRocZRange + 2 * kRocZRange * i / kRocSteps);
  for (int i = 0; i <= kZRocSteps; ++i) zrocZ.push_back(-zHalf + 2 * zHalf * i / kZRocSteps);
  addCurves(zroc, zrocZ, false);
  // On the ROC scale the curves and the band close at the corners (0, 0) and (1, 1).
  const size_t firstCurveRow = roc.rows.size();
  addCurves(roc, rocZ, true);
  std::vector<FigureRow> closed(roc.rows.begin(), roc.rows.begin() + static_cast<long>(firstCurveRow));
  for (FigureKind kind : {FigureKind::UvCurve, FigureKind::EvCurve, FigureKind::Band}) {
    const bool band = kind == FigureKind::Band;
    std::vector<FigureRow> ofKind;
    for (size_t i = firstCurveRow; i < roc.rows.size(); ++i)
      if (roc.rows[i].kind == kind) ofKind.push_back(roc.rows[i]);
    if (ofKind.empty()) continue;
    auto corner = [&](double v) {
      return band ? FigureRow{kind, v, std::nullopt, {}, {}, v, v} : FigureRow{kind, v, v, {}, {}, {}, {}};
    };
    closed.push_back(corner(0));
    closed.insert(closed.end(), ofKind.begin(), ofKind.end());
    closed.push_back(corner(1));
  }
  roc.rows = std::move(closed);

  if (pointsWithoutZ > 0)
    zroc.notes.push_back(std::to_string(pointsWithoutZ) + (pointsWithoutZ == 1 ? " point" : " points") +
                         " at rate 0 or 1 not shown");
  if (openEnds > 0)
    zroc.notes.push_back(std::to_string(openEnds) + (openEnds == 1 ? " interval end" : " interval ends") +
                         " at 0 or 1 not shown");
  if (fit.flaggedNE || fit.flaggedEq)
    data.notes.push_back(fit.flaggedNE && fit.flaggedEq ? "Flagged: both fits"
                         : fit.flaggedNE                ? "Flagged: unequal-variance fit"
                                                        : "Flagged: equal-variance fit");
  if (!fit.mergedCategories.empty()) {
    std::string merged;
    for (const int c : fit.mergedCategories) merged += (merged.empty() ? "" : ", ") + std::to_string(c);
    data.notes.push_back((fit.mergedCategories.size() == 1 ? "Empty category " : "Empty categories ") + merged +
                         " merged");
  }
  if (fit.added > 0) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(fit.added));
    data.notes.push_back(std::string(buffer, result.ptr) + " added to every cell");
  }
  if (!fit.covariance) data.notes.push_back("No band: intervals withheld");

  data.statistics.push_back("d\u2032 = " + fixed(fit.dPrime, 3) + ", R = " + fixed(fit.r, 3));
  data.statistics.push_back(fit.azStandardError ? "Az \u00b1 SE = " + fixed(fit.az, 3) + " \u00b1 " +
                                                      fixed(*fit.azStandardError, 3)
                                                : "Az = " + fixed(fit.az, 3));
  data.statistics.push_back("AIC unequal = " + fixed(fit.aicNE, 2));
  data.statistics.push_back("AIC equal = " + fixed(fit.aicEq, 2));
  CheckFpFaults();
  return data;
}

namespace {

struct Grid {
  int columns = 1, rows = 1;
};

Grid gridOf(const FigureLayout& layout) {
  if (layout.panels != FigurePanels::Both) return {1, 1};
  return layout.heightCm > layout.widthCm ? Grid{1, 2} : Grid{2, 1};
}

// The side of the panels' squares when `below` units at the page's foot hold the legend.
double panelSide(const FigureLayout& layout, double below = 0) {
  const Grid grid = gridOf(layout);
  const double cellWidth = layout.widthCm * kFigureUnitsPerCm / grid.columns;
  const double cellHeight = (layout.heightCm * kFigureUnitsPerCm - below) / grid.rows;
  return std::min(cellWidth - kMarginLeft - kMarginRight, cellHeight - kMarginTop - kMarginBottom);
}

// The squares of the drawn panels, each centred in its cell of the page above `below`.
std::vector<PanelFrame> framesOf(const std::vector<const FigurePanel*>& panels, const FigureLayout& layout,
                                 double below) {
  const Grid grid = gridOf(layout);
  const double cellWidth = layout.widthCm * kFigureUnitsPerCm / grid.columns;
  const double cellHeight = (layout.heightCm * kFigureUnitsPerCm - below) / grid.rows;
  const double side = panelSide(layout, below);
  std::vector<PanelFrame> frames;
  for (size_t i = 0; i < panels.size(); ++i) {
    const double cellLeft = grid.columns > 1 ? static_cast<double>(i) * cellWidth : 0;
    const double cellTop = grid.rows > 1 ? static_cast<double>(i) * cellHeight : 0;
    const double left = cellLeft + kMarginLeft + (cellWidth - kMarginLeft - kMarginRight - side) / 2;
    const double top = cellTop + kMarginTop + (cellHeight - kMarginTop - kMarginBottom - side) / 2;
    frames.push_back({left, top, side, panels[i]->low, panels[i]->high});
  }
  return frames;
}

}  // namespace

FigureLayout ColumnLayout(FigurePanels panels) {
  FigureLayout layout;
  layout.panels = panels;
  layout.widthCm = 8.5;
  layout.heightCm = panels == FigurePanels::Both ? 16 : 8;
  return layout;
}

FigureLayout DefaultLayout(FigurePanels panels) {
  if (panels != FigurePanels::Both) return ColumnLayout(panels);
  return FigureLayout{};
}

void CheckFigureSize(const FigureLayout& layout) {
  if (panelSide(layout) >= kMinPanelCm * kFigureUnitsPerCm - 1e-9) return;  // cm carry decimal rounding
  const Grid grid = gridOf(layout);
  const double minimum = kMinPanelCm * kFigureUnitsPerCm;
  char buffer[200];
  std::snprintf(buffer, sizeof buffer,
                "the figure size %gx%g cm leaves the panels less than %g cm square: make it at least %gx%g cm",
                layout.widthCm, layout.heightCm, kMinPanelCm,
                grid.columns * (minimum + kMarginLeft + kMarginRight) / kFigureUnitsPerCm,
                grid.rows * (minimum + kMarginTop + kMarginBottom) / kFigureUnitsPerCm);
  throw MarquelinError(buffer);
}

namespace {

// Advance widths of DejaVu Sans (Book and Bold), in thousandths of an em, for
// the printable ASCII characters from the space on.
constexpr short kAdvance[2][95] = {
    {318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636, 636,
     636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632, 575, 775,
     752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390,
     337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
     635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838},
    {348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365, 696, 696, 696, 696,
     696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830, 683, 683, 821,
     837, 372, 372, 775, 637, 995, 837, 850, 733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457,
     365, 457, 838, 500, 500, 675, 716, 593, 716, 678, 435, 716, 712, 343, 343, 665, 343, 1042, 712, 687,
     716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838}};

// The few other characters the figure sets; anything else counts as an em.
int otherAdvance(char32_t c, bool bold) {
  switch (c) {
    case U'\u2032': return bold ? 264 : 227;  // prime
    case U'\u2212': return 838;               // minus sign
    case U'\u00b1': return 838;               // plus-minus sign
    default: return 1000;
  }
}

}  // namespace

double FigureTextWidth(const std::string& utf8, double size, bool bold) {
  double thousandths = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length && i + static_cast<size_t>(k) < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3f);
    thousandths += c >= 0x20 && c < 0x7f ? kAdvance[bold][c - 0x20] : otherAdvance(c, bold);
    i += static_cast<size_t>(length);
  }
  // Two per cent to spare for the renderer's rounding and hinting.
  return thousandths / 1000 * size * 1.02;
}

namespace {

SceneShape textShape(double x, double y, std::string content, double size, SceneShape::Align align,
                     bool upward = false) {
  SceneShape s = SceneText(x, y, std::move(content), size, upward, kBlack);
  s.align = align;
  s.fontFamily = kFont;
  return s;
}

SceneShape dot(double x, double y) {
  SceneShape s;
  s.kind = SceneShape::Kind::Circle;
  s.points = {{x, y}};
  s.radius = 6;
  s.stroke = kNone;
  s.fill = kBlack;
  return s;
}

// A curve's style: a condition's by its place among the figure's conditions,
// else the model's.
FigureCurveStyle styleOf(const std::string& curve, const std::vector<std::string>& conditions) {
  const auto it = std::find(conditions.begin(), conditions.end(), curve);
  return it != conditions.end() ? ConditionStyleOf(static_cast<size_t>(it - conditions.begin())) : CurveStyleOf(curve);
}

// A condition's point marker at (x, y): filled, or open on a white ground.
SceneShape marker(double x, double y, const FigureCurveStyle& style) {
  constexpr double r = 7;  // half the marker's width
  SceneShape s;
  s.stroke = kNone;
  s.fill = style.colour;
  const bool open = style.marker == FigureMarker::Ring || style.marker == FigureMarker::Box;
  if (open) {
    s.stroke = style.colour;
    s.fill = kWhite;
    s.strokeWidth = 2.5;
  }
  switch (style.marker) {
    case FigureMarker::Disc:
    case FigureMarker::Ring:
      s.kind = SceneShape::Kind::Circle;
      s.points = {{x, y}};
      s.radius = open ? r - 1 : r;
      break;
    case FigureMarker::Square:
    case FigureMarker::Box:
      s.kind = SceneShape::Kind::Rectangle;
      s.points = {{x - r + 1, y - r + 1}, {x + r - 1, y + r - 1}};
      break;
    case FigureMarker::Triangle:
      s.kind = SceneShape::Kind::Polygon;
      s.points = {{x, y - r - 1}, {x + r + 1, y + r - 1}, {x - r - 1, y + r - 1}};
      break;
    case FigureMarker::Diamond:
      s.kind = SceneShape::Kind::Polygon;
      s.points = {{x, y - r - 1}, {x + r + 1, y}, {x, y + r + 1}, {x - r - 1, y}};
      break;
  }
  return s;
}

SceneShape bandShape(std::vector<std::pair<double, double>> outline, SceneColour colour = kGreen) {
  SceneShape s;
  s.kind = SceneShape::Kind::Polygon;
  s.points = std::move(outline);
  s.stroke = kNone;
  s.fill = colour;
  s.fillOpacity = 0.2;
  return s;
}

const double kCurveWidth = 1.0 * kPoint;
const double kThinWidth = 0.5 * kPoint;
const double kFrameWidth = 0.6 * kPoint;
const std::vector<double> kDashed{14, 8};
const std::vector<double> kDotted{3, 6};

std::string tickLabel(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);  // 0.2, 1, -3
  return typeset(std::string(buffer, result.ptr));
}

// The chosen models' band and curves, or the type-2 curves, each in its own
// style, the band under the curves.
void addChosenCurves(const FigurePanel& panel, const PanelFrame& frame, const std::vector<std::string>& conditions,
                     const std::function<void(SceneShape)>& clipped) {
  std::vector<std::pair<double, double>> upper, lower;
  std::string bandCurve;
  std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>> curves;  // in the order of the rows
  for (const FigureRow& r : panel.rows) {
    if (r.kind == FigureKind::Band && !r.curve.empty()) {
      upper.push_back({frame.toX(r.x), frame.toY(*r.yUpper)});
      lower.push_back({frame.toX(r.x), frame.toY(*r.yLower)});
      bandCurve = r.curve;
    } else if (r.kind == FigureKind::ModelCurve || r.kind == FigureKind::TypeTwoFit ||
               r.kind == FigureKind::TypeTwoIdeal) {
      if (curves.empty() || curves.back().first != r.curve) curves.push_back({r.curve, {}});
      curves.back().second.push_back({frame.toX(r.x), frame.toY(*r.y)});
    }
  }
  if (!upper.empty()) {
    std::vector<std::pair<double, double>> outline = upper;
    outline.insert(outline.end(), lower.rbegin(), lower.rend());
    clipped(bandShape(std::move(outline), CurveStyleOf(bandCurve).colour));
  }
  // The first model chosen is drawn last, over the others.
  for (auto c = curves.rbegin(); c != curves.rend(); ++c) {
    const FigureCurveStyle style = styleOf(c->first, conditions);
    SceneShape line;
    line.kind = SceneShape::Kind::Polyline;
    line.points = c->second;
    line.stroke = style.colour;
    line.strokeWidth = kCurveWidth;
    line.dashes = style.dashes;
    clipped(line);
  }
}

void addPanel(PlotScene& scene, const FigurePanel& panel, const PanelFrame& frame,
              const std::vector<std::string>& conditions) {
  const double right = frame.left + frame.side, bottom = frame.top + frame.side;
  const std::array<double, 4> clip{frame.left, frame.top, right, bottom};
  auto clipped = [&](SceneShape s) {
    s.clip = clip;
    scene.shapes.push_back(std::move(s));
  };
  clipped(SceneLine(frame.toX(frame.low), frame.toY(frame.low), frame.toX(frame.high), frame.toY(frame.high), kGrey,
                    kThinWidth, kDotted));

  std::vector<std::pair<double, double>> upper, lower, uv, ev;
  for (const FigureRow& r : panel.rows) {
    if (r.kind == FigureKind::Band && r.curve.empty()) {
      upper.push_back({frame.toX(r.x), frame.toY(*r.yUpper)});
      lower.push_back({frame.toX(r.x), frame.toY(*r.yLower)});
    } else if (r.kind == FigureKind::UvCurve) {
      uv.push_back({frame.toX(r.x), frame.toY(*r.y)});
    } else if (r.kind == FigureKind::EvCurve) {
      ev.push_back({frame.toX(r.x), frame.toY(*r.y)});
    }
  }
  if (!upper.empty()) {
    std::vector<std::pair<double, double>> outline = upper;
    outline.insert(outline.end(), lower.rbegin(), lower.rend());
    clipped(bandShape(std::move(outline)));
  }
  SceneShape evLine;
  evLine.kind = SceneShape::Kind::Polyline;
  evLine.points = ev;
  evLine.stroke = kBlue;
  evLine.strokeWidth = kCurveWidth;
  evLine.dashes = kDashed;
  if (!ev.empty()) clipped(evLine);
  SceneShape uvLine;
  uvLine.kind = SceneShape::Kind::Polyline;
  uvLine.points = uv;
  uvLine.stroke = kGreen;
  uvLine.strokeWidth = kCurveWidth;
  if (!uv.empty()) clipped(uvLine);
  addChosenCurves(panel, frame, conditions, clipped);

  // Error bars with short caps, then the points over them.
  constexpr double cap = 6;
  for (const FigureRow& r : panel.rows) {
    if (r.kind != FigureKind::Point) continue;
    const double x = frame.toX(r.x), y = frame.toY(*r.y);
    const double x1 = frame.toX(r.xLower.value_or(r.x)), x2 = frame.toX(r.xUpper.value_or(r.x));
    const double y1 = frame.toY(r.yLower.value_or(*r.y)), y2 = frame.toY(r.yUpper.value_or(*r.y));
    clipped(SceneLine(x1, y, x2, y, kDarkGrey, kThinWidth));
    clipped(SceneLine(x, y1, x, y2, kDarkGrey, kThinWidth));
    if (r.xLower) clipped(SceneLine(x1, y - cap, x1, y + cap, kDarkGrey, kThinWidth));
    if (r.xUpper) clipped(SceneLine(x2, y - cap, x2, y + cap, kDarkGrey, kThinWidth));
    if (r.yLower) clipped(SceneLine(x - cap, y1, x + cap, y1, kDarkGrey, kThinWidth));
    if (r.yUpper) clipped(SceneLine(x - cap, y2, x + cap, y2, kDarkGrey, kThinWidth));
  }
  // A point on the frame (a rate of 0 or 1) shows whole.
  for (const FigureRow& r : panel.rows) {
    if (r.kind != FigureKind::Point) continue;
    SceneShape point = r.curve.empty() ? dot(frame.toX(r.x), frame.toY(*r.y))
                                       : marker(frame.toX(r.x), frame.toY(*r.y), styleOf(r.curve, conditions));
    const double room = std::max(point.radius, 8.0) + 1;
    point.clip = std::array<double, 4>{frame.left - room, frame.top - room, right + room, bottom + room};
    scene.shapes.push_back(point);
  }

  // Frame, ticks and labels.
  SceneShape box;
  box.kind = SceneShape::Kind::Rectangle;
  box.points = {{frame.left, frame.top}, {right, bottom}};
  box.stroke = kBlack;
  box.fill = kNone;
  box.strokeWidth = kFrameWidth;
  scene.shapes.push_back(box);
  const int ticks = static_cast<int>(std::lround((panel.high - panel.low) / panel.tickStep));
  // On a small panel every second (third...) tick is labelled, so that the
  // labels along the x axis keep apart.
  double widest = 0;
  for (int i = 0; i <= ticks; ++i)
    widest = std::max(widest, FigureTextWidth(tickLabel(panel.low + i * panel.tickStep), kTickFont));
  const double spacing = frame.side / ticks;
  int labelEvery = 1;
  while (labelEvery < ticks && spacing * labelEvery < widest + kTickFont / 2) ++labelEvery;
  for (int i = 0; i <= ticks; ++i) {
    const double v = panel.low + i * panel.tickStep;
    const double x = frame.toX(v), y = frame.toY(v);
    scene.shapes.push_back(SceneLine(x, bottom, x, bottom + kTick, kBlack, kFrameWidth));
    scene.shapes.push_back(SceneLine(frame.left - kTick, y, frame.left, y, kBlack, kFrameWidth));
    if (i % labelEvery != 0) continue;
    scene.shapes.push_back(textShape(x, bottom + kTick + 4, tickLabel(v), kTickFont, SceneShape::Align::Centre));
    scene.shapes.push_back(textShape(frame.left - kTick - 4, y - kGlyphCentre * kTickFont, tickLabel(v), kTickFont,
                                     SceneShape::Align::Right));
  }
  scene.shapes.push_back(textShape(frame.left + frame.side / 2, bottom + kTick + 8 + 1.25 * kTickFont, panel.xLabel,
                                   kLabelFont, SceneShape::Align::Centre));
  scene.shapes.push_back(textShape(frame.left - 100, frame.top + frame.side / 2, panel.yLabel, kLabelFont,
                                   SceneShape::Align::Centre, true));
}

}  // namespace

namespace {

using Vertex = std::pair<double, double>;

// Whether the segment a-b meets the box (Liang-Barsky clipping).
bool segmentMeetsBox(Vertex a, Vertex b, const SceneBox& box) {
  double t0 = 0, t1 = 1;
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.first - box[0], box[2] - a.first, a.second - box[1], box[3] - a.second};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

bool insidePolygon(Vertex v, const std::vector<Vertex>& polygon) {
  bool inside = false;  // even-odd rule
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Vertex& a = polygon[i];
    const Vertex& b = polygon[j];
    if ((a.second > v.second) != (b.second > v.second) &&
        v.first < (b.first - a.first) * (v.second - a.second) / (b.second - a.second) + a.first)
      inside = !inside;
  }
  return inside;
}

// Whether a mark drawn in a panel covers any of the box.
bool shapeMeetsBox(const SceneShape& s, const SceneBox& box) {
  switch (s.kind) {
    case SceneShape::Kind::Circle: {
      const double x = std::clamp(s.points[0].first, box[0], box[2]);
      const double y = std::clamp(s.points[0].second, box[1], box[3]);
      return std::hypot(x - s.points[0].first, y - s.points[0].second) <= s.radius;
    }
    case SceneShape::Kind::Line:
    case SceneShape::Kind::Polyline:
    case SceneShape::Kind::Polygon: {
      const bool closed = s.kind == SceneShape::Kind::Polygon;
      for (size_t i = 0; i + 1 < s.points.size(); ++i)
        if (segmentMeetsBox(s.points[i], s.points[i + 1], box)) return true;
      if (closed && s.points.size() > 2) {
        if (segmentMeetsBox(s.points.back(), s.points.front(), box)) return true;
        return insidePolygon({box[0], box[1]}, s.points);  // the box wholly inside the band
      }
      return false;
    }
    default:
      return false;
  }
}

bool boxesMeet(const SceneBox& a, const SceneBox& b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

SceneBox grown(const SceneBox& box, double by) { return {box[0] - by, box[1] - by, box[2] + by, box[3] + by}; }

// One block of the legend: the marks' key (a sample before each name) or lines of text.
struct LegendBlock {
  std::vector<std::string> lines;
  std::vector<FigureKeyLine> marks;  // the key of chosen models or of meta-d' (empty: the two Gaussian models')
  bool key = false;
  double width = 0, height = 0;
  SceneBox box{};
  bool alignRight = false;  // text lines set flush right (in a right-hand corner)
  bool inPanel = false;     // placed in a panel's corner, not below the panels
};

// The marks' key, the fitted values, and the notes (what the figure leaves
// out or changed), each a block of its own.
std::vector<LegendBlock> legendBlocks(const FigureData& data, const std::vector<const FigurePanel*>& panels) {
  const bool band = std::any_of(data.roc.rows.begin(), data.roc.rows.end(),
                                [](const FigureRow& r) { return r.kind == FigureKind::Band; });
  LegendBlock key;
  key.key = true;
  key.lines = {"Data, 95% CI", "Unequal-variance fit"};
  if (band) key.lines.push_back("95% confidence band");
  key.lines.push_back("Equal-variance fit");
  key.lines.push_back("Chance");
  if (!data.key.empty()) {
    key.marks = data.key;
    key.lines.clear();
    for (const FigureKeyLine& line : data.key) key.lines.push_back(line.text);
  }
  LegendBlock statistics;
  statistics.lines = data.statistics;
  LegendBlock notes;
  notes.lines = data.notes;
  for (const FigurePanel* panel : panels) notes.lines.insert(notes.lines.end(), panel->notes.begin(), panel->notes.end());
  std::vector<LegendBlock> blocks{key, statistics};
  if (!notes.lines.empty()) blocks.push_back(notes);
  for (LegendBlock& b : blocks) {
    for (const std::string& line : b.lines) b.width = std::max(b.width, FigureTextWidth(line, kLegendFont));
    if (b.key) b.width += kKeySample + kKeyGap;
    b.height = static_cast<double>(b.lines.size()) * kLineHeight;
  }
  return blocks;
}

// The page: the panels' shapes, where each legend block goes, and the frames.
struct Placement {
  PlotScene scene;
  std::vector<const FigurePanel*> panels;
  std::vector<PanelFrame> frames;
  std::vector<LegendBlock> legend;
  bool below = false;
  std::vector<std::string> conditions;  // a figure of conditions: theirs, for their styles
};

// Draws the panels with `below` units of the page's foot left free.
void drawPanels(Placement& placement, const FigureLayout& layout, double below,
                std::vector<std::pair<size_t, size_t>>& shapeRanges) {
  placement.frames = framesOf(placement.panels, layout, below);
  placement.scene.shapes.clear();
  shapeRanges.clear();
  for (size_t i = 0; i < placement.panels.size(); ++i) {
    const size_t first = placement.scene.shapes.size();
    addPanel(placement.scene, *placement.panels[i], placement.frames[i], placement.conditions);
    shapeRanges.push_back({first, placement.scene.shapes.size()});
  }
}

// Tries each block of the legend not yet sent below the panels in the
// corners of the panels: it goes into the first corner where it covers no
// point, error bar, curve or band drawn in that panel and no block placed
// before it (blocks sharing a corner stack); only the chance line may run
// under it. The key prefers the ROC panel, the other blocks the z-ROC
// panel, and all the lower right corner, where a curve above chance leaves
// room, then the upper left. Returns whether every block found a place.
bool placeInPanels(Placement& placement, const std::vector<std::pair<size_t, size_t>>& shapeRanges,
                   const std::vector<bool>& below) {
  struct Corner {
    bool right, bottom;
  };
  const Corner corners[] = {{true, true}, {false, false}, {true, false}, {false, true}};
  std::map<std::pair<size_t, int>, double> used;  // (panel, corner) -> height taken from the corner's edge
  std::vector<SceneBox> placed;
  bool all = true;
  for (size_t b = 0; b < placement.legend.size(); ++b) {
    if (below[b]) continue;
    LegendBlock& block = placement.legend[b];
    block.box = SceneBox{};  // no place yet
    block.inPanel = false;
    std::vector<size_t> panelOrder;
    for (size_t i = 0; i < placement.panels.size(); ++i) panelOrder.push_back(i);
    if (!block.key) std::reverse(panelOrder.begin(), panelOrder.end());
    bool found = false;
    for (size_t p : panelOrder) {
      const PanelFrame& f = placement.frames[p];
      for (int c = 0; c < 4 && !found; ++c) {
        const double taken = used[{p, c}];
        const double left = corners[c].right ? f.left + f.side - kLegendInset - block.width : f.left + kLegendInset;
        const double top = corners[c].bottom ? f.top + f.side - kLegendInset - taken - block.height
                                             : f.top + kLegendInset + taken;
        const SceneBox box{left, top, left + block.width, top + block.height};
        if (box[0] < f.left + kLegendInset - 1e-9 || box[1] < f.top + kLegendInset - 1e-9 ||
            box[3] > f.top + f.side - kLegendInset + 1e-9)
          continue;
        const SceneBox clear = grown(box, kLegendClearance);
        bool free = std::none_of(placed.begin(), placed.end(), [&](const SceneBox& o) { return boxesMeet(o, clear); });
        // The chance line, each panel's first shape, may pass under a block (which hides it there).
        for (size_t k = shapeRanges[p].first + 1; k < shapeRanges[p].second && free; ++k)
          if (placement.scene.shapes[k].clip && shapeMeetsBox(placement.scene.shapes[k], clear)) free = false;
        if (!free) continue;
        block.box = box;
        block.alignRight = corners[c].right;
        block.inPanel = true;
        used[{p, c}] = taken + block.height + kLineHeight / 2;
        placed.push_back(box);
        found = true;
      }
      if (found) break;
    }
    all = all && found;
  }
  return all;
}

// The legend blocks that find no free corner go below the panels; the panels
// shrink to make room (down to 1.5 cm; a smaller page raises MarquelinError),
// so the others are placed again, until every block has its place.
Placement placeFigure(const FigureData& data, const FigureLayout& layout) {
  CheckFigureSize(layout);
  Placement placement;
  if (layout.panels != FigurePanels::ZRoc) placement.panels.push_back(&data.roc);
  if (layout.panels != FigurePanels::Roc) placement.panels.push_back(&data.zroc);
  placement.scene.width = static_cast<int>(std::lround(layout.widthCm * kFigureUnitsPerCm));
  placement.scene.height = static_cast<int>(std::lround(layout.heightCm * kFigureUnitsPerCm));
  placement.scene.unitsPerCm = kFigureUnitsPerCm;
  placement.conditions = data.conditions;
  placement.legend = legendBlocks(data, placement.panels);
  const double pageWidth = layout.widthCm * kFigureUnitsPerCm, pageHeight = layout.heightCm * kFigureUnitsPerCm;
  std::vector<std::pair<size_t, size_t>> shapeRanges;  // each panel's shapes in the scene
  std::vector<bool> below(placement.legend.size(), false);
  for (;;) {
    // The blocks below, in rows across the page from the first panel's left
    // edge, a new row where a block would run past the right margin.
    const double stripLeft = kMarginLeft;
    const double stripRight = pageWidth - kMarginRight;
    std::vector<std::pair<double, double>> offsets(below.size());  // of each block below, from the strip's corner
    double x = 0, rowTop = 0, rowHeight = 0;
    for (size_t b = 0; b < below.size(); ++b) {
      if (!below[b]) continue;
      const LegendBlock& block = placement.legend[b];
      if (x > 0 && stripLeft + x + block.width > stripRight) x = 0, rowTop += rowHeight, rowHeight = 0;
      offsets[b] = {x, rowTop};
      x += block.width + kLegendGap;
      rowHeight = std::max(rowHeight, block.height);
    }
    const double strip = rowTop + rowHeight > 0 ? rowTop + rowHeight + kLegendInset : 0;
    if (panelSide(layout, strip) < kMinLegendPanel) {
      char buffer[160];
      std::snprintf(buffer, sizeof buffer,
                    "the figure size %gx%g cm leaves no room for the legend beside the points and curves: make it taller",
                    layout.widthCm, layout.heightCm);
      throw MarquelinError(buffer);
    }
    drawPanels(placement, layout, strip, shapeRanges);
    if (placeInPanels(placement, shapeRanges, below)) {
      placement.below = strip > 0;
      for (size_t b = 0; b < below.size(); ++b) {
        if (!below[b]) continue;
        LegendBlock& block = placement.legend[b];
        const double left = stripLeft + offsets[b].first, top = pageHeight - strip + offsets[b].second;
        block.box = {left, top, left + block.width, top + block.height};
        block.alignRight = false;
      }
      return placement;
    }
    // The blocks without a place go below as well.
    for (size_t b = 0; b < below.size(); ++b)
      if (!below[b] && placement.legend[b].box == SceneBox{}) below[b] = true;
  }
}

// A key line's sample in a figure of chosen models or of meta-d'.
void addChosenKeySample(PlotScene& scene, const FigureKeyLine& mark, double left, double right, double y,
                        const std::vector<std::string>& conditions) {
  switch (mark.mark) {
    case FigureKeyLine::Mark::Condition: {
      const FigureCurveStyle style = styleOf(mark.curve, conditions);
      scene.shapes.push_back(SceneLine(left, y, right, y, style.colour, kCurveWidth, style.dashes));
      scene.shapes.push_back(marker((left + right) / 2, y, style));
      break;
    }
    case FigureKeyLine::Mark::Data:
      scene.shapes.push_back(SceneLine(left + 10, y, right - 10, y, kDarkGrey, kThinWidth));
      scene.shapes.push_back(dot((left + right) / 2, y));
      break;
    case FigureKeyLine::Mark::Curve: {
      const FigureCurveStyle style = CurveStyleOf(mark.curve);
      scene.shapes.push_back(SceneLine(left, y, right, y, style.colour, kCurveWidth, style.dashes));
      break;
    }
    case FigureKeyLine::Mark::Band:
      scene.shapes.push_back(
          bandShape({{left, y - 8}, {right, y - 8}, {right, y + 8}, {left, y + 8}}, CurveStyleOf(mark.curve).colour));
      break;
    case FigureKeyLine::Mark::Chance:
      scene.shapes.push_back(SceneLine(left, y, right, y, kGrey, kThinWidth, kDotted));
      break;
  }
}

void drawLegend(PlotScene& scene, const std::vector<LegendBlock>& legend, const std::vector<std::string>& conditions) {
  for (const LegendBlock& block : legend) {
    if (block.inPanel) {
      // A white ground hides the chance line under the block.
      SceneShape ground;
      ground.kind = SceneShape::Kind::Rectangle;
      const SceneBox g = grown(block.box, kLegendClearance);
      ground.points = {{g[0], g[1]}, {g[2], g[3]}};
      ground.stroke = kNone;
      ground.fill = kWhite;
      scene.shapes.push_back(ground);
    }
    for (size_t i = 0; i < block.lines.size(); ++i) {
      const double y = block.box[1] + kLineHeight * (static_cast<double>(i) + 0.5);
      const double textTop = y - kGlyphCentre * kLegendFont;
      const std::string& line = block.lines[i];
      if (!block.key) {
        scene.shapes.push_back(block.alignRight
                                   ? textShape(block.box[2], textTop, line, kLegendFont, SceneShape::Align::Right)
                                   : textShape(block.box[0], textTop, line, kLegendFont, SceneShape::Align::Left));
        continue;
      }
      const double left = block.box[0], right = left + kKeySample;
      if (!block.marks.empty()) {
        addChosenKeySample(scene, block.marks[i], left, right, y, conditions);
      } else if (line == "Data, 95% CI") {
        scene.shapes.push_back(SceneLine(left + 10, y, right - 10, y, kDarkGrey, kThinWidth));
        scene.shapes.push_back(dot((left + right) / 2, y));
      } else if (line == "Unequal-variance fit") {
        scene.shapes.push_back(SceneLine(left, y, right, y, kGreen, kCurveWidth));
      } else if (line == "95% confidence band") {
        scene.shapes.push_back(bandShape({{left, y - 8}, {right, y - 8}, {right, y + 8}, {left, y + 8}}));
      } else if (line == "Equal-variance fit") {
        scene.shapes.push_back(SceneLine(left, y, right, y, kBlue, kCurveWidth, kDashed));
      } else {
        scene.shapes.push_back(SceneLine(left, y, right, y, kGrey, kThinWidth, kDotted));
      }
      scene.shapes.push_back(textShape(right + kKeyGap, textTop, line, kLegendFont, SceneShape::Align::Left));
    }
  }
}

}  // namespace

FigureGeometry FigureGeometryOf(const FigureData& data, const FigureLayout& layout) {
  const Placement placement = placeFigure(data, layout);
  FigureGeometry geometry;
  geometry.panels = placement.panels;
  geometry.frames = placement.frames;
  for (const LegendBlock& block : placement.legend) geometry.legendBoxes.push_back(block.box);
  geometry.legendBelow = placement.below;
  return geometry;
}

PlotScene FigureScene(const FigureData& data, const FigureLayout& layout) {
  Placement placement = placeFigure(data, layout);
  PlotScene& scene = placement.scene;
  drawLegend(scene, placement.legend, data.conditions);
  if (layout.letters) {
    // "A", "B" in the order the panels are drawn, at the upper left of each panel's cell.
    for (size_t i = 0; i < placement.frames.size(); ++i) {
      const PanelFrame& f = placement.frames[i];
      SceneShape letter = textShape(f.left - kMarginLeft + 10, f.top - 4,
                                    std::string(1, static_cast<char>('A' + i)), kLetterFont, SceneShape::Align::Left);
      letter.bold = true;
      scene.shapes.push_back(letter);
    }
  }
  return scene;
}

std::string FigureDataCsv(const FigureData& data) {
  // A figure of conditions leads each row with its condition; its curves are
  // the model's.
  const bool conditions = !data.conditions.empty();
  std::string out = std::string(conditions ? "condition," : "") + "panel,kind,x,y,x_lower,x_upper,y_lower,y_upper\n";
  auto number = [](const std::optional<double>& v) {
    if (!v) return std::string();
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *v);
    return std::string(buffer, result.ptr);
  };
  for (const FigurePanel* panel : {&data.roc, &data.zroc}) {
    for (const FigureRow& r : panel->rows) {
      static const char* const kKinds[] = {"point", "uv_curve", "ev_curve", "band", "", "meta_d_curve", "ideal_curve"};
      if (conditions) out += CsvField(r.curve) + ",";
      const std::string& model = conditions ? data.conditionModel : r.curve;
      out += panel->name + "," + (r.kind == FigureKind::ModelCurve ? ModelCurveKind(model) : kKinds[static_cast<int>(r.kind)]) + "," + number(r.x) + "," + number(r.y) + "," +
             number(r.xLower) + "," + number(r.xUpper) + "," + number(r.yLower) + "," + number(r.yUpper) + "\n";
    }
  }
  return out;
}

namespace {

std::string exact(Extended v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return std::string(buffer, result.ptr);
}

const char* panelsName(FigurePanels panels) {
  return panels == FigurePanels::Roc ? "roc" : panels == FigurePanels::ZRoc ? "zroc" : "both";
}

}  // namespace

std::string FigureRequestText(const FigureRequest& request) {
  const FigureLayout& l = request.layout;
  const FigureFit& f = request.fit;
  std::string out;
  auto field = [&](const std::string& key, const std::string& value) { out += key + "=" + value + "\n"; };
  field("width", exact(l.widthCm));
  field("height", exact(l.heightCm));
  field("panels", panelsName(l.panels));
  field("letters", l.letters ? "1" : "0");
  field("dpi", std::to_string(request.dpi));
  field("d_prime", exact(f.dPrime));
  field("R", exact(f.r));
  field("d_prime_eq", exact(f.dPrimeEq));
  field("aic", exact(f.aicNE));
  field("aic_eq", exact(f.aicEq));
  field("Az", exact(f.az));
  if (f.azStandardError) field("Az_se", exact(*f.azStandardError));
  if (f.covariance) field("covariance", exact(f.covariance->dd) + "," + exact(f.covariance->dl) + "," + exact(f.covariance->ll));
  field("flagged", std::string(f.flaggedNE ? "1" : "0") + (f.flaggedEq ? "1" : "0"));
  std::string merged;
  for (const int c : f.mergedCategories) merged += (merged.empty() ? "" : ",") + std::to_string(c);
  field("merged", merged);
  field("added", exact(f.added));
  return out + ChosenRequestFields(f);
}

FigureRequest ParseFigureRequest(const std::string& text) {
  FigureRequest request;
  auto bad = [](const std::string& what) { return MarquelinError("the figure request has a bad " + what); };
  auto number = [&](const std::string& key, const std::string& value) {
    Extended v = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), v, std::chars_format::hex);
    if (result.ec != std::errc() || result.ptr != value.data() + value.size()) throw bad(key);
    return v;
  };
  auto whole = [&](const std::string& key, const std::string& value) {
    int v = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), v);
    if (result.ec != std::errc() || result.ptr != value.data() + value.size()) throw bad(key);
    return v;
  };
  auto list = [](const std::string& value) {
    std::vector<std::string> items;
    for (size_t start = 0; start <= value.size();) {
      const size_t comma = std::min(value.find(',', start), value.size());
      items.push_back(value.substr(start, comma - start));
      start = comma + 1;
    }
    return items;
  };
  bool sized = false;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) throw bad("line");
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    FigureFit& f = request.fit;
    if (key == "width") request.layout.widthCm = static_cast<double>(number(key, value)), sized = true;
    else if (key == "height") request.layout.heightCm = static_cast<double>(number(key, value));
    else if (key == "panels") {
      if (value == "both") request.layout.panels = FigurePanels::Both;
      else if (value == "roc") request.layout.panels = FigurePanels::Roc;
      else if (value == "zroc") request.layout.panels = FigurePanels::ZRoc;
      else throw bad(key);
    } else if (key == "letters") request.layout.letters = value == "1";
    else if (key == "dpi") request.dpi = whole(key, value);
    else if (key == "d_prime") f.dPrime = number(key, value);
    else if (key == "R") f.r = number(key, value);
    else if (key == "d_prime_eq") f.dPrimeEq = number(key, value);
    else if (key == "aic") f.aicNE = number(key, value);
    else if (key == "aic_eq") f.aicEq = number(key, value);
    else if (key == "Az") f.az = number(key, value);
    else if (key == "Az_se") f.azStandardError = number(key, value);
    else if (key == "covariance") {
      const std::vector<std::string> parts = list(value);
      if (parts.size() != 3) throw bad(key);
      f.covariance = DPrimeLogRCovariance{number(key, parts[0]), number(key, parts[1]), number(key, parts[2])};
    } else if (key == "flagged") {
      if (value.size() != 2) throw bad(key);
      f.flaggedNE = value[0] == '1';
      f.flaggedEq = value[1] == '1';
    } else if (key == "merged") {
      if (!value.empty())
        for (const std::string& item : list(value)) f.mergedCategories.push_back(whole(key, item));
    } else if (key == "added") f.added = number(key, value);
    else if (ParseChosenRequestField(key, value, f)) continue;
    else throw bad("field '" + key + "'");
  }
  if (!sized) throw bad("size");
  return request;
}

}  // namespace marquelin
