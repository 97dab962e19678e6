// The figure's files drawn with Qt: the format from the extension, a PNG of
// 300 dpi whose pixels put a point where its proportions say (17 x 8 cm is
// 2008 x 945 pixels; the point (0.2, 0.6) lies at 27.4 mm, 29.8 mm, so at
// pixel 323.6, 352.0), a PDF page, and SVG as the scene writes it.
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
  return FigureScene(BuildFigureData(state, marquelin::testing::HandMadeFit()), 17, 8);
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
    QCOMPARE(qGray(image.pixel(324, 352)), 0);       // inside the dot of radius 0.6 mm (7 pixels)
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));  // the margin stays white
    // The frame's left edge at 14 mm (165.4 pixels) and its bottom at 70 mm (826.8 pixels).
    QVERIFY(qGray(image.pixel(165, 600)) < 128);
    QVERIFY(qGray(image.pixel(500, 827)) < 128);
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
