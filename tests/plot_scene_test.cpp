// Plot scenes for papers: the ROC scene keeps the window plot's hand-checked
// pixel positions, the z-ROC scene puts points and fitted lines where the
// normal model says, and the SVG text carries them.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "extended_compare.h"
#include "formats/plot_scene.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

class PlotSceneTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExtendedPrecision();
    // Entries 3 and 2 give the (x, y) proportions that the ROC scene circles: (0.25, 0.75) and
    // (0.5, 0.5).
    state.CategoryCount = 3;
    state.NPrtn[3] = 0.25L;
    state.SPrtn[3] = 0.75L;
    state.NPrtn[2] = 0.5L;
    state.SPrtn[2] = 0.5L;
    state.DPrimeNE = 1;
    state.RNE = 2;
    state.DPrimeEq = 1;
  }
  // Returns pointers into scene.shapes in drawing order, which stay valid only while the scene
  // lives; index 0 is the first shape of that kind drawn.
  std::vector<const SceneShape*> Shapes(const PlotScene& scene, SceneShape::Kind kind) const {
    std::vector<const SceneShape*> found;
    for (const SceneShape& s : scene.shapes)
      if (s.kind == kind) found.push_back(&s);
    return found;
  }
  TAnalysisState state;
};

using Point = std::pair<double, double>;

}  // namespace

TEST_F(PlotSceneTest, RocSceneUsesTheWindowPlotsPixelPositions) {
  const PlotScene scene = RocScene(state);
  const auto circles = Shapes(scene, SceneShape::Kind::Circle);
  ASSERT_EQ(circles.size(), 2u);  // categories 3 and 2
  // Pixels run x = 40 + 450 F and y = 460 - 450 H, so category 3 at (0.25, 0.75) lands at (152,
  // 122) and category 2 at (0.5, 0.5) at (265, 235).
  EXPECT_EQ(circles[0]->points[0], Point(152, 122));
  EXPECT_EQ(circles[1]->points[0], Point(265, 235));
  EXPECT_EQ(circles[0]->radius, 7);
  const auto curves = Shapes(scene, SceneShape::Kind::Polyline);
  ASSERT_EQ(curves.size(), 2u);
  const SceneShape& green = *curves[0];
  const SceneShape& blue = *curves[1];
  ASSERT_EQ(green.points.size(), 102u);  // the corner, then z = -5.0 .. 5.0
  EXPECT_EQ(green.stroke.green, 128);
  // Point 1 + 10(z + 5) sits at criterion z with F = Phi(-z); at z = 0 the green curve (DPrimeNE
  // 1, RNE 2) has H = Phi(0.5) = 0.691, y 149, and the blue one (d' 1) has H = Phi(1) = 0.841, y
  // 81.
  EXPECT_EQ(green.points[1], Point(490, 11));
  EXPECT_EQ(green.points[51], Point(265, 149));
  EXPECT_EQ(green.points[101], Point(40, 450));
  EXPECT_EQ(blue.points[0], Point(490, 10));
  EXPECT_EQ(blue.points[51], Point(265, 81));
  EXPECT_EQ(blue.points[101], Point(40, 460));
}

TEST_F(PlotSceneTest, RocSceneOfOneCategoryHasOnlyTheEqualVarianceCurve) {
  // A single category leaves no cumulative point to circle and drops the unequal-variance curve.
  state.CategoryCount = 1;
  const PlotScene scene = RocScene(state);
  EXPECT_TRUE(Shapes(scene, SceneShape::Kind::Circle).empty());
  EXPECT_EQ(Shapes(scene, SceneShape::Kind::Polyline).size(), 1u);
}

TEST_F(PlotSceneTest, ZRocScenePlacesPointsAtTheirZScoresAndTheLinesOnTheModel) {
  // Category 3: F = 0.5, H = Phi(1): z = (0, 1). Category 2: H = 1, no finite z.
  state.NPrtn[3] = 0.5L;
  state.SPrtn[3] = 0.5L * std::erfc(-1 / std::sqrt(2.0L));
  state.NPrtn[2] = 0.75L;
  state.SPrtn[2] = 1;
  const PlotScene scene = ZRocScene(state);
  // z from -3 to 3 over columns 60..480 and rows 440..20: 70 pixels per unit.
  const auto toX = [](double z) { return 60 + (z + 3) * 70; };
  // For example toX(0) = 270 and toY(1) = 440 - 4 × 70 = 160, which is where the category 3 circle
  // must sit.
  const auto toY = [](double z) { return 440 - (z + 3) * 70; };
  const auto circles = Shapes(scene, SceneShape::Kind::Circle);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_NEAR(circles[0]->points[0].first, toX(0), 1e-9);
  EXPECT_NEAR(circles[0]->points[0].second, toY(1), 1e-9);

  // Fitted lines: zH = zF + 1 (blue) and zH = (zF + 1) / 2 (green).
  int checkedLines = 0;
  for (const SceneShape* s : Shapes(scene, SceneShape::Kind::Line)) {
    const bool blue = s->stroke.blue == 255 && s->stroke.red == 0;
    const bool green = s->stroke.green == 128;
    const double length = std::hypot(s->points[1].first - s->points[0].first, s->points[1].second - s->points[0].second);
    // The 100-pixel floor tells the fitted lines apart from shorter legend strokes that share
    // their colour and width.
    if (s->strokeWidth != 2 || !(blue || green) || length < 100) continue;  // not a legend sample
    for (const auto& [x, y] : s->points) {
      // Inverting toX and toY: pixel (270, 160) gives zF 0 and zH 1.
      const double zF = (x - 60) / 70 - 3, zH = (440 - y) / 70 - 3;
      EXPECT_NEAR(zH, blue ? zF + 1 : (zF + 1) / 2, 1e-9);
      // Both ends of each line must be clipped to the plotted band -3..3, with 1e-9 left for
      // rounding.
      EXPECT_GE(zH, -3 - 1e-9);
      EXPECT_LE(zH, 3 + 1e-9);
    }
    ++checkedLines;
  }
  EXPECT_EQ(checkedLines, 2);
  bool noted = false;
  for (const SceneShape* t : Shapes(scene, SceneShape::Kind::Text))
    noted = noted || t->text == "1 point lies at 0 or 1 or off the plot and is not shown";
  EXPECT_TRUE(noted);
}

TEST(InverseNormalCDF, MatchesTabulatedQuantiles) {
  SetExtendedPrecision();
  EXPECT_EXTENDED_NEAR(InverseNormalCDF(0.975L), 1.959963984540054L, 1e-15L);
  // The median's quantile is exactly 0, so a tighter tolerance applies there.
  EXPECT_EXTENDED_NEAR(InverseNormalCDF(0.5L), 0, 1e-18L);
  EXPECT_EXTENDED_NEAR(InverseNormalCDF(0.1L), -1.281551565544601L, 1e-15L);
}

TEST(SceneToSvg, WritesEveryShapeWithItsColours) {
  PlotScene scene;
  scene.width = 100;
  scene.height = 50;
  SceneShape c;
  c.kind = SceneShape::Kind::Circle;
  // The circle lies outside the 100 by 50 view yet is still written: shapes are not clipped to the
  // scene size.
  c.points = {{152, 122}};
  c.radius = 7;
  c.stroke = {255, 0, 0};
  c.fill = {255, 255, 255};
  scene.shapes.push_back(c);
  SceneShape t;
  t.kind = SceneShape::Kind::Text;
  t.points = {{10, 20}};
  t.text = "a<b & \"c\"";
  t.fontSize = 20;
  t.fill = {0, 0, 0};
  t.stroke.none = true;
  scene.shapes.push_back(t);
  // A white rectangle over the whole scene comes first and colours are written as #rrggbb; the
  // text has no stroke attribute, its y moves from 20 to 37 for a 20-unit font, and <, & and quote
  // become entities.
  EXPECT_EQ(SceneToSvg(scene),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"100\" height=\"50\" "
            "viewBox=\"0 0 100 50\">\n"
            "<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" fill=\"#ffffff\"/>\n"
            "<circle cx=\"152\" cy=\"122\" r=\"7\" fill=\"#ffffff\" stroke=\"#ff0000\" stroke-width=\"1\"/>\n"
            "<text x=\"10\" y=\"37\" font-family=\"IPAPGothic, sans-serif\" font-size=\"20\" fill=\"#000000\">"
            "a&lt;b &amp; &quot;c&quot;</text>\n"
            "</svg>\n");
}
