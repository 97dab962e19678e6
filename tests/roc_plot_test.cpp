// The ROC plot's pixels. Expected positions are hand calculations: a
// probability p lies in column 40 + 450p and row 460 - 450p, rounded to the
// nearest integer with halves to the even one; the curve vertices come from
// tabulated values of the normal distribution (Phi(1) = 0.841345,
// Phi(0.5) = 0.691462, Phi(2) = 0.977250, Phi(3) = 0.998650).
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <QImage>
#include <QtTest>

#include "common/errors.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"
#include "result/drawing_surface.h"
#include "result/roc_plot.h"

using namespace marquelin;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 128, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// The two images of a laid-out result window, with the plot area prepared.
struct PreparedPlot {
  // The plot surface is the square image the finished plot is drawn on, and the scratch surface is
  // where the vertical caption is written before it is copied into the plot turned a quarter. 625
  // by 500 is the laid-out window size, and the mapping tests expect origin (40, 460) and scale
  // 450 after this call.
  DrawingSurface plot{QSize(kPlotImageSize, kPlotImageSize)};
  DrawingSurface scratch{QSize(kScratchImageWidth, kScratchImageHeight)};
  // The preparation also sets the global plot mapping, so every test that maps or draws a
  // probability builds a PreparedPlot first.
  PreparedPlot() { PreparePlotArea(plot, scratch, 625, 500); }
  QRgb at(int x, int y) const { return plot.image().pixel(x, y); }
};

// Counts only exact colour matches, so a blended or slightly different pixel counts for no colour.
int countPixels(const QImage& image, QRgb color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == color;
  return count;
}

// Separate pieces of one colour (8-neighbourhood).
int countComponents(const QImage& image, QRgb color) {
  std::vector<char> seen(static_cast<size_t>(image.width() * image.height()), 0);
  int components = 0;
  for (int y0 = 0; y0 < image.height(); ++y0) {
    for (int x0 = 0; x0 < image.width(); ++x0) {
      if (image.pixel(x0, y0) != color || seen[y0 * image.width() + x0]) continue;
      ++components;
      std::vector<QPoint> stack{QPoint(x0, y0)};
      seen[y0 * image.width() + x0] = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = p.x() + dx, y = p.y() + dy;
            // valid() keeps the neighbour scan inside the image at the edges before the flag array
            // is indexed.
            if (!image.valid(x, y) || seen[y * image.width() + x] || image.pixel(x, y) != color) continue;
            seen[y * image.width() + x] = 1;
            stack.push_back(QPoint(x, y));
          }
        }
      }
    }
  }
  return components;
}

// RNE is set to 1 because the unequal-variance curve divides by it; the fault test shows that a
// zero there raises an error once there are more than one category. Tests that need other values
// override them.
TAnalysisState stateWith(int categories) {
  TAnalysisState state;
  state.CategoryCount = categories;
  state.RNE = 1;
  return state;
}

}  // namespace

class RocPlotTest : public QObject {
  Q_OBJECT

private slots:
  // Runs once before every test of this class.
  void initTestCase() {
    SetExtendedPrecision();
    ClearFpFaults();
  }

  // Must run first: nothing has prepared a plot yet in this process.
  void plotMappingIsZeroUntilThePreparationSetsIt() {
    // Qt runs private slots in declaration order, and RocPlotTest is executed first in main, so
    // the globals still hold their initial zeros here.
    QCOMPARE(PlotOriginX, 0);
    QCOMPARE(PlotOriginY, 0);
    QCOMPARE(PlotScale, 0);
    PreparedPlot prepared;
    QCOMPARE(PlotOriginX, 40);
    QCOMPARE(PlotOriginY, 460);
    QCOMPARE(PlotScale, 450);
  }

  // Example: p = 0.25 gives 40 + 112.5 = 152.5, which rounds to even 152, and 460 - 112.5 = 347.5,
  // which rounds to 348. Below 0, -0.5 gives 40 - 225 = -185 and 460 + 225 = 685, so the mapping
  // is not clamped to the image.
  void mappingRoundsHalvesToEven_data() {
    QTest::addColumn<double>("p");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::newRow("0") << 0.0 << 40 << 460;
    QTest::newRow("1") << 1.0 << 490 << 10;
    QTest::newRow("0.5") << 0.5 << 265 << 235;
    QTest::newRow("0.25: 152.5 and 347.5") << 0.25 << 152 << 348;
    QTest::newRow("0.75: 377.5 and 122.5") << 0.75 << 378 << 122;
    QTest::newRow("0.1: 85 and 415") << 0.1 << 85 << 415;
    QTest::newRow("just below a half") << (112.0 / 450) << 152 << 348;  // 152 - 0.000..., 348 + 0.000...
    QTest::newRow("below 0") << -0.5 << -185 << 685;
  }
  void mappingRoundsHalvesToEven() {
    QFETCH(double, p);
    QFETCH(int, column);
    QFETCH(int, row);
    PreparedPlot prepared;
    QCOMPARE(ToPlotX(p), column);
    QCOMPARE(ToPlotY(p), row);
  }

  // Ties go to the even integer, including negative ones (-2.5 to -2). Magnitudes beyond the
  // image, infinity included, are clamped to plus or minus 1000000, which is still far off a
  // 500-pixel image and well inside int.
  void roundingHoldsFarValuesOffTheImageWithoutOverflow() {
    QCOMPARE(RoundToPixel(2.5L), 2);
    QCOMPARE(RoundToPixel(3.5L), 4);
    QCOMPARE(RoundToPixel(-2.5L), -2);
    QCOMPARE(RoundToPixel(1e12L), 1000000);
    QCOMPARE(RoundToPixel(-1e12L), -1000000);
    QCOMPARE(RoundToPixel(std::numeric_limits<Extended>::infinity()), 1000000);
  }

  // Centres come from the mapping: 0.5 lands at (265, 235), while 0.25 and 0.75 land at 152.5 and
  // 122.5, which round to 152 and 122.
  void pointIsARedCircleOfRadiusSevenFilledWhite_data() {
    QTest::addColumn<double>("pNoise");
    QTest::addColumn<double>("pSignal");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("on the diagonal") << 0.5 << 0.5 << 265 << 235;
    QTest::newRow("halves to even") << 0.25 << 0.75 << 152 << 122;
  }
  void pointIsARedCircleOfRadiusSevenFilledWhite() {
    QFETCH(double, pNoise);
    QFETCH(double, pSignal);
    QFETCH(int, x);
    QFETCH(int, y);
    PreparedPlot prepared;
    prepared.plot.setPenColor(Qt::black);  // the preparation left it white
    prepared.plot.MoveTo(x - 20, y);  // a black line through the centre, which the fill must hide
    prepared.plot.LineTo(x + 20, y);
    DrawRocPoint(prepared.plot, pNoise, pSignal);
    // The ring is red at distance 7 on both axes. Inside it, distances up to 6 and the diagonal
    // (4, 4), about 5.7 away, are white, so the fill covers the black line.
    for (const QPoint offset : {QPoint(7, 0), QPoint(-7, 0), QPoint(0, 7), QPoint(0, -7)})
      QCOMPARE(prepared.at(x + offset.x(), y + offset.y()), kRed);
    for (const QPoint offset : {QPoint(0, 0), QPoint(6, 0), QPoint(-6, 0), QPoint(0, 6), QPoint(0, -6), QPoint(4, 4)})
      QCOMPARE(prepared.at(x + offset.x(), y + offset.y()), kWhite);
    // Eight pixels out along the line is beyond the circle, so the line survives there. Straight
    // below, the pixel was never inked, because the line is horizontal.
    QCOMPARE(prepared.at(x + 8, y), kBlack);  // the line outside the circle stays
    QCOMPARE(prepared.at(x, y + 8), kWhite);
    QCOMPARE(prepared.plot.penColor(), QColor(Qt::black));
  }

  // These coordinates clamp to plus or minus 1000000, so each circle lies wholly off the image,
  // and the image must come back unchanged.
  void pointFarOffTheImageDrawsNothing() {
    PreparedPlot prepared;
    const QImage before = prepared.plot.image();
    DrawRocPoint(prepared.plot, 1e12L, -1e12L);
    DrawRocPoint(prepared.plot, -5e9L, 3e9L);
    QCOMPARE(prepared.plot.image(), before);
  }

  // The preparation draws only black captions and tick labels.
  void preparationAloneHasNoFrameDiagonalPointsOrCurves() {
    PreparedPlot prepared;
    const QImage image = prepared.plot.image();
    QCOMPARE(image.size(), QSize(500, 500));
    QCOMPARE(countPixels(image, kRed) + countPixels(image, kGreen) + countPixels(image, kBlue), 0);
    // Nothing inside the area the plot clears later.
    for (int y = 7; y <= 463; ++y)
      for (int x = 37; x <= 493; ++x) QCOMPARE(image.pixel(x, y), kWhite);
  }

  // Each cell must hold more than 20 black pixels even after DrawRocPlot has run, which shows the
  // full plot does not clear the captions and labels.
  void captionsAndTickLabelsStandWhereTheyWereWritten_data() {
    QTest::addColumn<QRect>("cell");
    QTest::newRow("P(Yes|N)") << QRect(200, 470, 75, 20);
    QTest::newRow("0.0 under the axis") << QRect(30, 470, 25, 20);
    QTest::newRow("1.0 under the axis") << QRect(465, 470, 25, 20);
    QTest::newRow("0.0 beside the axis") << QRect(5, 440, 25, 20);
    QTest::newRow("1.0 beside the axis") << QRect(5, 10, 25, 20);
  }
  void captionsAndTickLabelsStandWhereTheyWereWritten() {
    QFETCH(QRect, cell);
    PreparedPlot prepared;
    TAnalysisState state = stateWith(3);
    DrawRocPlot(prepared.plot, state);  // the finished plot keeps the preparation
    int ink = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) ink += prepared.at(x, y) == kBlack;
    QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
  }

  // Scratch pixel (i, j) must equal plot pixel (j + 10, 300 - i). Scratch columns thus become rows
  // rising from 300, and scratch rows 1 to 20 become plot columns 11 to 30.
  void verticalCaptionIsTurnedAQuarterIntoColumns11To30FromRow300Upward() {
    PreparedPlot prepared;
    const int width = prepared.scratch.TextWidth(QStringLiteral("P(Yes|S)"));
    QVERIFY(width > 40 && width < 100);
    for (int i = 0; i <= width; ++i)
      for (int j = 1; j <= 20; ++j) QCOMPARE(prepared.at(j + 10, 300 - i), prepared.scratch.image().pixel(i, j));
    // Ink only inside columns 11..30 and rows 300 - width .. 300 of the left margin.
    int ink = 0;
    // Rows 40 to 435 and columns 0 to 36 are the left margin beside the frame; any non-white pixel
    // there must belong to the turned caption.
    for (int y = 40; y <= 435; ++y) {
      for (int x = 0; x <= 36; ++x) {
        if (prepared.at(x, y) == kWhite) continue;
        ++ink;
        QVERIFY2(x >= 11 && x <= 30 && y <= 300 && y >= 300 - width, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
      }
    }
    QVERIFY(ink > 50);
    // Reading upward: the "P" (scratch columns 0..9) lands in rows 291..300.
    int inkOfP = 0;
    for (int y = 291; y <= 300; ++y)
      for (int x = 11; x <= 30; ++x) inkOfP += prepared.at(x, y) == kBlack;
    QVERIFY(inkOfP > 5);
  }

  // One category gives no points. DPrimeEq 3 keeps the blue curve near the top and left edges,
  // away from the right and bottom frame lines checked here. The frame lines are at column 490 and
  // row 460, each three pixels thick (plus or minus one), with white just beyond.
  void frameIsThreePixelsCentredOnTheUnitSquare() {
    PreparedPlot prepared;
    TAnalysisState state = stateWith(1);
    state.DPrimeEq = 3;  // the blue curve keeps to the top and left edges
    DrawRocPlot(prepared.plot, state);
    for (const int x : {39, 40, 41}) QCOMPARE(prepared.at(x + 450, 300), kBlack);
    for (const int y : {459, 460, 461}) QCOMPARE(prepared.at(300, y), kBlack);
    QCOMPARE(prepared.at(488, 300), kWhite);
    QCOMPARE(prepared.at(492, 300), kWhite);
    QCOMPARE(prepared.at(300, 458), kWhite);
    QCOMPARE(prepared.at(300, 462), kWhite);
  }

  // Vertex at z = 0: x = 40 + 450 * 0.5 = 265 and y = 460 - 450 * Phi(1) = 81.4, rounded to 81.
  void equalVarianceCurvePassesItsHandComputedVertices() {
    PreparedPlot prepared;
    TAnalysisState state = stateWith(1);
    state.DPrimeEq = 1;
    DrawRocPlot(prepared.plot, state);
    QCOMPARE(prepared.at(490, 10), kBlue);  // the start, the top-right corner
    QCOMPARE(prepared.at(265, 81), kBlue);  // z = 0: 460 - 450 * Phi(1) = 81.4
    QCOMPARE(prepared.at(40, 460), kBlue);  // z = 5: the last vertex
  }

  // The three green rows match a signal probability Phi((DPrimeNE - z) / RNE): at z = -5 that is
  // Phi(6 / 2) = Phi(3), at z = 0 it is Phi(0.5), and at z = 5 it is Phi(-2).
  void unequalVarianceCurvePassesItsHandComputedVertices() {
    PreparedPlot prepared;
    TAnalysisState state = stateWith(2);
    state.DPrimeNE = 1;
    state.RNE = 2;
    state.DPrimeEq = 0;  // blue on the diagonal, away from the green vertices
    state.NPrtn[2] = 0.9L;
    state.SPrtn[2] = 0.1L;
    DrawRocPlot(prepared.plot, state);
    QCOMPARE(prepared.at(490, 11), kGreen);   // z = -5: 460 - 450 * Phi(3) = 10.6
    QCOMPARE(prepared.at(265, 149), kGreen);  // z = 0: 460 - 450 * Phi(0.5) = 148.8
    QCOMPARE(prepared.at(40, 450), kGreen);   // z = 5: 460 - 450 * (1 - Phi(2)) = 449.8
    // The single point belongs to category 2: 0.9 maps to column 445 and 0.1 maps to row 415, and
    // its ring passes 7 pixels to the right.
    QCOMPARE(prepared.at(445 + 7, 415), kRed);
  }

  // Covers "no points and no green curve" and "the blue curve on the chance diagonal".
  void withoutAFittedUnequalModelOnlyTheBlueCurveIsDrawn_data() {
    QTest::addColumn<int>("categories");
    QTest::newRow("1") << 1;
    QTest::newRow("0") << 0;
    QTest::newRow("-3") << -3;
  }
  // With RNE at 0, any green arithmetic would fault, so these rows show it is skipped when there
  // are fewer than two categories. The blue curve, with DPrimeEq left at its value in a fresh
  // state, lies on x + y = 500.
  void withoutAFittedUnequalModelOnlyTheBlueCurveIsDrawn() {
    QFETCH(int, categories);
    PreparedPlot prepared;
    TAnalysisState state = stateWith(categories);
    state.RNE = 0;  // never fitted: dividing by it would fault
    state.DPrimeNE = 2;
    state.NPrtn[1] = state.SPrtn[1] = 0.5L;
    state.NPrtn[2] = state.SPrtn[2] = 0.3L;
    DrawRocPlot(prepared.plot, state);
    const QImage image = prepared.plot.image();
    QCOMPARE(countPixels(image, kRed), 0);
    QCOMPARE(countPixels(image, kGreen), 0);
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 500; ++x)
        if (image.pixel(x, y) == kBlue) QCOMPARE(x + y, 500);
    // Every diagonal pixel from (40, 460) to (490, 10) must be blue.
    for (int x = 40; x <= 490; ++x) QCOMPARE(image.pixel(x, 500 - x), kBlue);  // it hides the black diagonal
  }

  // Five categories give points for categories 2 to 5 only, drawn from 5 down to 2.
  void fiveCategoriesGiveFourPointsDrawnFromTheHighestCategoryDown() {
    PreparedPlot prepared;
    TAnalysisState state = stateWith(5);
    state.DPrimeNE = 0;  // both curves on the diagonal, below every point
    state.RNE = 1;
    state.DPrimeEq = 0;
    state.NPrtn[1] = 0.9L;  // category 1 and the entries above N get no point
    state.SPrtn[1] = 0.2L;
    state.NPrtn[6] = 0.95L;
    state.SPrtn[6] = 0.1L;
    state.NPrtn[5] = 0.1L;
    state.SPrtn[5] = 0.5L;  // (85, 235)
    state.NPrtn[4] = 0.2L;
    state.SPrtn[4] = 0.8L;  // (130, 100)
    state.NPrtn[3] = 0.5L;
    state.SPrtn[3] = 0.9L;  // (265, 55)
    state.NPrtn[2] = 231.0L / 450;
    // 231/450 maps to column 40 + 231 = 271, six pixels from category 3's centre at 265, so the
    // two radius-7 circles overlap and merge into one red component.
    state.SPrtn[2] = 0.9L;  // (271, 55), over category 3's circle
    DrawRocPlot(prepared.plot, state);
    const QImage image = prepared.plot.image();
    QCOMPARE(countComponents(image, kRed), 3);  // the circles of categories 3 and 2 overlap
    QCOMPARE(image.pixel(85 + 7, 235), kRed);
    QCOMPARE(image.pixel(130 - 7, 100), kRed);
    QCOMPARE(image.pixel(265 - 7, 55), kRed);
    QCOMPARE(image.pixel(271 + 7, 55), kRed);
    // Column 264 is category 2's left ring pixel, which lies inside category 3's disc. Column 272
    // is category 3's right ring pixel, which lies inside category 2's disc. Because category 2 is
    // drawn last, 264 is red and 272 is white.
    QCOMPARE(image.pixel(264, 55), kRed);    // category 2's circle, drawn last, over category 3's disc
    QCOMPARE(image.pixel(272, 55), kWhite);  // category 3's circle hidden by category 2's fill
    QCOMPARE(image.pixel(445 + 7, 370), kWhite);  // no circle for category 1 at (445, 370)
    QCOMPARE(image.pixel(468 + 7, 415), kWhite);  // nor for category 6 at (468, 415)
  }

  // Three categories with RNE at 0 make the green arithmetic divide by zero, which surfaces as
  // FloatingPointFault with that exact text.
  void faultInTheCurveArithmeticIsAnErrorBeforeTheCurveIsDrawn() {
    PreparedPlot prepared;
    TAnalysisState state = stateWith(3);
    state.RNE = 0;  // never fitted, yet N > 1
    state.DPrimeNE = 0.05L;
    state.DPrimeEq = 1;
    try {
      DrawRocPlot(prepared.plot, state);
      QFAIL("no error");
    } catch (const FloatingPointFault& fault) {
      QCOMPARE(QString::fromUtf8(fault.what()), QStringLiteral("Floating point division by zero"));
    }
    const QImage image = prepared.plot.image();
    // Neither curve has any pixel, yet the frame is present, so the fault is raised after the
    // frame is drawn and before either curve.
    QCOMPARE(countPixels(image, kGreen) + countPixels(image, kBlue), 0);
    QCOMPARE(image.pixel(40, 300), kBlack);  // the frame came before the fault
  }
};

class DrawingSurfaceTest : public QObject {
  Q_OBJECT

private slots:
  // The size function is read only when the bitmap is first created, at the first drawing.
  // Changing it to 7 by 7 afterwards leaves the 100 by 50 image in place. Reads outside the image
  // return white, and writes outside it are dropped.
  void bitmapIsCreatedWhiteAtTheFirstDrawingWithTheSizeThen() {
    QSize size(10, 10);
    DrawingSurface surface([&size] { return size; });
    QVERIFY(!surface.hasBitmap());
    QVERIFY(surface.image().isNull());
    size = QSize(100, 50);
    surface.SetPixel(3, 4, kRed);
    size = QSize(7, 7);
    QCOMPARE(surface.image().size(), QSize(100, 50));
    QCOMPARE(surface.image().format(), QImage::Format_RGB32);
    QCOMPARE(surface.Pixel(3, 4), kRed);
    QCOMPARE(surface.Pixel(99, 49), kWhite);
    QCOMPARE(surface.Pixel(100, 0), kWhite);  // outside: reads white
    surface.SetPixel(-1, 0, kRed);            // and writes nothing
    QCOMPARE(countPixels(surface.image(), kRed), 1);
  }

  void textCellIsTheFontHeightHighOnTheBrushColour_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("20") << 20;
    QTest::newRow("12") << 12;
  }
  // TextOut fills a cell exactly TextWidth wide and font-height high with the brush colour, and
  // draws the text aliased in black, so only the two colours appear.
  void textCellIsTheFontHeightHighOnTheBrushColour() {
    QFETCH(int, height);
    DrawingSurface surface(QSize(200, 100));
    surface.setFontHeight(height);
    surface.setBrushColor(QColor(kRed));
    surface.TextOut(10, 20, QStringLiteral("0.0 Py|"));
    const int width = surface.TextWidth(QStringLiteral("0.0 Py|"));
    QRect painted;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
        if (surface.Pixel(x, y) != kWhite) painted |= QRect(x, y, 1, 1);
    QCOMPARE(painted, QRect(10, 20, width, height));
    int textPixels = 0;
    for (int y = 20; y < 20 + height; ++y)
      for (int x = 10; x < 10 + width; ++x) {
        const QRgb c = surface.Pixel(x, y);
        QVERIFY(c == kRed || c == kBlack);  // aliased text: no blended pixels
        textPixels += c == kBlack;
      }
    QVERIFY(textPixels > 10);
  }

  // Rectangle(5, 6, 15, 20) puts the black outline on columns 5 and 15 and rows 6 and 20
  // themselves, fills the inside with the brush, and leaves column 16 and row 21 untouched.
  void rectangleOutlineRunsAlongTheCornerPixels() {
    DrawingSurface surface(QSize(30, 30));
    surface.setBrushColor(QColor(kRed));
    surface.Rectangle(5, 6, 15, 20);
    QCOMPARE(surface.Pixel(5, 10), kBlack);
    QCOMPARE(surface.Pixel(15, 10), kBlack);
    QCOMPARE(surface.Pixel(10, 6), kBlack);
    QCOMPARE(surface.Pixel(10, 20), kBlack);
    QCOMPARE(surface.Pixel(10, 10), kRed);
    QCOMPARE(surface.Pixel(4, 10), kWhite);
    QCOMPARE(surface.Pixel(16, 10), kWhite);
    QCOMPARE(surface.Pixel(10, 21), kWhite);
  }
};

// Two test classes share one QApplication, so main runs each in turn and ORs their statuses.
// RocPlotTest must come first, because its first test expects the global plot mapping still at
// zero.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  {
    RocPlotTest plot;
    status |= QTest::qExec(&plot, argc, argv);
  }
  {
    DrawingSurfaceTest surface;
    status |= QTest::qExec(&surface, argc, argv);
  }
  return status;
}

#include "roc_plot_test.moc"
