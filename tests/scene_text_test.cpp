// A scene handed to the renderer module as text: every shape comes back with
// every field, so that its SVG is the same bytes; broken text is refused.
#include <string>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "formats/figure_scene.h"
#include "formats/scene_text.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

TEST(SceneText, AFigureComesBackAsTheSameSvg) {
  SetExtendedPrecision();
  std::vector<FigureCondition> conditions(2);
  for (size_t c = 0; c < 2; ++c) {
    conditions[c].name = c == 0 ? "A" : "B";
    conditions[c].counts.CategoryCount = 3;
    for (int i = 1; i <= 3; ++i) conditions[c].counts.NFreq[i] = 4 - i, conditions[c].counts.SFreq[i] = i + c;
    conditions[c].model = {"uv", {0.8L + c, 0.1L}, 0, 0.7L, 0.05L, false};
  }
  PlotScene scene = FigureScene(BuildConditionsFigureData(conditions), FigureLayout{});
  // Text with the escaped characters, an upward bold label, a fill opacity.
  SceneShape odd = SceneText(1.0 / 3, 2, "50% \t tab\nline\r%25", 7.25, true, {1, 2, 3});
  odd.bold = true;
  odd.align = SceneShape::Align::Right;
  odd.fontFamily = "DejaVu\tSans";
  odd.fillOpacity = 0.2;
  scene.shapes.push_back(odd);
  const SceneRequest back = ParseSceneRequest(SceneRequestText({scene, 450}));
  EXPECT_EQ(back.dpi, 450);
  EXPECT_EQ(SceneToSvg(back.scene), SceneToSvg(scene));
  const SceneShape& last = back.scene.shapes.back();
  EXPECT_EQ(last.text, odd.text);
  EXPECT_EQ(last.fontFamily, odd.fontFamily);
  EXPECT_EQ(last.points, odd.points);  // 1/3 to the last bit
  EXPECT_TRUE(last.upward && last.bold);
  EXPECT_EQ(last.fillOpacity, 0.2);
}

TEST(SceneText, BrokenTextIsRefused) {
  const std::string good = SceneRequestText({PlotScene{}, 300});
  for (const std::string& text : {std::string(), std::string("scene 1 2\n"), good + "0\t0x1p+0\n",
                                  good + "9\t\t0x0p+0\tnone\tnone\t0x1p+0\t\t0x1p+0\t0\t0\t0\t\t0x1p+0\t\t\n",
                                  good + "1\t0x1p+0\t0x0p+0\tnone\tnone\t0x1p+0\t\t0x1p+0\t0\t0\t0\t\t0x1p+0\t\t\n",
                                  good + "1\t\t0x0p+0\t1 2\tnone\t0x1p+0\t%zz\t0x1p+0\t0\t0\t0\t\t0x1p+0\t\t\n"})
    EXPECT_THROW(ParseSceneRequest(text), MarquelinError) << text;
}

}  // namespace
