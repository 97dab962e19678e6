// The figure for papers as data and as shapes. Expected values are hand
// calculations: Wilson intervals from their closed form (z = 1.959964),
// tabulated normal quantiles (z(0.2) = -0.841621, z(0.6) = 0.253347), the
// delta-method variance of zH = (zF + d') / R written out for one zF, and the
// page geometry of a 17 x 8 cm figure (margins of 1.4 cm left, 0.3 cm right,
// 0.4 cm top and 1.1 cm bottom around each panel in its half of the page:
// panels 6.5 cm square, the ROC square's left edge at 1.55 cm, both tops at
// 0.4 cm, the z-ROC square 8.5 cm further right).
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "analysis_data.h"
#include "common/errors.h"
#include "extended_compare.h"
#include "formats/figure_scene.h"
#include "formats/results_report.h"
#include "model/inference.h"
#include "model/rating_model.h"
#include "hand_made_figure.h"
#include "optimizer/fp_faults.h"

using namespace marquelin;

namespace {

using Point = std::pair<double, double>;

// Standard normal distribution function, computed as Φ(x) = erfc(−x/√2)/2. Tests compare against
// it in double precision. For example, phi(0) = 0.5 and phi(0.253347) ≈ 0.6.
double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The hand-made table and fit (points (0.2, 0.6) and (0.5, 0.9); d' = 1,
// R = 1.5), with both AICs and Az added.
class FigureSceneTest : public ::testing::Test {
protected:
  // Runs before every TEST_F, so each test starts from the same table and fit. The AIC, Az and SE
  // values are the ones the legend test expects to see formatted: 123.456 prints as 123.46, and an
  // SE of 0.0125 prints as 0.013 at three decimals.
  void SetUp() override {
    SetExtendedPrecision();
    marquelin::testing::SetHandMadeTable(state);
    fit = marquelin::testing::HandMadeFit();
    fit.aicNE = 123.456L;
    fit.aicEq = 125.5L;
    fit.az = 0.75L;
    fit.azStandardError = 0.0125L;
  }
  // Collects pointers to the panel's rows of one kind, in the panel's own order. The pointers
  // point into panel.rows, so the FigureData must outlive the returned vector. If no row has the
  // kind, the vector is empty.
  static std::vector<const FigureRow*> Rows(const FigurePanel& panel, FigureKind kind) {
    std::vector<const FigureRow*> rows;
    for (const FigureRow& r : panel.rows)
      if (r.kind == kind) rows.push_back(&r);
    return rows;
  }
  // The shapes drawn inside the panels (the legend's samples are not clipped).
  static std::vector<const SceneShape*> Drawn(const PlotScene& scene, SceneShape::Kind kind) {
    // Keeps the scene's drawing order. Tests therefore index the result positionally: dots[0] and
    // dots[1] are the ROC panel's points, and dots[2] and dots[3] are the z-ROC panel's.
    std::vector<const SceneShape*> found;
    for (const SceneShape& s : scene.shapes)
      if (s.kind == kind && s.clip) found.push_back(&s);
    return found;
  }
  // A fresh fixture is built for each test, so tests may alter state or fit before calling
  // BuildFigureData without affecting one another.
  TAnalysisState state;
  FigureFit fit;
};

}  // namespace

// Expected values follow from the Wilson closed form. For 50 of 100 the centre is exactly 0.5. The
// half-width is 1.959964/1.038416 × √(0.0025 + 0.000096) ≈ 0.096168, which gives 0.403832 and
// 0.596168.
TEST(WilsonInterval, MatchesTheClosedFormAndItsEnds) {
  SetExtendedPrecision();
  // WilsonInterval returns a (low, high) pair, unpacked here by structured binding.
  const auto [low, high] = WilsonInterval(50, 100);
  EXPECT_EXTENDED_NEAR(low, 0.40383153036600L, 1e-13L);
  EXPECT_EXTENDED_NEAR(high, 0.59616846963400L, 1e-13L);
  const auto [low6, high6] = WilsonInterval(6, 125);
  EXPECT_EXTENDED_NEAR(low6, 0.02218200559529L, 1e-13L);
  EXPECT_EXTENDED_NEAR(high6, 0.10077111031704L, 1e-13L);
  // No successes: [0, z^2 / (n + z^2)]; all successes: the mirror image.
  EXPECT_EQ(WilsonInterval(0, 10).first, 0);
  // z²/(n + z²) = 3.841459/13.841459 ≈ 0.277533 for n = 10.
  EXPECT_EXTENDED_NEAR(WilsonInterval(0, 10).second, 0.27753279986289L, 1e-13L);
  EXPECT_EXTENDED_NEAR(WilsonInterval(10, 10).first, 1 - 0.27753279986289L, 1e-13L);
  // With every trial a success, the upper bound must be exactly 1.
  EXPECT_EQ(WilsonInterval(10, 10).second, 1);
}

TEST_F(FigureSceneTest, PointsLieAtTheirProportionsWithWilsonIntervalsOnBothAxes) {
  // Builds the figure data from the fixture's table and its hand-made fit.
  const FigureData data = BuildFigureData(state, fit);
  const auto points = Rows(data.roc, FigureKind::Point);
  ASSERT_EQ(points.size(), 2u);  // categories 3 and 2, in that order
  // Proportions are compared with EXPECT_EQ, so the point's rate must equal the double literal
  // exactly.
  EXPECT_EQ(points[0]->x, 0.2);
  EXPECT_EQ(*points[0]->y, 0.6);
  EXPECT_EQ(points[1]->x, 0.5);
  EXPECT_EQ(*points[1]->y, 0.9);
  // These are the same bounds as WilsonInterval(50, 100), so the point's horizontal bar is the
  // Wilson interval of its noise count.
  EXPECT_NEAR(*points[1]->xLower, 0.40383153036600, 1e-13);  // 50 of 100 noise trials
  EXPECT_NEAR(*points[1]->xUpper, 0.59616846963400, 1e-13);
  // The signal-side interval is only required to bracket the observed hit rate.
  EXPECT_LT(*points[0]->yLower, 0.6);
  EXPECT_GT(*points[0]->yUpper, 0.6);

  const auto zPoints = Rows(data.zroc, FigureKind::Point);
  ASSERT_EQ(zPoints.size(), 2u);
  // z(0.2) = −0.841621, the probit of the first point's false-alarm rate.
  EXPECT_NEAR(zPoints[0]->x, -0.8416212335729142, 1e-12);
  EXPECT_NEAR(*zPoints[0]->y, 0.2533471031357998, 1e-12);
  // The lower end of the second point's x bar, carried into z. The Wilson bound 0.4038315 maps to
  // −0.243442.
  EXPECT_NEAR(*zPoints[1]->xLower, -0.24344193569806, 1e-11);  // z(0.4038315)
  // These z values keep the z-ROC axis at its range of −3 to 3.
  EXPECT_EQ(data.zroc.low, -3);
  EXPECT_EQ(data.zroc.high, 3);

  // On the page: (0.2, 0.6) at 1.55 cm + 0.2 x 6.5 cm across and 0.4 cm +
  // 0.4 x 6.5 cm down; its z-ROC twin (z + 3) / 6 of the square along.
  const PlotScene scene = FigureScene(data, FigureLayout{});
  // With the default 17 × 8 cm page the legend does not go below the panels.
  EXPECT_FALSE(FigureGeometryOf(data, FigureLayout{}).legendBelow);
  // At 100 scene units per cm, 17 × 8 cm gives 1700 × 800 units.
  EXPECT_EQ(scene.width, 1700);
  EXPECT_EQ(scene.height, 800);
  const auto dots = Drawn(scene, SceneShape::Kind::Circle);
  ASSERT_EQ(dots.size(), 4u);
  // The x position is 155 + 0.2 × 650 = 285 units. The y position is 40 + (1 − 0.6) × 650 = 300,
  // because y grows downward from the panel's top.
  EXPECT_NEAR(dots[0]->points[0].first, 285, 1e-9);
  EXPECT_NEAR(dots[0]->points[0].second, 300, 1e-9);
  // The z-ROC square starts at 155 + 850 = 1005. The x value is 1005 + (−0.841621 + 3)/6 × 650 =
  // 1238.824. The y value is 40 + (3 − 0.253347)/6 × 650 = 337.554.
  EXPECT_NEAR(dots[2]->points[0].first, 1238.8243663629, 1e-6);
  EXPECT_NEAR(dots[2]->points[0].second, 337.5540638270, 1e-6);
}

TEST_F(FigureSceneTest, BandHasTheDeltaMethodWidthAndContainsItsCurve) {
  // Reading the worked variance through: √0.0177778 = 0.133333, and 1.959964 × 0.133333 =
  // 0.261329. This gives a band from 0.405338 to 0.927995 around 2/3.
  const FigureData data = BuildFigureData(state, fit);
  // At zF = 0: zH = d'/R = 2/3 and var = 0.04/R^2 - 2 (1/R)(2/3) 0.005 +
  // (2/3)^2 0.01 = 0.0177778, so the band is 2/3 +- 1.959964 x 0.133333.
  bool checkedZ = false, checkedRoc = false;
  for (const FigureRow* r : Rows(data.zroc, FigureKind::Band)) {
    // Only the band row at z(FA) = 0 is checked. The flags below make the test fail if the band's
    // grid has no row there.
    if (r->x != 0) continue;
    EXPECT_NEAR(*r->yLower, 0.40533813539466, 1e-12);
    EXPECT_NEAR(*r->yUpper, 0.92799519793867, 1e-12);
    checkedZ = true;
  }
  for (const FigureRow* r : Rows(data.roc, FigureKind::Band)) {
    // F = 0.5 is z(FA) = 0, so the ROC band's limits must be the z-ROC limits mapped through phi.
    if (r->x != 0.5) continue;
    EXPECT_NEAR(*r->yLower, phi(0.40533813539466), 1e-12);
    EXPECT_NEAR(*r->yUpper, phi(0.92799519793867), 1e-12);
    checkedRoc = true;
  }
  // Without these flags, a band lacking the sampled abscissa would pass vacuously.
  EXPECT_TRUE(checkedZ);
  EXPECT_TRUE(checkedRoc);

  // Band and curve share one x grid, row for row. Band rows carry only the interval, with no y,
  // and they must enclose the curve at every sample.
  for (const FigurePanel* panel : {&data.roc, &data.zroc}) {
    const auto band = Rows(*panel, FigureKind::Band);
    const auto curve = Rows(*panel, FigureKind::UvCurve);
    ASSERT_EQ(band.size(), curve.size()) << panel->name;
    // More than 100 samples are required, so the band is drawn as a smooth outline rather than a
    // few segments.
    ASSERT_GT(band.size(), 100u);
    for (size_t i = 0; i < band.size(); ++i) {
      ASSERT_EQ(band[i]->x, curve[i]->x);
      EXPECT_FALSE(band[i]->y.has_value());
      EXPECT_LE(*band[i]->yLower, *curve[i]->y) << panel->name << " at x = " << band[i]->x;
      EXPECT_GE(*band[i]->yUpper, *curve[i]->y) << panel->name << " at x = " << band[i]->x;
    }
  }
  // The ROC curves and band close at the corners.
  const auto curve = Rows(data.roc, FigureKind::UvCurve);
  EXPECT_EQ(curve.front()->x, 0);
  EXPECT_EQ(*curve.front()->y, 0);
  EXPECT_EQ(curve.back()->x, 1);
  EXPECT_EQ(*curve.back()->y, 1);
}

TEST_F(FigureSceneTest, CsvHoldsExactlyTheCoordinatesThatAreDrawn) {
  const FigureData data = BuildFigureData(state, fit);
  const PlotScene scene = FigureScene(data, FigureLayout{});
  // frames[0] is the ROC square and frames[1] is the z-ROC square. Their toX and toY map data to
  // page units.
  const std::vector<PanelFrame> frames = FigureGeometryOf(data, FigureLayout{}).frames;
  ASSERT_EQ(frames.size(), 2u);
  const PanelFrame& rocFrame = frames[0];
  const PanelFrame& zrocFrame = frames[1];
  const std::string csv = FigureDataCsv(data);
  std::istringstream lines(csv);
  std::string line;
  // The first line is the header. Every later line is a data row with eight cells.
  std::getline(lines, line);
  EXPECT_EQ(line, "panel,kind,x,y,x_lower,x_upper,y_lower,y_upper");

  // Every row, mapped onto the page, in the order its shape draws it.
  std::map<std::string, std::vector<Point>> expected;  // "<panel> <shape>" -> vertices
  // Counts data rows, so the test can check that each figure row is written exactly once.
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, ',')) cells.push_back(cell);
    // getline stops at the last delimiter and drops a final empty field. For example,
    // "roc,uv_curve,0,0,,,," yields seven cells, so one empty cell is added back.
    if (line.back() == ',') cells.push_back("");
    ASSERT_EQ(cells.size(), 8u) << line;
    // Any panel name other than "roc" is mapped with the z-ROC frame.
    const PanelFrame& frame = cells[0] == "roc" ? rocFrame : zrocFrame;
    auto value = [&](size_t i) { return std::stod(cells[i]); };
    const std::string& kind = cells[1];
    // A band row yields two vertices at the same x: y_upper (cell 7) goes to the upper edge and
    // y_lower (cell 6) to the lower edge. Its y cell must be empty.
    if (kind == "band") {
      EXPECT_TRUE(cells[3].empty()) << line;
      expected[cells[0] + " upper"].push_back({frame.toX(value(2)), frame.toY(value(7))});
      expected[cells[0] + " lower"].push_back({frame.toX(value(2)), frame.toY(value(6))});
    } else {
      // Every other row is keyed by panel and kind, for example "roc point" or "zroc uv_curve".
      expected[cells[0] + " " + kind].push_back({frame.toX(value(2)), frame.toY(value(3))});
    }
  }
  // The CSV must hold all rows of both panels, neither more nor fewer.
  size_t expectedRows = 0;
  for (const FigurePanel* panel : {&data.roc, &data.zroc}) expectedRows += panel->rows.size();
  EXPECT_EQ(rows, static_cast<int>(expectedRows));

  // The drawn shapes, panel by panel (the ROC panel's are drawn first).
  std::map<std::string, std::vector<Point>> drawn;
  for (const SceneShape& s : scene.shapes) {
    if (!s.clip) continue;
    // Clip boxes starting left of 850, half the page width, belong to the ROC square at 155. The
    // z-ROC square starts at 1005.
    const std::string panel = (*s.clip)[0] < 850 ? "roc" : "zroc";
    if (s.kind == SceneShape::Kind::Circle) drawn[panel + " point"].push_back(s.points[0]);
    if (s.kind == SceneShape::Kind::Polyline)
      drawn[panel + (s.stroke.green == 128 ? " uv_curve" : " ev_curve")] = s.points;
    if (s.kind == SceneShape::Kind::Polygon) {
      const size_t half = s.points.size() / 2;  // the upper edge, then the lower edge backwards
      drawn[panel + " upper"].assign(s.points.begin(), s.points.begin() + static_cast<long>(half));
      // Reverse iterators read the lower edge back in increasing x, the order in which the CSV
      // lists its rows.
      drawn[panel + " lower"].assign(s.points.rbegin(), s.points.rbegin() + static_cast<long>(half));
    }
  }
  // There are five keys per panel: point, uv_curve, ev_curve, upper and lower.
  EXPECT_EQ(drawn.size(), 10u);
  // Exact equality of doubles: page coordinates recomputed from the CSV text must match the drawn
  // ones bit for bit. This holds only if the CSV writes enough digits to read each value back
  // unchanged.
  EXPECT_EQ(drawn, expected);
}

TEST_F(FigureSceneTest, ZRocLeavesOutPointsAtRateZeroOrOneAndSaysSo) {
  // No noise trial in category 1: category 2's false-alarm rate is 1.
  state.NFreq[2] += state.NFreq[1];
  // Category 1's noise trials move into category 2, leaving the table with no noise trial in
  // category 1.
  state.NFreq[1] = 0;
  state.NPrtn[2] = 1;
  const FigureData data = BuildFigureData(state, fit);
  EXPECT_EQ(Rows(data.roc, FigureKind::Point).size(), 2u);
  // The ROC panel keeps both points. The z-ROC panel drops the one whose false-alarm rate is 1,
  // because its z is infinite.
  EXPECT_EQ(Rows(data.zroc, FigureKind::Point).size(), 1u);
  // As in WilsonInterval(10, 10), an interval for all successes ends exactly at 1.
  EXPECT_EQ(*Rows(data.roc, FigureKind::Point)[1]->xUpper, 1);
  ASSERT_EQ(data.zroc.notes.size(), 1u);
  // The dropped point is reported in the z-ROC panel's notes, worded with its count.
  EXPECT_EQ(data.zroc.notes[0], "1 point at rate 0 or 1 not shown");
}

TEST_F(FigureSceneTest, WithoutACovarianceThereIsNoBandAndTheFigureSaysSo) {
  // Without a covariance and an SE, no delta-method band can be computed.
  fit.covariance.reset();
  fit.azStandardError.reset();
  const FigureData data = BuildFigureData(state, fit);
  EXPECT_TRUE(Rows(data.roc, FigureKind::Band).empty());
  EXPECT_TRUE(Rows(data.zroc, FigureKind::Band).empty());
  EXPECT_EQ(data.notes, std::vector<std::string>{"No band: intervals withheld"});
  // Without an SE, Az is shown alone, without "± SE".
  EXPECT_EQ(data.statistics[1], "Az = 0.750");
  // No band rows means the scene contains no polygon.
  EXPECT_TRUE(Drawn(FigureScene(data, FigureLayout{}), SceneShape::Kind::Polygon).empty());
}

TEST_F(FigureSceneTest, LegendGivesTheFittedValuesWithTypographicSigns) {
  // A negative d′ is used to check that the minus sign is U+2212, not a hyphen.
  fit.dPrime = -0.25L;
  const FigureData data = BuildFigureData(state, fit);
  // Values appear with three decimals, and AICs with two. The SE 0.0125 shows as 0.013, and the
  // AIC 123.456 as 123.46. The prime, minus and plus-minus signs are Unicode characters.
  EXPECT_EQ(data.statistics, (std::vector<std::string>{"d\u2032 = \u22120.250, R = 1.500",
                                                       "Az \u00b1 SE = 0.750 \u00b1 0.013",
                                                       "AIC unequal = 123.46", "AIC equal = 125.50"}));
  EXPECT_EQ(data.roc.xLabel, "False-alarm rate");
  EXPECT_EQ(data.roc.yLabel, "Hit rate");
  EXPECT_EQ(data.zroc.xLabel, "z(FA)");
  EXPECT_EQ(data.zroc.yLabel, "z(H)");
}

// Each panel needs 4 cm plus its margins (1.7 cm across, 1.5 cm down): side
// by side 2 x 5.7 by 5.5 cm, stacked 5.7 by 2 x 5.5 cm, alone 5.7 by 5.5 cm.
struct SizeCase {
  // The name used for the generated test.
  const char* name;
  FigureLayout layout;
  // When error is set, it must match the thrown message exactly.
  const char* error;  // nullptr: the page serves
};

class FigureSize : public ::testing::TestWithParam<SizeCase> {};

// A passing case must not throw. A failing case must throw MarquelinError with the expected text.
TEST_P(FigureSize, IsRefusedWithTheSmallestThatServesOrLaidOut) {
  const SizeCase& c = GetParam();
  // A null error means the page is large enough.
  if (!c.error) {
    EXPECT_NO_THROW(CheckFigureSize(c.layout));
    return;
  }
  try {
    CheckFigureSize(c.layout);
    // Reached only when CheckFigureSize accepted a page it should refuse.
    FAIL() << "no error";
  } catch (const MarquelinError& e) {
    // The whole message is compared, including the smallest size it suggests.
    EXPECT_STREQ(e.what(), c.error);
  }
}

// Worked sizes: 8 cm side by side leaves 8/2 − 1.7 = 2.3 cm per panel. Stacked at 10.9 cm tall,
// 10.9/2 − 1.5 = 3.95 cm falls just short of 4, while 11 cm gives exactly 4. The name generator
// returns each case's name, so names must be valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Pages, FigureSize,
    ::testing::Values(
        SizeCase{"SideBySideTooNarrow", {8, 8, FigurePanels::Both, false},
                 "the figure size 8x8 cm leaves the panels less than 4 cm square: make it at least 11.4x5.5 cm"},
        SizeCase{"SideBySideSmallest", {11.4, 5.5, FigurePanels::Both, false}, nullptr},
        SizeCase{"StackedTooShort", {5.7, 10.9, FigurePanels::Both, false},
                 "the figure size 5.7x10.9 cm leaves the panels less than 4 cm square: make it at least 5.7x11 cm"},
        SizeCase{"StackedSmallest", {5.7, 11, FigurePanels::Both, false}, nullptr},
        SizeCase{"OnePanelTooSmall", {5, 5, FigurePanels::ZRoc, false},
                 "the figure size 5x5 cm leaves the panels less than 4 cm square: make it at least 5.7x5.5 cm"},
        SizeCase{"OnePanelSmallest", {5.7, 5.5, FigurePanels::Roc, false}, nullptr},
        SizeCase{"ColumnOfBoth", ColumnLayout(FigurePanels::Both), nullptr},
        SizeCase{"ColumnOfOne", ColumnLayout(FigurePanels::Roc), nullptr}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(FigureLayouts, AColumnIs85cmWideWithThePanelsStackedAndOnePanelDefaultsToAColumn) {
  SetExtendedPrecision();
  TAnalysisState state;
  marquelin::testing::SetHandMadeTable(state);
  // The hand-made table and fit are used without the fixture, so precision and table are set up
  // here directly.
  const FigureData data = BuildFigureData(state, marquelin::testing::HandMadeFit());
  const FigureLayout column = ColumnLayout(FigurePanels::Both);
  EXPECT_EQ(column.widthCm, 8.5);
  const FigureGeometry stacked = FigureGeometryOf(data, column);
  ASSERT_EQ(stacked.frames.size(), 2u);
  // Equal left edges with later tops mean the panels are stacked, not side by side.
  EXPECT_EQ(stacked.frames[0].left, stacked.frames[1].left);  // one above the other
  // The second square starts below the first square's bottom edge.
  EXPECT_GT(stacked.frames[1].top, stacked.frames[0].top + stacked.frames[0].side);
  // 400 units is 4 cm, the smallest panel CheckFigureSize accepts.
  EXPECT_GE(stacked.frames[0].side, 400);

  // A layout with one panel defaults to an 8.5 × 8 cm column.
  const FigureLayout one = DefaultLayout(FigurePanels::ZRoc);
  EXPECT_EQ(one.widthCm, 8.5);
  EXPECT_EQ(one.heightCm, 8);
  const FigureGeometry alone = FigureGeometryOf(data, one);
  ASSERT_EQ(alone.panels.size(), 1u);
  // The geometry holds pointers into data, so data must outlive it.
  EXPECT_EQ(alone.panels[0], &data.zroc);
  EXPECT_EQ(DefaultLayout(FigurePanels::Both).widthCm, 17);
}

TEST(FigureFitOf, TakesTheInferencesFitAndSaysWhenItIsFlagged) {
  SetExtendedPrecision();
  InferenceOptions fromData;
  fromData.exactFitsInState = false;
  // Noise and signal ratings overlap in category 2 only: no finite d'.
  marquelin::testing::SetFrequencies({10, 5, 0}, {0, 5, 10});
  // The counts are set before the inference is computed from Analysis.
  const Inference flagged = ComputeInference(Analysis, fromData);
  const FigureFit fit = FigureFitOf(flagged);
  EXPECT_TRUE(fit.flaggedNE);
  // Both fits are flagged, and neither yields a covariance or an Az SE.
  EXPECT_TRUE(fit.flaggedEq);
  EXPECT_FALSE(fit.covariance.has_value());
  EXPECT_FALSE(fit.azStandardError.has_value());
  const FigureData data = BuildFigureData(Analysis, fit);
  // Notes come in order: the flag note first, then the missing band.
  EXPECT_EQ(data.notes, (std::vector<std::string>{"Flagged: both fits", "No band: intervals withheld"}));

  // Five categories: an interior maximum, nothing flagged, a covariance
  // positive definite in its 2 x 2 block.
  marquelin::testing::SetFrequencies({58, 27, 22, 12, 6}, {11, 14, 19, 31, 50});
  const FigureFit five = FigureFitOf(ComputeInference(Analysis, fromData));
  EXPECT_FALSE(five.flaggedNE);
  EXPECT_FALSE(five.flaggedEq);
  ASSERT_TRUE(five.covariance.has_value());
  EXPECT_GT(five.covariance->dd, 0);
  EXPECT_GT(five.covariance->ll, 0);
  // Positive diagonal entries together with dl² < dd·ll (a positive determinant) make the 2 × 2
  // block positive definite.
  EXPECT_LT(five.covariance->dl * five.covariance->dl, five.covariance->dd * five.covariance->ll);
  // An unflagged fit with a covariance leaves the figure with no notes.
  EXPECT_TRUE(BuildFigureData(Analysis, five).notes.empty());
}

TEST(FigureFitOf, NamesTheRemediesForEmptyCells) {
  SetExtendedPrecision();
  InferenceOptions remedies;
  remedies.exactFitsInState = false;
  remedies.mergeEmpty = true;
  // Half a count is added to each cell. The figure's notes must say so in words.
  remedies.add = 0.5L;
  // Category 3 is empty for both noise and signal.
  marquelin::testing::SetFrequencies({20, 10, 0, 6, 4}, {5, 8, 0, 12, 15});
  const FigureFit fit = FigureFitOf(ComputeInference(Analysis, remedies));
  const std::vector<std::string> notes = BuildFigureData(Analysis, fit).notes;
  EXPECT_NE(std::find(notes.begin(), notes.end(), "0.5 added to every cell"), notes.end());
  // A copy of the fit is changed to a merge with no addition, to check the merge note's wording
  // and that it comes first.
  FigureFit merged = fit;
  merged.added = 0;
  merged.mergedCategories = {3};
  EXPECT_EQ(BuildFigureData(Analysis, merged).notes.front(), "Empty category 3 merged");
}

TEST(FigureRequest, CarriesThePageAndTheFittedNumbersExactly) {
  FigureRequest request;
  request.layout = {8.5, 16, FigurePanels::ZRoc, true};
  request.dpi = 600;
  request.fit = marquelin::testing::HandMadeFit();
  // A value that cannot be written as a short decimal shows whether the text carries long doubles
  // exactly.
  request.fit.dPrime = 1.0L / 3;  // not a short decimal
  request.fit.azStandardError = 0.0125L;
  request.fit.flaggedEq = true;
  request.fit.mergedCategories = {1, 6};
  request.fit.added = 0.5L;
  // Writes the request as text and parses it back. Every field must survive unchanged.
  const FigureRequest back = ParseFigureRequest(FigureRequestText(request));
  EXPECT_EQ(back.layout.widthCm, 8.5);
  EXPECT_EQ(back.layout.heightCm, 16);
  EXPECT_EQ(back.layout.panels, FigurePanels::ZRoc);
  EXPECT_TRUE(back.layout.letters);
  EXPECT_EQ(back.dpi, 600);
  EXPECT_EQ(back.fit.dPrime, 1.0L / 3);
  // The covariance comes from HandMadeFit unchanged: its dl is 0.005.
  EXPECT_EQ(back.fit.covariance->dl, 0.005L);
  EXPECT_EQ(back.fit.azStandardError, 0.0125L);
  // Unset flags must stay false after the round trip.
  EXPECT_FALSE(back.fit.flaggedNE);
  EXPECT_TRUE(back.fit.flaggedEq);
  EXPECT_EQ(back.fit.mergedCategories, (std::vector<int>{1, 6}));
  EXPECT_EQ(back.fit.added, 0.5L);
  // Text that is not key=value lines must be refused.
  EXPECT_THROW(ParseFigureRequest("17x8"), MarquelinError);
  // A dpi that is not a number must be refused.
  EXPECT_THROW(ParseFigureRequest("width=0x1p+4\ndpi=many\n"), MarquelinError);
}

namespace {

// The legend against the marks, checked by sampling rather than by the
// scene's own clipping: every half unit along each line and curve, the rim
// of each point, and a grid over the box against the band's outline.
bool InsideBox(double x, double y, const SceneBox& b) { return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]; }

// Even-odd rule: counts the crossings of a ray running from (x, y) toward +x. For the square
// (0,0)–(2,0)–(2,2)–(0,2), the point (1,1) crosses only the edge at x = 2, which is odd, so it is
// inside.
bool InsideOutline(double x, double y, const std::vector<std::pair<double, double>>& outline) {
  int crossings = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const auto [x1, y1] = outline[i];
    const auto [x2, y2] = outline[(i + 1) % outline.size()];
    // An edge counts only if it straddles y. The half-open test counts a shared vertex once and
    // skips horizontal edges, which would otherwise divide by zero.
    if ((y1 <= y) == (y2 <= y)) continue;
    // This is the x where the edge meets the horizontal line through y. Only crossings to the
    // right of the point are counted.
    if (x1 + (y - y1) / (y2 - y1) * (x2 - x1) > x) ++crossings;
  }
  return crossings % 2 == 1;
}

// Only what the shape's clip lets through is drawn.
std::string MarkInBox(const SceneShape& s, SceneBox box) {
  // Callers skip shapes without a clip, so dereferencing here assumes one.
  const auto& clip = *s.clip;
  // The box is narrowed to the clip, since nothing outside the clip is drawn.
  box = {std::max(box[0], clip[0]), std::max(box[1], clip[1]), std::min(box[2], clip[2]), std::min(box[3], clip[3])};
  // If the box and clip do not overlap, the shape cannot show inside the box.
  if (box[0] > box[2] || box[1] > box[3]) return "";
  if (s.kind == SceneShape::Kind::Circle) {
    const auto [cx, cy] = s.points[0];
    // Samples 64 points on the rim and also the centre, so a box that wholly contains the dot
    // still counts.
    for (int k = 0; k < 64; ++k) {
      const double a = k * 2 * M_PI / 64;
      if (InsideBox(cx + s.radius * std::cos(a), cy + s.radius * std::sin(a), box) || InsideBox(cx, cy, box))
        return "a point";
    }
    return "";
  }
  std::vector<std::pair<double, double>> path = s.points;
  // Closing the path back to its first vertex tests a polygon's last edge too.
  if (s.kind == SceneShape::Kind::Polygon) path.push_back(path.front());
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const auto [x1, y1] = path[i];
    const auto [x2, y2] = path[i + 1];
    // Steps are twice the segment length, so samples fall half a unit apart. A 10-unit segment
    // gets 20 steps, or 21 samples. The minimum of one step still tests both ends of a zero-length
    // segment.
    const int steps = std::max(1, static_cast<int>(std::hypot(x2 - x1, y2 - y1) * 2));
    for (int k = 0; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      if (InsideBox(x1 + t * (x2 - x1), y1 + t * (y2 - y1), box)) return "a line";
    }
  }
  // Covers a box lying wholly inside the band, which no outline sample would reach. Grid points
  // are 2 units apart.
  if (s.kind == SceneShape::Kind::Polygon)
    for (double x = box[0]; x <= box[2]; x += 2)
      for (double y = box[1]; y <= box[3]; y += 2)
        if (InsideOutline(x, y, s.points)) return "the band";
  // An empty string means nothing of the shape shows in the box.
  return "";
}

struct LegendCase {
  const char* name;
  // Counts per rating category, lowest first.
  std::vector<int32_t> noise, signal;
  FigureLayout layout;
};

class FigureLegend : public ::testing::TestWithParam<LegendCase> {};

}  // namespace

// Each legend box must lie on the page, overlap no other box, and cover no clipped mark. Every
// legend line must fit in a box.
TEST_P(FigureLegend, CoversNoPointCurveOrBandAndHoldsItsText) {
  SetExtendedPrecision();
  const LegendCase& c = GetParam();
  // The counts are set before the inference is computed from Analysis.
  marquelin::testing::SetFrequencies(c.noise, c.signal);
  InferenceOptions fromData;
  fromData.exactFitsInState = false;
  const FigureData data = BuildFigureData(Analysis, FigureFitOf(ComputeInference(Analysis, fromData)));
  const FigureGeometry geometry = FigureGeometryOf(data, c.layout);
  const PlotScene scene = FigureScene(data, c.layout);
  // Every case must produce at least one legend box.
  ASSERT_FALSE(geometry.legendBoxes.empty());

  for (size_t b = 0; b < geometry.legendBoxes.size(); ++b) {
    const SceneBox& box = geometry.legendBoxes[b];
    EXPECT_TRUE(box[0] >= 0 && box[1] >= 0 && box[2] <= scene.width && box[3] <= scene.height) << "box " << b;
    // Strict inequalities let boxes touch edge to edge without counting as overlap.
    for (size_t o = 0; o < b; ++o) {
      const SceneBox& other = geometry.legendBoxes[o];
      EXPECT_FALSE(box[0] < other[2] && other[0] < box[2] && box[1] < other[3] && other[1] < box[3])
          << "boxes " << o << " and " << b << " overlap";
    }
    // Everything drawn in a panel, except the chance line from corner to corner.
    for (const SceneShape& s : scene.shapes) {
      // Unclipped shapes are the legend's own samples and text, which are meant to lie inside the
      // boxes.
      if (!s.clip) continue;
      if (s.kind == SceneShape::Kind::Line) {
        const auto& clip = *s.clip;
        // The chance line runs from the clip's bottom-left corner to its top-right corner. It is
        // exempt from the check.
        const bool chance = s.points[0] == std::make_pair(clip[0], clip[3]) &&
                            s.points[1] == std::make_pair(clip[2], clip[1]);
        if (chance) continue;
      }
      const std::string mark = MarkInBox(s, box);
      EXPECT_TRUE(mark.empty()) << "legend box " << b << " covers " << mark;
    }
  }
  // Every legend line lies in a box, at its estimated width.
  std::vector<std::string> lines{"Data, 95% CI", "Unequal-variance fit", "Equal-variance fit", "Chance"};
  // Notes and statistics change with each case, so they are appended to the fixed key lines.
  for (const auto* part : {&data.notes, &data.roc.notes, &data.zroc.notes, &data.statistics})
    lines.insert(lines.end(), part->begin(), part->end());
  size_t found = 0;
  for (const SceneShape& s : scene.shapes) {
    // Only text shapes whose string is one of the legend lines are checked.
    if (s.kind != SceneShape::Kind::Text || std::find(lines.begin(), lines.end(), s.text) == lines.end()) continue;
    ++found;
    const double width = FigureTextWidth(s.text, s.fontSize);
    // Any alignment other than Left is taken as ending at the anchor's x.
    const double left = s.align == SceneShape::Align::Left ? s.points[0].first : s.points[0].first - width;
    // The anchor's y is taken as the text's top, and the text as one font size tall.
    const double top = s.points[0].second, bottom = top + s.fontSize;
    bool held = false;
    for (const SceneBox& box : geometry.legendBoxes)
      held = held || (InsideBox(left, top, box) && InsideBox(left + width, bottom, box));
    EXPECT_TRUE(held) << "'" << s.text << "' outside the legend";
  }
  // Found must cover at least the four fixed lines plus every statistic.
  EXPECT_GE(found, data.statistics.size() + 4);
  // No text below 8 pt: a scene unit is 0.1 mm, a point 0.3528 mm.
  for (const SceneShape& s : scene.shapes) {
    if (s.kind == SceneShape::Kind::Text) {
      // fontSize × 0.1 mm ÷ 0.352778 mm/pt gives points. A size of 29 units is 2.9 mm, or 8.22 pt,
      // and the least size that passes is about 28.2 units.
      EXPECT_GE(s.fontSize * 0.1 / (25.4 / 72), 8.0) << s.text;
    }
  }
}

// The cases cover tables with wide bands, flagged fits, a reversed rating scale, a near-chance
// fit, a small page, column pages and single panels.
INSTANTIATE_TEST_SUITE_P(
    Tables, FigureLegend,
    ::testing::Values(
        LegendCase{"FiveCategories", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}, FigureLayout{}},
        LegendCase{"ThreeCategoriesWideBand", {12, 7, 1}, {3, 9, 20}, FigureLayout{}},
        LegendCase{"Flagged", {10, 5, 0}, {0, 5, 10}, FigureLayout{}},
        LegendCase{"ReversedScale", {6, 12, 22, 27, 58}, {50, 31, 19, 14, 11}, FigureLayout{}},
        LegendCase{"NearChance", {30, 25, 20, 15, 10}, {26, 24, 20, 17, 13}, FigureLayout{}},
        LegendCase{"SmallPage", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}, {12, 6, FigurePanels::Both, true}},
        LegendCase{"Column", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}, ColumnLayout(FigurePanels::Both)},
        LegendCase{"RocAlone", {12, 7, 1}, {3, 9, 20}, ColumnLayout(FigurePanels::Roc)},
        LegendCase{"ZRocAloneReversed", {6, 12, 22, 27, 58}, {50, 31, 19, 14, 11}, ColumnLayout(FigurePanels::ZRoc)}),
    [](const ::testing::TestParamInfo<LegendCase>& info) { return std::string(info.param.name); });

TEST(SceneToSvg, StatesAFiguresSizeInCentimetresAndDrawsItsClippedBandDashesAndAlignedText) {
  PlotScene scene;
  scene.width = 1700;
  scene.height = 800;
  // At 100 units per cm, 1700 × 800 units are stated as 17cm × 8cm in the SVG.
  scene.unitsPerCm = 100;
  SceneShape band;
  band.kind = SceneShape::Kind::Polygon;
  band.points = {{0, 0}, {10, 0}, {10, 5}};
  band.fill = {0, 128, 0};
  band.fillOpacity = 0.2;
  band.stroke.none = true;
  // The clip is left, top, right, bottom: {1, 2, 11, 12} becomes a rect at (1, 2) of size 10 × 10.
  band.clip = std::array<double, 4>{1, 2, 11, 12};
  scene.shapes.push_back(band);
  SceneShape dashed;
  dashed.kind = SceneShape::Kind::Line;
  dashed.points = {{0, 0}, {5, 5}};
  dashed.stroke = {0, 0, 255};
  // The dash pattern is written verbatim as stroke-dasharray.
  dashed.dashes = {14, 8};
  scene.shapes.push_back(dashed);
  SceneShape label;
  label.kind = SceneShape::Kind::Text;
  label.points = {{100, 40}};
  label.text = "z(H)";
  label.fontSize = 20;
  label.fontFamily = "DejaVu Sans";
  // Centre alignment appears as text-anchor="middle". Upward text is rotated by −90 degrees about
  // its translated origin.
  label.align = SceneShape::Align::Centre;
  label.upward = true;
  label.fill = {0, 0, 0};
  label.stroke.none = true;
  scene.shapes.push_back(label);
  // The whole document is compared verbatim. A white background rect comes first. A clipped shape
  // is wrapped in a group naming its clipPath. The unclipped line is written directly.
  EXPECT_EQ(SceneToSvg(scene),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"17cm\" height=\"8cm\" "
            "viewBox=\"0 0 1700 800\">\n"
            "<rect x=\"0\" y=\"0\" width=\"1700\" height=\"800\" fill=\"#ffffff\"/>\n"
            "<clipPath id=\"clip1\"><rect x=\"1\" y=\"2\" width=\"10\" height=\"10\"/></clipPath>\n"
            "<g clip-path=\"url(#clip1)\">\n"
            "<polygon fill=\"#008000\" fill-opacity=\"0.2\" stroke=\"none\" stroke-width=\"1\" "
            "points=\"0,0 10,0 10,5\"/>\n"
            "</g>\n"
            "<line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" stroke=\"#0000ff\" stroke-width=\"1\" "
            "stroke-dasharray=\"14,8\"/>\n"
            "<text x=\"0\" y=\"0\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"20\" fill=\"#000000\" "
            "text-anchor=\"middle\" transform=\"translate(117,40) rotate(-90)\">z(H)</text>\n"
            "</svg>\n");
}

// Figures of chosen models and of meta-d'. The curves are checked against
// each model's ROC curve written out here from its definition (and, for the
// proper binormal model, its parametric form solved for the false-alarm rate
// by bisection), the band against the delta method written out for the
// unequal-variance line, the type-2 curves against the equal-variance
// observer's type-2 ROC in closed form.
namespace {

// Upper tail Q(z) = 1 − Φ(z), written with erfc to avoid subtracting from 1.
double upperTail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// z with phi(z) = p, by bisection.
double zAt(double p) {
  // Two hundred halvings of [−40, 40] go far below double spacing, so the result is as close as
  // phi allows.
  double lo = -40, hi = 40;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (phi(mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// Proper binormal rates on its decision axis, as the model is defined.
std::pair<double, double> properRates(double da, double c, double v) {
  // k scales d_a by √(1 + c²). step subtracts 1 when c > 0, so the summed tails fall within [0,
  // 1].
  const double k = da / 2 * std::sqrt(1 + c * c), step = c > 0 ? 1 : 0;
  return {phi(-(1 - c) * v - k) + phi(-(1 - c) * v + k / c) - step,
          phi(-(1 + c) * v + k) + phi(-(1 + c) * v + k / c) - step};
}

struct CurveCase {
  const char* name;
  // The model's parameters, in the order the figure code takes them.
  std::vector<long double> parameters;
  double faUpTo;  // the curve's false-alarm rates end here (then it runs across to (1, 1))
  // Reference values are computed in double from the model's formula, independent of the figure
  // code.
  std::function<double(double)> hitAt;  // the hit rate at a false-alarm rate, from the model's definition
};

class ChosenModelCurve : public ::testing::TestWithParam<CurveCase> {};

}  // namespace

TEST_P(ChosenModelCurve, FollowsTheModelsOwnRocCurve) {
  SetExtendedPrecision();
  const CurveCase& c = GetParam();
  TAnalysisState state;
  marquelin::testing::SetHandMadeTable(state);
  FigureFit fit;
  // The fields are name, parameters, AIC, area, area SE (absent here) and flag.
  fit.models.push_back({c.name, c.parameters, 100, 0.8L, std::nullopt, false});
  const FigureData data = BuildFigureData(state, fit);
  int checked = 0;
  for (const FigureRow& r : data.roc.rows) {
    // Only interior rows are checked: rows within 0.02 of either end are skipped, including the
    // run across to (1, 1) beyond faUpTo.
    if (r.kind != FigureKind::ModelCurve || r.x < 0.02 || r.x > c.faUpTo - 0.02) continue;
    // On the ROC panel, every model-curve row is labelled with its model's name.
    ASSERT_EQ(r.curve, c.name);
    EXPECT_NEAR(*r.y, c.hitAt(r.x), 1e-9) << "at a false-alarm rate of " << r.x;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  // On the z-ROC panel the same curve, in z of both rates.
  checked = 0;
  for (const FigureRow& r : data.zroc.rows) {
    // z-ROC rows are mapped back through phi and compared as rates. Rows below z = −2, or with a
    // rate past faUpTo − 0.02, are skipped.
    if (r.kind != FigureKind::ModelCurve || r.x < -2 || phi(r.x) > c.faUpTo - 0.02) continue;
    EXPECT_NEAR(phi(*r.y), c.hitAt(phi(r.x)), 1e-9) << "at z(FA) = " << r.x;
    ++checked;
  }
  EXPECT_GT(checked, 30);
  // Closed at the corners.
  const auto first = std::find_if(data.roc.rows.begin(), data.roc.rows.end(),
                                  [](const FigureRow& r) { return r.kind == FigureKind::ModelCurve; });
  // The first model-curve row is exactly (0, 0).
  EXPECT_EQ(first->x, 0);
  EXPECT_EQ(*first->y, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ChosenModelCurve,
    ::testing::Values(
        CurveCase{"uv", {1.2L, std::log(1.3L)}, 1, [](double f) { return phi((zAt(f) + 1.2) / 1.3); }},
        CurveCase{"ev", {1.0L}, 1, [](double f) { return phi(zAt(f) + 1); }},
        CurveCase{"dpsd", {0.3L, 1.0L}, 1, [](double f) { return 0.3 + 0.7 * phi(zAt(f) + 1); }},
        CurveCase{"dpsd-rn", {0.2L, 0.15L, 0.8L}, 0.85,
                  [](double f) { return 0.2 + 0.8 * phi(zAt(f / 0.85) + 0.8); }},
        CurveCase{"dpsd-uv", {0.25L, 1.1L, 1.4L}, 1, [](double f) { return 0.25 + 0.75 * phi((zAt(f) + 1.1) / 1.4); }},
        CurveCase{"mixture", {0.7L, 2.0L}, 1, [](double f) { return 0.7 * phi(zAt(f) + 2) + 0.3 * f; }},
        CurveCase{"proper", {1.5L, -0.3L}, 1,
                  [](double f) {
                    // FPF falls as v rises from the end of the axis, d_a sqrt(1 + c^2) / (4c).
                    double lo = 1.5 * std::sqrt(1.09) / (4 * -0.3), hi = 60;
                    for (int i = 0; i < 200; ++i) {
                      const double mid = (lo + hi) / 2;
                      (properRates(1.5, -0.3, mid).first > f ? lo : hi) = mid;
                    }
                    return properRates(1.5, -0.3, (lo + hi) / 2).second;
                  }}),
    [](const ::testing::TestParamInfo<CurveCase>& info) {
      std::string name = info.param.name;
      // Test names may not contain hyphens, so "dpsd-rn" becomes "dpsd_rn".
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(ChosenModels, DrawEachCurveInAStyleOfItsOwnThatKeepsApartInGrey) {
  std::vector<std::vector<double>> dashes;
  // Collects every model's dash pattern. Each pair of patterns must differ.
  for (const SdtModel* model : AllModels()) dashes.push_back(CurveStyleOf(model->shortName()).dashes);
  for (size_t a = 0; a < dashes.size(); ++a)
    for (size_t b = 0; b < a; ++b) EXPECT_NE(dashes[a], dashes[b]) << AllModels()[a]->shortName();
  // None looks like the chance line's dots.
  for (const auto& d : dashes) EXPECT_NE(d, (std::vector<double>{3, 6}));
}

TEST_F(FigureSceneTest, BandOfTheChosenUnequalVarianceModelIsTheDeltaMethodsAtTheFalseAlarmRate) {
  // The hand-made fit as a chosen model: d' = 1, R = 1.5, the same covariance.
  FigureFit chosen;
  // ev sits at index 0 and uv at index 1, so bandModel = 1 selects uv.
  chosen.models.push_back({"ev", {0.8L}, 125.5L, 0.7L, std::nullopt, false});
  chosen.models.push_back({"uv", {1.0L, std::log(1.5L)}, 123.456L, 0.75L, 0.0125L, false});
  chosen.bandModel = 1;
  // This is the hand-made fit's covariance, so the band matches the earlier delta-method numbers.
  chosen.bandCovariance = {{0.04L, 0.005L}, {0.005L, 0.01L}};
  const FigureData data = BuildFigureData(state, chosen);
  int checked = 0;
  for (const FigureRow& r : data.zroc.rows) {
    if (r.kind != FigureKind::Band) continue;
    EXPECT_EQ(r.curve, "uv");
    // With d′ = 1 and R = 1.5: zH = (zF + 1)/1.5.
    const double zH = (r.x + 1) / 1.5;
    // At zF = −1, zH = 0 and only 0.04/2.25 = 0.0177778 remains. At zF = 0 the two other terms
    // cancel (−0.0044444 + 0.0044444), giving the same variance.
    const double variance = 0.04 / 2.25 - 2 / 1.5 * zH * 0.005 + zH * zH * 0.01;
    EXPECT_NEAR(*r.yLower, zH - 1.959963984540054 * std::sqrt(variance), 1e-9) << "at z(FA) = " << r.x;
    EXPECT_NEAR(*r.yUpper, zH + 1.959963984540054 * std::sqrt(variance), 1e-9);
    ++checked;
  }
  EXPECT_GT(checked, 50);
  // The key names each model with its AIC, the band after its model.
  std::vector<std::string> key;
  for (const FigureKeyLine& line : data.key) key.push_back(line.text);
  // Key lines come in model order with AICs to two decimals. The band's line follows its model's
  // curves.
  EXPECT_EQ(key, (std::vector<std::string>{"Data, 95% CI", "ev fit, AIC = 125.50", "uv fit, AIC = 123.46",
                                           "95% confidence band", "Chance"}));
  // Only uv has an area SE, so only its area shows "±".
  EXPECT_EQ(data.statistics, (std::vector<std::string>{"Area ev = 0.700", "Area uv = 0.750 \u00b1 0.013"}));
  const std::string csv = FigureDataCsv(data);
  // The ev curve starts at the origin, with empty interval cells.
  EXPECT_NE(csv.find("\nroc,ev_curve,0,0,,,,\n"), std::string::npos);
  EXPECT_NE(csv.find("\nzroc,uv_curve,"), std::string::npos);
}

TEST(ChosenModels, RequestCarriesTheModelsAndMetaDExactly) {
  FigureRequest request;
  // Thirds and sevenths have no short decimal form, so they test exact transfer.
  request.fit.models.push_back({"dpsd-rn", {0.2L, 1.0L / 3, 0.8L}, 700.25L, 0.81L, 0.02L, true});
  request.fit.models.push_back({"mixture", {0.7L, 2.0L}, 701.5L, 0.8L, std::nullopt, false});
  request.fit.bandModel = 1;
  request.fit.bandCovariance = {{0.01L, 0.002L}, {0.002L, 1.0L / 7}};
  FigureMetaDFit metaD;
  metaD.metaD = 1.0L / 3;
  metaD.typeOneD = 1.5L;
  metaD.typeOneC = -0.25L;
  metaD.typeOneCriterion = -1.0L / 18;
  metaD.flagged = true;
  request.fit.metaD = metaD;
  const FigureFit back = ParseFigureRequest(FigureRequestText(request)).fit;
  ASSERT_EQ(back.models.size(), 2u);
  EXPECT_EQ(back.models[0].name, "dpsd-rn");
  EXPECT_EQ(back.models[0].parameters, (std::vector<long double>{0.2L, 1.0L / 3, 0.8L}));
  EXPECT_EQ(back.models[0].areaStandardError, 0.02L);
  EXPECT_TRUE(back.models[0].flagged);
  // An SE that was never set must come back empty, not as zero.
  EXPECT_FALSE(back.models[1].areaStandardError);
  EXPECT_EQ(back.bandModel, 1u);
  EXPECT_EQ(back.bandCovariance[1][1], 1.0L / 7);
  ASSERT_TRUE(back.metaD);
  EXPECT_EQ(back.metaD->metaD, 1.0L / 3);
  EXPECT_EQ(back.metaD->typeOneCriterion, -1.0L / 18);
  // mRatio was left unset and must stay empty.
  EXPECT_FALSE(back.metaD->mRatio);
  EXPECT_TRUE(back.metaD->flagged);
  // An unknown model name is refused.
  EXPECT_THROW(ParseFigureRequest("width=0x1p+4\nmodel=nonesuch,0x1p+0,0x1p+0,,0\n"), MarquelinError);
  EXPECT_THROW(ParseFigureRequest("width=0x1p+4\nmodel=ev,0x1p+0,0x1p+0,,0\n"), MarquelinError);  // no d'
}

namespace {

// Points (x, y) of a curve's rows, and y at x by linear interpolation.
double CurveAt(const FigurePanel& panel, FigureKind kind, double x) {
  // The curve's rows, in panel order.
  std::vector<Point> points;
  for (const FigureRow& r : panel.rows)
    if (r.kind == kind) points.push_back({r.x, *r.y});
  for (size_t i = 1; i < points.size(); ++i) {
    const auto [x1, y1] = points[i - 1];
    const auto [x2, y2] = points[i];
    // Uses the first segment that brackets x. Segments with x2 == x1 are skipped to avoid dividing
    // by zero. For (0.1, 0.3) and (0.3, 0.5), x = 0.2 gives 0.4.
    if ((x1 <= x && x <= x2) && x2 > x1) return y1 + (x - x1) / (x2 - x1) * (y2 - y1);
  }
  // NAN outside the curve's range makes any EXPECT_NEAR on it fail.
  return NAN;
}

}  // namespace

TEST(TypeTwoFigure, IdealCurveIsTheEqualVarianceObserversTypeTwoRoc) {
  SetExtendedPrecision();
  TAnalysisState state;
  state.CategoryCount = 6;
  const int32_t noise[] = {40, 25, 15, 10, 6, 4}, signal[] = {5, 8, 12, 20, 25, 30};
  // Frequencies are indexed from 1, category by category.
  for (int i = 1; i <= 6; ++i) state.NFreq[i] = noise[i - 1], state.SFreq[i] = signal[i - 1];
  FigureFit fit;
  FigureMetaDFit m;
  m.metaD = 0.9L;
  m.typeOneD = 1.2L;
  m.typeOneC = 0.3L;
  // 0.9 × 0.3 / 1.2 = 0.225.
  m.typeOneCriterion = 0.9L * 0.3L / 1.2L;
  m.mRatio = 0.75L;
  fit.metaD = m;
  const FigureData data = BuildFigureData(state, fit);
  // The ROC slot holds the noise-side type-2 panel, and the z-ROC slot the signal side.
  EXPECT_EQ(data.roc.name, "type2_noise");
  EXPECT_EQ(data.zroc.name, "type2_signal");
  // An equal-variance observer with d' = 1.2 and its criterion at 0.3: on the
  // "signal" side F2 = Q(t + d/2) / Q(c + d/2) and H2 = Q(t - d/2) / Q(c - d/2)
  // for t >= c; on the "noise" side the same in the lower tails.
  const double d = 1.2, c = 0.3;
  int checked = 0;
  for (const FigurePanel* panel : {&data.roc, &data.zroc}) {
    // The z-ROC slot is the signal side.
    const bool signalSide = panel == &data.zroc;
    for (const FigureRow& r : panel->rows) {
      // Rows within 0.01 of either end are skipped.
      if (r.kind != FigureKind::TypeTwoIdeal || r.x < 0.01 || r.x > 0.99) continue;
      double expected;
      if (signalSide) {
        // Inverts F2 = Q(t + d/2) / Q(c + d/2) for t. Q(u) = F2·Q(c + d/2) gives u = −zAt(F2·Q(c +
        // d/2)).
        const double t = -zAt(r.x * upperTail(c + d / 2)) - d / 2;
        expected = upperTail(t - d / 2) / upperTail(c - d / 2);
      } else {
        // Mirror image in the lower tails: phi(t − d/2) = F2·phi(c − d/2), so t = zAt(…) + d/2.
        const double t = zAt(r.x * phi(c - d / 2)) + d / 2;
        expected = phi(t + d / 2) / phi(c + d / 2);
      }
      EXPECT_NEAR(*r.y, expected, 1e-9) << panel->name << " at " << r.x;
      ++checked;
    }
  }
  // Counts rows from both panels.
  EXPECT_GT(checked, 200);
  // The points: on the "signal" side (categories 4..6) the hits are signal
  // trials rated 6 (30 of 75), then 5 or 6 (55 of 75); false alarms 4 of 20, 10 of 20.
  std::vector<Point> points;
  for (const FigureRow& r : data.zroc.rows)
    if (r.kind == FigureKind::Point) points.push_back({r.x, *r.y});
  // Signal side: false alarms are 4/20 = 0.2 and 10/20 = 0.5, and hits are 30/75 = 0.4 and 55/75.
  EXPECT_EQ(points, (std::vector<Point>{{0.2, 0.4}, {0.5, 55.0 / 75}}));
  // Noise side: noise trials rated 1 (40 of 80), then 1 or 2 (65 of 80); signal 5 of 25, 13 of 25.
  points.clear();
  for (const FigureRow& r : data.roc.rows)
    if (r.kind == FigureKind::Point) points.push_back({r.x, *r.y});
  // Noise side: the first coordinates are 5/25 = 0.2 and 13/25, and the second are 40/80 = 0.5 and
  // 65/80.
  EXPECT_EQ(points, (std::vector<Point>{{0.2, 0.5}, {13.0 / 25, 65.0 / 80}}));
  std::vector<std::string> key;
  for (const FigureKeyLine& line : data.key) key.push_back(line.text);
  // The ideal curve's label gives the type-1 d′ written with subscript one.
  EXPECT_EQ(key, (std::vector<std::string>{"Data, 95% CI", "Fit, meta-d\u2032 = 0.900",
                                           "Ideal, meta-d\u2032 = d\u2032\u2081 = 1.200", "Chance"}));
}

TEST(TypeTwoFigure, FittedCurvePassesThroughTheFitsExpectedRates) {
  SetExtendedPrecision();
  // The published case of Maniscalco and Lau's method, counts as they are.
  marquelin::testing::SetFrequencies({52, 32, 35, 37, 26, 12, 4, 2}, {2, 5, 15, 22, 33, 38, 40, 45});
  InferenceOptions options;
  options.exactFitsInState = false;
  // Only the meta-d model is fitted.
  options.models = {"meta-d"};
  const Inference inference = ComputeInference(Analysis, options);
  const FigureFit fit = FigureFitOf(inference);
  ASSERT_TRUE(fit.metaD);
  const FigureData data = BuildFigureData(Analysis, fit);
  const MetaDFit& metaD = *inference.chosen.metaD;
  // Six rates: three on each side of the eight-category scale.
  ASSERT_EQ(metaD.rates.size(), 6u);
  for (const TypeTwoRate& rate : metaD.rates) {
    const FigurePanel& panel = rate.signalSide ? data.zroc : data.roc;
    // The fit curve is read by linear interpolation between rows, so the tolerance is looser than
    // in the direct row checks.
    EXPECT_NEAR(CurveAt(panel, FigureKind::TypeTwoFit, static_cast<double>(rate.expectedFalseAlarm)),
                static_cast<double>(rate.expectedHit), 2e-5)
        << panel.name << " level " << rate.level;
    bool observed = false;
    for (const FigureRow& r : panel.rows)
      observed = observed || (r.kind == FigureKind::Point && std::fabs(r.x - static_cast<double>(rate.observedFalseAlarm)) < 1e-15 &&
                              std::fabs(*r.y - static_cast<double>(rate.observedHit)) < 1e-15);
    EXPECT_TRUE(observed) << panel.name << " level " << rate.level;
  }
}

namespace {

struct ModelsLegendCase {
  const char* name;
  std::vector<int32_t> noise, signal;
  // Names of the models to fit and draw.
  std::vector<std::string> models;
  FigureLayout layout;
};

class ChosenModelsLegend : public ::testing::TestWithParam<ModelsLegendCase> {};

}  // namespace

// As for the two-model figure: no legend box covers a point, error bar,
// curve or band of any of the chosen models, nor another box.
TEST_P(ChosenModelsLegend, CoversNoPointCurveOrBand) {
  SetExtendedPrecision();
  const ModelsLegendCase& c = GetParam();
  marquelin::testing::SetFrequencies(c.noise, c.signal);
  InferenceOptions options;
  options.exactFitsInState = false;
  options.models = c.models;
  const FigureData data = BuildFigureData(Analysis, FigureFitOf(ComputeInference(Analysis, options)));
  const FigureGeometry geometry = FigureGeometryOf(data, c.layout);
  const PlotScene scene = FigureScene(data, c.layout);
  size_t curves = 0;
  for (const SceneShape& s : scene.shapes) curves += s.clip && s.kind == SceneShape::Kind::Polyline;
  // Each model draws one polyline per panel. Meta-d draws two per panel, fit and ideal, so it
  // draws four.
  EXPECT_EQ(curves, (c.models == std::vector<std::string>{"meta-d"} ? 2 : c.models.size()) * 2);
  for (size_t b = 0; b < geometry.legendBoxes.size(); ++b) {
    const SceneBox& box = geometry.legendBoxes[b];
    // Each box must lie on the page.
    EXPECT_TRUE(box[0] >= 0 && box[1] >= 0 && box[2] <= scene.width && box[3] <= scene.height) << "box " << b;
    for (size_t o = 0; o < b; ++o) {
      const SceneBox& other = geometry.legendBoxes[o];
      EXPECT_FALSE(box[0] < other[2] && other[0] < box[2] && box[1] < other[3] && other[1] < box[3])
          << "boxes " << o << " and " << b << " overlap";
    }
    for (const SceneShape& s : scene.shapes) {
      if (!s.clip) continue;
      if (s.kind == SceneShape::Kind::Line) {
        const auto& clip = *s.clip;
        // The chance line is exempt from the coverage check.
        if (s.points[0] == std::make_pair(clip[0], clip[3]) && s.points[1] == std::make_pair(clip[2], clip[1]))
          continue;  // the chance line
      }
      // Any mark of any chosen model under a legend box fails the test.
      const std::string mark = MarkInBox(s, box);
      EXPECT_TRUE(mark.empty()) << "legend box " << b << " covers " << mark;
    }
  }
  // Every key line is set in the legend.
  for (const FigureKeyLine& line : data.key)
    EXPECT_TRUE(std::any_of(scene.shapes.begin(), scene.shapes.end(),
                            [&](const SceneShape& s) { return s.kind == SceneShape::Kind::Text && s.text == line.text; }))
        << line.text;
}

// "MetaD" uses the same eight-category counts as the type-2 test.
INSTANTIATE_TEST_SUITE_P(
    Tables, ChosenModelsLegend,
    ::testing::Values(
        ModelsLegendCase{"FourModels", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}, {"uv", "ev", "dpsd", "mixture"},
                         FigureLayout{}},
        ModelsLegendCase{"EveryModelOnATallPage", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50},
                         {"uv", "ev", "dpsd", "dpsd-rn", "dpsd-uv", "mixture", "proper"}, {17, 14, FigurePanels::Both, false}},
        ModelsLegendCase{"BandOnTheFirstWithoutUv", {12, 7, 1}, {3, 9, 20}, {"proper", "ev"}, FigureLayout{}},
        ModelsLegendCase{"ReversedScale", {6, 12, 22, 27, 58}, {50, 31, 19, 14, 11}, {"dpsd", "uv"}, FigureLayout{}},
        ModelsLegendCase{"Column", {58, 27, 22, 12, 6}, {11, 14, 19, 31, 50}, {"mixture", "uv", "ev"},
                         ColumnLayout(FigurePanels::Both)},
        ModelsLegendCase{"MetaD", {52, 32, 35, 37, 26, 12, 4, 2}, {2, 5, 15, 22, 33, 38, 40, 45}, {"meta-d"},
                         FigureLayout{}}),
    [](const ::testing::TestParamInfo<ModelsLegendCase>& info) { return std::string(info.param.name); });

namespace {

// Two conditions of four categories, each with an equal-variance fit:
// A's points at F = .1, .3, .6 and H = .4, .7, .9 (d' = 1); B's at F = .1,
// .25, .5 and H = .5, .8, .95 (d' = 1.5).
std::vector<FigureCondition> TwoConditions() {
  // Two conditions with names, the second containing a comma to test CSV quoting.
  std::vector<FigureCondition> conditions(2);
  conditions[0].name = "focused";
  conditions[1].name = "divided, hard";
  // Rates are counted from the top category. A's noise gives 10/100, 30/100, 60/100; B's gives
  // 10/100, 25/100, 50/100.
  const int32_t noise[2][4] = {{40, 30, 20, 10}, {50, 25, 15, 10}};
  const int32_t signal[2][4] = {{10, 20, 30, 40}, {5, 15, 30, 50}};
  const Extended d[2] = {1, 1.5L};
  for (size_t c = 0; c < 2; ++c) {
    TAnalysisState& state = conditions[c].counts;
    state.CategoryCount = 4;
    for (int i = 1; i <= 4; ++i) state.NFreq[i] = noise[c][i - 1], state.SFreq[i] = signal[c][i - 1];
    // The fields are ev, d′, AIC 0, area, SE for the first condition only, and flagged for the
    // second only.
    conditions[c].model = {"ev", {d[c]}, 0, c == 0 ? 0.7602L : 0.8556L, c == 0 ? std::optional<Extended>(0.0204L) : std::nullopt,
                           c == 1};
  }
  return conditions;
}

}  // namespace

TEST(ConditionsFigure, EachConditionHasItsOwnPointsAndCurveOfItsOwnFit) {
  SetExtendedPrecision();
  const FigureData data = BuildConditionsFigureData(TwoConditions());
  const std::map<std::string, std::vector<Point>> points = {
      {"focused", {{0.1, 0.4}, {0.3, 0.7}, {0.6, 0.9}}}, {"divided, hard", {{0.1, 0.5}, {0.25, 0.8}, {0.5, 0.95}}}};
  const std::map<std::string, double> dPrime = {{"focused", 1}, {"divided, hard", 1.5}};
  std::map<std::string, std::vector<Point>> drawn;
  std::map<std::string, int> zCurveRows;
  for (const FigureRow& r : data.roc.rows) {
    if (r.kind == FigureKind::Point) drawn[r.curve].push_back({r.x, *r.y});
    // Curve rows are checked against phi(z(F) + d′) strictly inside (0, 1), where z is finite.
    if (r.kind == FigureKind::ModelCurve && r.x > 0 && r.x < 1) {
      EXPECT_NEAR(*r.y, phi(zAt(r.x) + dPrime.at(r.curve)), 1e-9) << r.curve << " at F = " << r.x;
    }
  }
  for (const FigureRow& r : data.zroc.rows) {
    if (r.kind != FigureKind::ModelCurve) continue;
    // On the z-ROC panel each equal-variance curve is the straight line z(H) = z(FA) + d′.
    EXPECT_NEAR(*r.y, r.x + dPrime.at(r.curve), 1e-9) << r.curve;
    ++zCurveRows[r.curve];
  }
  for (const auto& [name, expected] : points) {
    ASSERT_EQ(drawn[name].size(), 3u) << name;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(drawn[name][i].first, expected[i].first, 1e-15) << name;
      EXPECT_NEAR(drawn[name][i].second, expected[i].second, 1e-15) << name;
    }
    // Each condition's z-ROC curve must have more than 50 rows.
    EXPECT_GT(zCurveRows[name], 50) << name;
  }
  // z(0.95) = 1.645 sets B's range, wider than A's: 1.645 + 0.3 rounds up to 2, at least 3.
  EXPECT_EQ(data.zroc.low, -3);
  EXPECT_EQ(data.zroc.high, 3);
  std::vector<std::string> key;
  for (const FigureKeyLine& line : data.key) key.push_back(line.text);
  // Each key line gives Az to three decimals: 0.7602 shows as 0.760, 0.0204 as 0.020, and 0.8556
  // as 0.856. The second condition has no SE.
  EXPECT_EQ(key, (std::vector<std::string>{"focused: Az = 0.760 \u00b1 0.020", "divided, hard: Az = 0.856", "Chance"}));
  // The flag note names the flagged condition.
  EXPECT_EQ(data.notes, (std::vector<std::string>{"Flagged: divided, hard"}));
  // The CSV leads each row with its condition, quoted where it needs to be.
  const std::string csv = FigureDataCsv(data);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "condition,panel,kind,x,y,x_lower,x_upper,y_lower,y_upper");
  EXPECT_NE(csv.find("\nfocused,roc,point,0.1,0.4,"), std::string::npos);
  // A field containing a comma is quoted in the CSV.
  EXPECT_NE(csv.find("\n\"divided, hard\",zroc,ev_curve,"), std::string::npos);
}

TEST(ConditionsFigure, LegendCoversNoMarkerCurveOrErrorBar) {
  SetExtendedPrecision();
  // The check runs on both the default side-by-side page and the column page.
  for (const FigureLayout& layout : {FigureLayout{}, ColumnLayout(FigurePanels::Both)}) {
    const FigureData data = BuildConditionsFigureData(TwoConditions());
    const FigureGeometry geometry = FigureGeometryOf(data, layout);
    const PlotScene scene = FigureScene(data, layout);
    size_t markers = 0;
    // Counts clipped rectangles.
    for (const SceneShape& s : scene.shapes) markers += s.clip && s.kind == SceneShape::Kind::Rectangle;
    EXPECT_EQ(markers, 6u);  // the second condition's squares, three on each panel
    for (const SceneBox& box : geometry.legendBoxes) {
      for (const SceneShape& s : scene.shapes) {
        if (!s.clip) continue;
        if (s.kind == SceneShape::Kind::Line) {
          const auto& clip = *s.clip;
          if (s.points[0] == std::make_pair(clip[0], clip[3]) && s.points[1] == std::make_pair(clip[2], clip[1]))
            continue;  // the chance line
        }
        // Every clipped mark except the chance line must stay out of every legend box.
        EXPECT_TRUE(MarkInBox(s, box).empty()) << MarkInBox(s, box);
      }
    }
  }
}

TEST(ConditionsFigure, ConditionStylesDifferInDashesAndMarkersSoThatGreyscaleKeepsThemApart) {
  // Six condition styles, each unlike the chance line's dots, and pairwise different in both
  // dashes and marker.
  for (size_t a = 0; a < 6; ++a) {
    const FigureCurveStyle sa = ConditionStyleOf(a);
    EXPECT_NE(sa.dashes, (std::vector<double>{3, 6})) << a;  // not the chance line's dots
    for (size_t b = 0; b < a; ++b) {
      const FigureCurveStyle sb = ConditionStyleOf(b);
      EXPECT_NE(sa.dashes, sb.dashes) << a << " and " << b;
      EXPECT_NE(sa.marker, sb.marker) << a << " and " << b;
    }
  }
}
