// The figure's files drawn with Qt: the format from the extension, a PNG of
// 300 dpi whose pixels put a point where its proportions say (17 x 8 cm is
// 2008 x 945 pixels; the point (0.2, 0.6) lies at 15.5 + 0.2 x 65 = 28.5 mm
// across and 4 + 0.4 x 65 = 30 mm down, so at pixel 336.6, 354.3), another
// resolution, a PDF page, SVG as the scene writes it, and the legend's text
// no wider, as Qt sets it in DejaVu Sans, than the width the layout gave it.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QtTest>

#include "common/errors.h"
#include "formats/figure_scene.h"
#include "hand_made_figure.h"
#include "optimizer/fp_faults.h"
#include "result/figure_writer.h"

using namespace marquelin;

namespace {

// Points (0.2, 0.6) and (0.5, 0.9).
PlotScene handMadeFigure() {
  TAnalysisState state;
  marquelin::testing::SetHandMadeTable(state);
  return FigureScene(BuildFigureData(state, marquelin::testing::HandMadeFit()), FigureLayout{});
}

}  // namespace

class FigureWriterTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { SetExtendedPrecision(); }

  void formatFollowsTheExtensionInAnyCase_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::newRow("pdf") << "out/figure.pdf" << static_cast<int>(FigureFormat::Pdf);
    QTest::newRow("PDF") << "figure.PDF" << static_cast<int>(FigureFormat::Pdf);
    QTest::newRow("png") << "a.b.png" << static_cast<int>(FigureFormat::Png);
    QTest::newRow("svg") << "figure.Svg" << static_cast<int>(FigureFormat::Svg);
    QTest::newRow("eps") << "figure.eps" << -1;
    QTest::newRow("dot in a folder") << "out.pdf/figure" << -1;
  }
  void formatFollowsTheExtensionInAnyCase() {
    QFETCH(QString, path);
    QFETCH(int, format);
    try {
      QCOMPARE(static_cast<int>(FigureFormatOf(path.toStdString())), format);
    } catch (const MarquelinError& e) {
      QCOMPARE(format, -1);
      QCOMPARE(QString(e.what()), QStringLiteral("the figure file name must end in .pdf, .svg or .png"));
    }
  }

  void pngIs300DpiAndDrawsThePointWhereItsProportionsSay() {
    const std::string bytes = FigureBytes(handMadeFigure(), FigureFormat::Png);
    QImage image;
    QVERIFY(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"));
    QCOMPARE(image.size(), QSize(2008, 945));
    QCOMPARE(image.dotsPerMeterX(), 11811);
    QCOMPARE(qGray(image.pixel(337, 354)), 0);       // inside the dot of radius 0.6 mm (7 pixels)
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));  // the margin stays white
    // The frame's left edge at 15.5 mm (183.1 pixels) and its bottom at 69 mm (815.0 pixels).
    QVERIFY(qGray(image.pixel(183, 600)) < 128);
    QVERIFY(qGray(image.pixel(500, 815)) < 128);
  }

  void pngTakesTheResolutionAskedFor() {
    const std::string bytes = FigureBytes(handMadeFigure(), FigureFormat::Png, 150);
    QImage image;
    QVERIFY(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"));
    QCOMPARE(image.size(), QSize(1004, 472));  // 17 and 8 cm at 150 dpi: 1003.9 and 472.4 pixels
    QCOMPARE(image.dotsPerMeterX(), 5906);
    QCOMPARE(qGray(image.pixel(168, 177)), 0);  // the point (0.2, 0.6) at 168.3, 177.2
  }

  void legendTextIsNoWiderThanItsRoom() {
    TAnalysisState state;
    marquelin::testing::SetHandMadeTable(state);
    FigureFit fit = marquelin::testing::HandMadeFit();
    fit.flaggedNE = true;
    fit.mergedCategories = {1, 6};
    fit.azStandardError = 0.0125L;
    fit.dPrime = -10.125L;
    const FigureData data = BuildFigureData(state, fit);
    std::vector<std::string> lines{"Data, 95% CI", "Unequal-variance fit", "95% confidence band",
                                   "Equal-variance fit", "Chance", "1 point at rate 0 or 1 not shown"};
    lines.insert(lines.end(), data.notes.begin(), data.notes.end());
    lines.insert(lines.end(), data.statistics.begin(), data.statistics.end());
    for (const double size : {29.0, 36.0}) {
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(static_cast<int>(size));
      QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
      for (const std::string& line : lines) {
        const double set = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(line));
        QVERIFY2(set <= FigureTextWidth(line, size), line.c_str());
        QVERIFY2(set >= FigureTextWidth(line, size) / 1.1, line.c_str());  // and not far off
      }
      font.setBold(true);
      for (const char* letter : {"A", "B"})
        QVERIFY(QFontMetricsF(font).horizontalAdvance(QString::fromLatin1(letter)) <= FigureTextWidth(letter, size, true));
    }
  }

  void pdfIsOnePageAndSvgIsTheScenesText() {
    const PlotScene scene = handMadeFigure();
    const std::string pdf = FigureBytes(scene, FigureFormat::Pdf);
    QCOMPARE(QByteArray::fromStdString(pdf.substr(0, 5)), QByteArray("%PDF-"));
    QVERIFY(pdf.find("/FontFile2") != std::string::npos);  // a TrueType font embedded
    QCOMPARE(FigureBytes(scene, FigureFormat::Svg), SceneToSvg(scene));
  }
};

QTEST_MAIN(FigureWriterTest)
#include "figure_writer_test.moc"
