#include "formats/figure_scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/errors.h"
#include "model/inference.h"
#include "model/normal.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

constexpr int kZRocSteps = 100;      // segments of each line across the z-ROC panel
constexpr int kRocSteps = 200;       // segments of each curve over z(FA) = -5 .. 5
constexpr Extended kRocZRange = 5;   // beyond it the curves run on to their corners
constexpr double kMinPanelCm = 4;    // below it the legend no longer fits in a panel

// Page geometry, in scene units (0.1 mm).
constexpr double kPoint = 254.0 / 72;  // one typographic point
constexpr double kTickFont = 25;       // 7 pt
constexpr double kLabelFont = 28;      // 8 pt
constexpr double kLegendFont = 25;     // 7 pt
constexpr double kLineHeight = 34;     // between legend lines
constexpr double kMarginLeft = 130, kMarginRight = 30, kMarginTop = 30, kMarginBottom = 100;
constexpr double kTick = 8;            // tick marks, outward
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

FigureFit FigureFitOf(const TAnalysisState& state) {
  const Inference inference = ComputeInference(state);
  const ModelInference& uv = inference.unequalVariance;
  FigureFit fit;
  fit.dPrime = state.DPrimeNE;
  fit.r = state.RNE;
  fit.dPrimeEq = state.DPrimeEq;
  fit.aicNE = state.AicNE;
  fit.aicEq = state.AicEq;
  for (const ParameterEstimate& e : uv.estimates) {
    if (e.name == "Az") {
      fit.az = e.value;
      fit.azStandardError = e.standardError;
    }
  }
  // The covariance is over (d', ln R, c1..); only its leading 2 x 2 block matters here.
  if (!uv.intervalsWithheld && uv.covariance.size() >= 2)
    fit.covariance = DPrimeLogRCovariance{uv.covariance[0][0], uv.covariance[0][1], uv.covariance[1][1]};
  return fit;
}

FigureData BuildFigureData(const TAnalysisState& state, const FigureFit& fit) {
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
    const Extended f = state.NPrtn[i], h = state.SPrtn[i];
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
  if (!fit.covariance) zroc.notes.push_back("No band: intervals withheld");

  data.statistics.push_back("d\u2032 = " + fixed(fit.dPrime, 3) + ", R = " + fixed(fit.r, 3));
  data.statistics.push_back("Az = " + fixed(fit.az, 3) +
                            (fit.azStandardError ? " \u00b1 " + fixed(*fit.azStandardError, 3) : std::string()));
  data.statistics.push_back("AIC unequal = " + fixed(fit.aicNE, 2));
  data.statistics.push_back("AIC equal = " + fixed(fit.aicEq, 2));
  CheckFpFaults();
  return data;
}

namespace {

double panelSide(double widthCm, double heightCm) {
  const double room = widthCm * kFigureUnitsPerCm / 2 - kMarginLeft - kMarginRight;
  return std::min(room, heightCm * kFigureUnitsPerCm - kMarginTop - kMarginBottom);
}

}  // namespace

void CheckFigureSize(double widthCm, double heightCm) {
  if (panelSide(widthCm, heightCm) >= kMinPanelCm * kFigureUnitsPerCm - 1e-9) return;  // cm carry decimal rounding
  char buffer[200];
  std::snprintf(buffer, sizeof buffer,
                "the figure size %gx%g cm leaves the panels less than %g cm square: make it at least %gx%g cm",
                widthCm, heightCm, kMinPanelCm,
                (2 * (kMinPanelCm * kFigureUnitsPerCm + kMarginLeft + kMarginRight)) / kFigureUnitsPerCm,
                (kMinPanelCm * kFigureUnitsPerCm + kMarginTop + kMarginBottom) / kFigureUnitsPerCm);
  throw MarquelinError(buffer);
}

std::pair<PanelFrame, PanelFrame> FigureFrames(const FigureData& data, double widthCm, double heightCm) {
  CheckFigureSize(widthCm, heightCm);
  const double width = widthCm * kFigureUnitsPerCm, height = heightCm * kFigureUnitsPerCm;
  const double room = width / 2 - kMarginLeft - kMarginRight;
  const double side = panelSide(widthCm, heightCm);
  // Each square sits centred in the room its half of the page leaves it.
  const double top = kMarginTop + (height - kMarginTop - kMarginBottom - side) / 2;
  const double indent = kMarginLeft + (room - side) / 2;
  PanelFrame roc{indent, top, side, data.roc.low, data.roc.high};
  PanelFrame zroc{width / 2 + indent, top, side, data.zroc.low, data.zroc.high};
  return {roc, zroc};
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

SceneShape bandShape(std::vector<std::pair<double, double>> outline) {
  SceneShape s;
  s.kind = SceneShape::Kind::Polygon;
  s.points = std::move(outline);
  s.stroke = kNone;
  s.fill = kGreen;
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

void addPanel(PlotScene& scene, const FigurePanel& panel, const PanelFrame& frame) {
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
    if (r.kind == FigureKind::Band) {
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
  clipped(evLine);
  SceneShape uvLine;
  uvLine.kind = SceneShape::Kind::Polyline;
  uvLine.points = uv;
  uvLine.stroke = kGreen;
  uvLine.strokeWidth = kCurveWidth;
  clipped(uvLine);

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
    SceneShape point = dot(frame.toX(r.x), frame.toY(*r.y));
    const double room = point.radius + 1;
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
  for (int i = 0; i <= ticks; ++i) {
    const double v = panel.low + i * panel.tickStep;
    const double x = frame.toX(v), y = frame.toY(v);
    scene.shapes.push_back(SceneLine(x, bottom, x, bottom + kTick, kBlack, kFrameWidth));
    scene.shapes.push_back(SceneLine(frame.left - kTick, y, frame.left, y, kBlack, kFrameWidth));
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

PlotScene FigureScene(const FigureData& data, double widthCm, double heightCm) {
  const auto [rocFrame, zrocFrame] = FigureFrames(data, widthCm, heightCm);
  PlotScene scene;
  scene.width = static_cast<int>(std::lround(widthCm * kFigureUnitsPerCm));
  scene.height = static_cast<int>(std::lround(heightCm * kFigureUnitsPerCm));
  scene.unitsPerCm = kFigureUnitsPerCm;
  addPanel(scene, data.roc, rocFrame);
  addPanel(scene, data.zroc, zrocFrame);

  // Key, lower right of the ROC panel (below the chance line, where a ROC
  // above chance leaves room): a sample of each mark beside its name.
  const bool band = std::any_of(data.roc.rows.begin(), data.roc.rows.end(),
                                [](const FigureRow& r) { return r.kind == FigureKind::Band; });
  std::vector<std::string> keys{"Data, 95% CI", "Unequal-variance fit"};
  if (band) keys.push_back("95% confidence band");
  keys.push_back("Equal-variance fit");
  keys.push_back("Chance");
  const double keyLeft = rocFrame.left + 0.4 * rocFrame.side, keyWidth = 50;
  const double bottom = rocFrame.top + rocFrame.side;
  for (size_t i = 0; i < keys.size(); ++i) {
    const double y = bottom - 30 - static_cast<double>(keys.size() - 1 - i) * kLineHeight;
    const std::string& key = keys[i];
    if (key == keys[0]) {
      scene.shapes.push_back(SceneLine(keyLeft + 10, y, keyLeft + keyWidth - 10, y, kDarkGrey, kThinWidth));
      scene.shapes.push_back(dot(keyLeft + keyWidth / 2, y));
    } else if (key == "Unequal-variance fit") {
      scene.shapes.push_back(SceneLine(keyLeft, y, keyLeft + keyWidth, y, kGreen, kCurveWidth));
    } else if (key == "95% confidence band") {
      scene.shapes.push_back(bandShape({{keyLeft, y - 8}, {keyLeft + keyWidth, y - 8}, {keyLeft + keyWidth, y + 8},
                                        {keyLeft, y + 8}}));
    } else if (key == "Equal-variance fit") {
      scene.shapes.push_back(SceneLine(keyLeft, y, keyLeft + keyWidth, y, kBlue, kCurveWidth, kDashed));
    } else {
      scene.shapes.push_back(SceneLine(keyLeft, y, keyLeft + keyWidth, y, kGrey, kThinWidth, kDotted));
    }
    scene.shapes.push_back(
        textShape(keyLeft + keyWidth + 12, y - kGlyphCentre * kLegendFont, key, kLegendFont, SceneShape::Align::Left));
  }

  // Fitted values, and what the z-ROC panel leaves out, lower right of the z-ROC panel.
  std::vector<std::string> lines = data.zroc.notes;
  lines.insert(lines.end(), data.statistics.begin(), data.statistics.end());
  const double zBottom = zrocFrame.top + zrocFrame.side, zRight = zrocFrame.left + zrocFrame.side;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double y = zBottom - 30 - static_cast<double>(lines.size() - 1 - i) * kLineHeight;
    scene.shapes.push_back(
        textShape(zRight - 16, y - kGlyphCentre * kLegendFont, lines[i], kLegendFont, SceneShape::Align::Right));
  }
  return scene;
}

std::string FigureDataCsv(const FigureData& data) {
  std::string out = "panel,kind,x,y,x_lower,x_upper,y_lower,y_upper\n";
  auto number = [](const std::optional<double>& v) {
    if (!v) return std::string();
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *v);
    return std::string(buffer, result.ptr);
  };
  for (const FigurePanel* panel : {&data.roc, &data.zroc}) {
    for (const FigureRow& r : panel->rows) {
      static const char* const kKinds[] = {"point", "uv_curve", "ev_curve", "band"};
      out += panel->name + "," + kKinds[static_cast<int>(r.kind)] + "," + number(r.x) + "," + number(r.y) + "," +
             number(r.xLower) + "," + number(r.xUpper) + "," + number(r.yLower) + "," + number(r.yUpper) + "\n";
    }
  }
  return out;
}

}  // namespace marquelin
