// Plots for papers as vector scenes: the ROC plot with the window's geometry
// (500 x 500, unit square at columns 40..490 and rows 460..10, red points,
// green unequal-variance and blue equal-variance curves) and the z-ROC plot
// (z of the false-alarm rate against z of the hit rate, with the fitted lines
// of slope 1 and 1/R). A scene is plain data: SceneToSvg writes it as SVG,
// and the window library paints it onto an image for PNG files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/analysis_state.h"

namespace marquelin {

struct SceneColour {
  uint8_t red = 0, green = 0, blue = 0;
  bool none = false;  // no fill / no stroke
};

struct SceneShape {
  enum class Kind { Rectangle, Line, Polyline, Polygon, Circle, Text };
  enum class Align { Left, Centre, Right };  // of text, about its anchor's column
  Kind kind = Kind::Line;
  std::vector<std::pair<double, double>> points;  // corners, ends, vertices, centre or text anchor
  double radius = 0;
  SceneColour stroke;
  SceneColour fill{255, 255, 255, true};
  double strokeWidth = 1;
  std::string text;       // UTF-8
  double fontSize = 20;   // pixels
  bool upward = false;    // text turned a quarter counter-clockwise, reading upward
  Align align = Align::Left;
  bool bold = false;
  std::string fontFamily;   // empty: IPAPGothic, the window plot's face
  double fillOpacity = 1;   // of a polygon's fill
  std::vector<double> dashes;  // dash and gap lengths in scene units; empty: solid
  std::optional<std::array<double, 4>> clip;  // left, top, right, bottom: nothing drawn outside
};

struct PlotScene {
  int width = 500;
  int height = 500;
  double unitsPerCm = 0;  // when set, the SVG states its size in centimetres
  std::vector<SceneShape> shapes;  // painted in order, later over earlier
};

// A line from (x1, y1) to (x2, y2), solid unless dashes are given.
SceneShape SceneLine(double x1, double y1, double x2, double y2, SceneColour colour, double width,
                     std::vector<double> dashes = {});

// Text anchored at (x, y), filled with fill and drawn without an outline.
SceneShape SceneText(double x, double y, std::string content, double size, bool upward, SceneColour fill);

// The ROC plot of a completed run, with the same pixel coordinates as the
// window's plot. A floating-point fault in a curve raises FloatingPointFault.
PlotScene RocScene(const TAnalysisState& state);

// The z-ROC plot of a completed run: the empirical points (z(NPrtn), z(SPrtn))
// of categories N..2 that lie strictly between 0 and 1, the equal-variance
// line zH = zF + d'Eq and the unequal-variance line zH = (zF + d') / R.
PlotScene ZRocScene(const TAnalysisState& state);

// SVG 1.1 text of the scene.
std::string SceneToSvg(const PlotScene& scene);

// Inverse of NormalCDF for 0 < p < 1 (bisection to the last bit).
Extended InverseNormalCDF(Extended p);

}  // namespace marquelin
