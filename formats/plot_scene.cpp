/*
 * Builds the ROC and z-ROC plots as lists of shapes in fixed pixel coordinates, and writes any
 * scene as SVG. The local helpers, SceneLine and SceneText fill in SceneShape values; RocScene and
 * ZRocScene read the category proportions and fitted parameters of a TAnalysisState. SceneToSvg
 * emits the shapes in list order, so each is painted over those before it. The y axis grows
 * downward, so higher probabilities and z scores are placed by subtracting from a bottom
 * coordinate.
 */
#include "formats/plot_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/normal.h"
#include "model/roc_curve.h"

namespace marquelin {

namespace {

const SceneColour kBlack{0, 0, 0};
const SceneColour kWhite{255, 255, 255};
const SceneColour kRed{255, 0, 0};
const SceneColour kGreen{0, 128, 0};
const SceneColour kBlue{0, 0, 255};
const SceneColour kGrey{192, 192, 192};
// The none flag makes svgColour write "none"; text uses it as its stroke, so only the fill draws
// the letters.
const SceneColour kNone{0, 0, 0, true};

SceneShape line(double x1, double y1, double x2, double y2, SceneColour colour, double width = 1) {
  return SceneLine(x1, y1, x2, y2, colour, width);
}

SceneShape rectangle(double x1, double y1, double x2, double y2, SceneColour stroke, SceneColour fill, double width) {
  SceneShape s;
  s.kind = SceneShape::Kind::Rectangle;
  s.points = {{x1, y1}, {x2, y2}};
  s.stroke = stroke;
  s.fill = fill;
  s.strokeWidth = width;
  return s;
}

// Filled white, so a circle hides the lines and curves drawn under it.
SceneShape circle(double x, double y, double radius, SceneColour stroke) {
  SceneShape s;
  s.kind = SceneShape::Kind::Circle;
  s.points = {{x, y}};
  s.radius = radius;
  s.stroke = stroke;
  s.fill = kWhite;
  return s;
}

// Text with its top-left corner at (x, y), or, turned upward, starting at
// (x, y) with the tops of its letters toward the left.
SceneShape text(double x, double y, std::string content, double size = 20, bool upward = false,
                SceneColour colour = kBlack) {
  return SceneText(x, y, std::move(content), size, upward, colour);
}

// Two lowercase hex digits per channel: kGreen gives "#008000".
std::string svgColour(const SceneColour& c) {
  if (c.none) return "none";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.red, c.green, c.blue);
  return buffer;
}

// Six significant digits, in the shorter of fixed and exponent form: 0.1234567 gives "0.123457",
// and 420 gives "420".
std::string svgNumber(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

// Escapes the characters that would end text content or a double-quoted attribute; all other
// bytes, UTF-8 included, are copied.
std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

SceneShape SceneLine(double x1, double y1, double x2, double y2, SceneColour colour, double width,
                     std::vector<double> dashes) {
  SceneShape s;
  s.kind = SceneShape::Kind::Line;
  s.points = {{x1, y1}, {x2, y2}};
  s.stroke = colour;
  s.strokeWidth = width;
  s.dashes = std::move(dashes);
  return s;
}

SceneShape SceneText(double x, double y, std::string content, double size, bool upward, SceneColour fill) {
  SceneShape s;
  s.kind = SceneShape::Kind::Text;
  s.points = {{x, y}};
  s.text = std::move(content);
  s.fontSize = size;
  s.upward = upward;
  s.fill = fill;
  s.stroke = kNone;
  return s;
}

// The quantile that BisectedQuantile finds for NormalCDF at p; ZRocScene calls it only for p
// strictly between 0 and 1.
Extended InverseNormalCDF(Extended p) { return BisectedQuantile(NormalCDF, p); }

PlotScene RocScene(const TAnalysisState& state) {
  PlotScene scene;
  scene.shapes.push_back(text(200, 470, "P(Yes|N)"));
  scene.shapes.push_back(text(11, 300, "P(Yes|S)", 20, true));
  scene.shapes.push_back(text(30, 470, "0.0"));
  scene.shapes.push_back(text(465, 470, "1.0"));
  scene.shapes.push_back(text(5, 440, "0.0"));
  scene.shapes.push_back(text(5, 10, "1.0"));
  // The frame runs from kRocOriginX one scale to the right, and from kRocOriginY one scale up, so
  // the origin is its bottom-left corner; the diagonal after it joins (0,0) to (1,1).
  scene.shapes.push_back(
      rectangle(kRocOriginX, kRocOriginY - kRocScale, kRocOriginX + kRocScale, kRocOriginY, kBlack, kWhite, 3));
  scene.shapes.push_back(line(kRocOriginX, kRocOriginY, kRocOriginX + kRocScale, kRocOriginY - kRocScale, kBlack));
  // Criteria run from CategoryCount down to 2, each plotted at its false-alarm and hit
  // proportions; index 1 is not drawn, and a count of 1 draws no points.
  for (int i = state.CategoryCount; i >= 2; --i) {
    const double x = kRocOriginX + RoundToPixel(kRocScale * state.NPrtn[i]);
    const double y = kRocOriginY - RoundToPixel(kRocScale * state.SPrtn[i]);
    scene.shapes.push_back(circle(x, y, 7, kRed));
  }
  // From the top-right corner through the vertices, as the window draws them.
  auto curve = [&](const RocCurve& points, SceneColour colour) {
    // Each curve starts at the top-right corner, the point (1,1), before the vertices
    // FittedRocCurve returns.
    SceneShape s;
    s.kind = SceneShape::Kind::Polyline;
    s.stroke = colour;
    s.points.push_back({kRocOriginX + kRocScale, kRocOriginY - kRocScale});
    for (const RocCurvePoint& p : points)
      s.points.push_back({RoundToPixel(p.pNoise * kRocScale + kRocOriginX), RoundToPixel(kRocOriginY - p.pSignal * kRocScale)});
    return s;
  };
  // The green curve needs more than one category; the blue curve from DPrimeEq is always drawn.
  if (state.CategoryCount > 1) scene.shapes.push_back(curve(FittedRocCurve(state.DPrimeNE, state.RNE, false), kGreen));
  scene.shapes.push_back(curve(FittedRocCurve(state.DPrimeEq, 1, true), kBlue));
  return scene;
}

PlotScene ZRocScene(const TAnalysisState& state) {
  PlotScene scene;
  const int N = state.CategoryCount;
  // The empirical points that have finite z scores.
  std::vector<std::pair<Extended, Extended>> points;
  int notShown = 0;
  for (int i = N; i >= 2; --i) {
    const Extended f = state.NPrtn[i], h = state.SPrtn[i];
    // A proportion of 0 or 1 has no finite z score, so such a point is counted as not shown
    // instead.
    if (f > 0 && f < 1 && h > 0 && h < 1)
      points.push_back({InverseNormalCDF(f), InverseNormalCDF(h)});
    else
      ++notShown;
  }
  // A square z range covering -3..3 and every point, up to -6..6.
  Extended low = -3, high = 3;
  for (const auto& [zf, zh] : points) {
    // Each point widens the range to whole numbers with half a unit to spare: zF = -3.7 gives
    // floor(-4.2) = -5 as low. The clamp after the loop keeps the range within -6..6.
    low = std::min({low, std::floor(zf - 0.5L), std::floor(zh - 0.5L)});
    high = std::max({high, std::ceil(zf + 0.5L), std::ceil(zh + 0.5L)});
  }
  low = std::max<Extended>(low, -6);
  high = std::min<Extended>(high, 6);
  const double left = 60, right = 480, top = 20, bottom = 440;
  const double span = static_cast<double>(high - low);
  // Linear maps onto the 420-pixel square, with y inverted: with low -3 and high 3, z = 0 lands at
  // x = 270 and y = 230.
  auto toX = [&](Extended z) { return left + static_cast<double>(z - low) / span * (right - left); };
  auto toY = [&](Extended z) { return bottom - static_cast<double>(z - low) / span * (bottom - top); };

  scene.shapes.push_back(rectangle(left, top, right, bottom, kBlack, kWhite, 2));
  // low and high are whole numbers, so the loop hits both; grey lines go only at the inner values,
  // since the ends are the frame.
  for (int z = static_cast<int>(low); z <= static_cast<int>(high); ++z) {
    const double x = toX(z), y = toY(z);
    if (z != low && z != high) {
      scene.shapes.push_back(line(x, top, x, bottom, kGrey));
      scene.shapes.push_back(line(left, y, right, y, kGrey));
    }
    // Negative labels start further left to make room for the minus sign.
    scene.shapes.push_back(text(x - (z < 0 ? 9 : 5), bottom + 4, std::to_string(z), 14));
    scene.shapes.push_back(text(left - (z < 0 ? 24 : 16), y - 8, std::to_string(z), 14));
  }
  scene.shapes.push_back(text(200, 468, "z(P(Yes|N))"));
  scene.shapes.push_back(text(4, 300, "z(P(Yes|S))", 20, true));

  // A line zH = a + b zF, clipped to the square.
  auto fittedLine = [&](Extended intercept, Extended slope, SceneColour colour) {
    Extended z1 = low, z2 = high;
    auto zh = [&](Extended zf) { return intercept + slope * zf; };
    // For a rising line, zF is narrowed to where zH stays in range: intercept 1 and slope 1 on
    // -3..3 give z1 = -3 and z2 = min(3, 2) = 2.
    if (slope > 0) {
      z1 = std::max(z1, (low - intercept) / slope);
      z2 = std::min(z2, (high - intercept) / slope);
    }
    // A line that misses the square leaves an empty or reversed span and draws nothing.
    if (!(z1 < z2)) return;
    SceneShape s = line(toX(z1), toY(zh(z1)), toX(z2), toY(zh(z2)), colour, 2);
    scene.shapes.push_back(s);
  };
  // Unequal variance uses intercept DPrimeNE/RNE and slope 1/RNE; equal variance uses intercept
  // DPrimeEq and slope 1.
  if (N > 1) fittedLine(state.DPrimeNE / state.RNE, 1 / state.RNE, kGreen);
  fittedLine(state.DPrimeEq, 1, kBlue);
  for (const auto& [zf, zh] : points) {
    // Points outside the clamped range add to the same count as those with infinite z; points are
    // drawn after the lines so their circles sit on top.
    if (zf >= low && zf <= high && zh >= low && zh <= high) {
      scene.shapes.push_back(circle(toX(zf), toY(zh), 6, kRed));
    } else {
      ++notShown;
    }
  }

  // A legend in the top-left corner, whose sample lines match the width of the fitted lines.
  scene.shapes.push_back(line(70, 34, 95, 34, kGreen, 2));
  scene.shapes.push_back(text(100, 26, "unequal variance, slope 1/R", 14));
  scene.shapes.push_back(line(70, 54, 95, 54, kBlue, 2));
  scene.shapes.push_back(text(100, 46, "equal variance, slope 1", 14));
  if (notShown > 0) {
    scene.shapes.push_back(text(70, 410, std::to_string(notShown) +
                                             (notShown == 1 ? " point lies" : " points lie") +
                                             " at 0 or 1 or off the plot and is not shown", 14));
  }
  return scene;
}

std::string SceneToSvg(const PlotScene& scene) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const bool inCm = scene.unitsPerCm > 0;
  // When unitsPerCm is set, the size is given in centimetres (width 960 at 40 units per cm gives
  // "24cm"); the viewBox keeps scene units, so the shapes need no scaling.
  const std::string width = inCm ? svgNumber(scene.width / scene.unitsPerCm) + "cm" : std::to_string(scene.width);
  const std::string height = inCm ? svgNumber(scene.height / scene.unitsPerCm) + "cm" : std::to_string(scene.height);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + width + "\" height=\"" + height +
         "\" viewBox=\"0 0 " + std::to_string(scene.width) + " " + std::to_string(scene.height) + "\">\n";
  int clips = 0;  // clip paths written so far, for their ids
  // An opaque white background under every shape.
  out += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(scene.width) + "\" height=\"" +
         std::to_string(scene.height) + "\" fill=\"#ffffff\"/>\n";
  for (const SceneShape& s : scene.shapes) {
    // The stroke attributes, with dashes joined by commas, are built once and appended to
    // whichever element the shape becomes.
    std::string stroke = " stroke=\"" + svgColour(s.stroke) + "\" stroke-width=\"" + svgNumber(s.strokeWidth) + "\"";
    if (!s.dashes.empty()) {
      stroke += " stroke-dasharray=\"";
      for (size_t i = 0; i < s.dashes.size(); ++i) stroke += (i ? "," : "") + svgNumber(s.dashes[i]);
      stroke += "\"";
    }
    // Each clipped shape gets its own clip path, numbered clip1, clip2 and so on, and is wrapped
    // in a group that is closed after the shape.
    if (s.clip) {
      const auto [x1, y1, x2, y2] = *s.clip;
      ++clips;
      out += "<clipPath id=\"clip" + std::to_string(clips) + "\"><rect x=\"" + svgNumber(x1) + "\" y=\"" +
             svgNumber(y1) + "\" width=\"" + svgNumber(x2 - x1) + "\" height=\"" + svgNumber(y2 - y1) +
             "\"/></clipPath>\n<g clip-path=\"url(#clip" + std::to_string(clips) + ")\">\n";
    }
    switch (s.kind) {
      case SceneShape::Kind::Rectangle: {
        const auto [x1, y1] = s.points[0];
        const auto [x2, y2] = s.points[1];
        // min and fabs accept the two corners in any order and keep width and height positive.
        out += "<rect x=\"" + svgNumber(std::min(x1, x2)) + "\" y=\"" + svgNumber(std::min(y1, y2)) + "\" width=\"" +
               svgNumber(std::fabs(x2 - x1)) + "\" height=\"" + svgNumber(std::fabs(y2 - y1)) + "\" fill=\"" +
               svgColour(s.fill) + "\"" + stroke + "/>\n";
        break;
      }
      case SceneShape::Kind::Line:
        out += "<line x1=\"" + svgNumber(s.points[0].first) + "\" y1=\"" + svgNumber(s.points[0].second) +
               "\" x2=\"" + svgNumber(s.points[1].first) + "\" y2=\"" + svgNumber(s.points[1].second) + "\"" + stroke +
               "/>\n";
        break;
      case SceneShape::Kind::Polyline: {
        // A polyline is never filled, whatever its fill field holds.
        out += "<polyline fill=\"none\"" + stroke + " points=\"";
        for (size_t i = 0; i < s.points.size(); ++i)
          out += (i ? " " : "") + svgNumber(s.points[i].first) + "," + svgNumber(s.points[i].second);
        out += "\"/>\n";
        break;
      }
      case SceneShape::Kind::Polygon: {
        out += "<polygon fill=\"" + svgColour(s.fill) + "\"";
        if (s.fillOpacity != 1) out += " fill-opacity=\"" + svgNumber(s.fillOpacity) + "\"";
        out += stroke + " points=\"";
        for (size_t i = 0; i < s.points.size(); ++i)
          out += (i ? " " : "") + svgNumber(s.points[i].first) + "," + svgNumber(s.points[i].second);
        out += "\"/>\n";
        break;
      }
      case SceneShape::Kind::Circle:
        out += "<circle cx=\"" + svgNumber(s.points[0].first) + "\" cy=\"" + svgNumber(s.points[0].second) +
               "\" r=\"" + svgNumber(s.radius) + "\" fill=\"" + svgColour(s.fill) + "\"" + stroke + "/>\n";
        break;
      case SceneShape::Kind::Text: {
        // The anchor is the text's top-left corner; SVG places the baseline,
        // about 0.85 of the font size below the top.
        const double baseline = 0.85 * s.fontSize;
        // The baseline offset for size 20 is 17, so a level text anchored at y = 10 is written
        // with y = 27.
        const auto [x, y] = s.points[0];
        std::string font = "font-family=\"" + (s.fontFamily.empty() ? std::string("IPAPGothic") : s.fontFamily) +
                           ", sans-serif\" font-size=\"" + svgNumber(s.fontSize) + "\" fill=\"" + svgColour(s.fill) +
                           "\"";
        if (s.bold) font += " font-weight=\"bold\"";
        // Left alignment is SVG's default start anchor, so only the other two write text-anchor.
        if (s.align != SceneShape::Align::Left)
          font += s.align == SceneShape::Align::Centre ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
        // Upward text is set at the origin, turned a quarter turn counterclockwise and moved to (x
        // + baseline, y), so its baseline lies that far right of x and the tops of its letters
        // face left.
        if (s.upward) {
          out += "<text x=\"0\" y=\"0\" " + font + " transform=\"translate(" + svgNumber(x + baseline) + "," +
                 svgNumber(y) + ") rotate(-90)\">" + xmlEscaped(s.text) + "</text>\n";
        } else {
          out += "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y + baseline) + "\" " + font + ">" +
                 xmlEscaped(s.text) + "</text>\n";
        }
        break;
      }
    }
    if (s.clip) out += "</g>\n";
  }
  return out + "</svg>\n";
}

}  // namespace marquelin
