// The result window in-process on the offscreen platform: the created state,
// the first activation through busy to done, a cancelled report dialog, errors
// of the run, later windows that stay untouched, and "Exit". Each case that
// needs a first activation starts with AnalysisDone cleared, as in a new process.
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "formats/results_report.h"
#include "widgets/error_display.h"
#include "widgets/ui_seams.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"
#include "result/UCalcParamNCat.h"
#include "result/image_box.h"
#include "result/roc_plot.h"
#include "small_tmpfs.h"

using namespace marquelin;

namespace {

const QString kDialogTitle = QStringLiteral("求めたパラメータの値を書き出すテキストファイル名の設定");
const QString kBusy = QStringLiteral("計算中");
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);

// Answers the report dialog with one scripted name (nullopt: cancel), runs a
// probe while the dialog would be open, and records the message boxes.
class WindowSeam final : public UiSeams {
public:
  std::optional<QString> reportName;
  std::function<void()> whileDialogOpen;
  int saveDialogs = 0;
  QString title;
  QString offered;
  struct Message {
    QString caption;
    QString text;
    bool errorIcon;
  };
  std::vector<Message> messages;

  std::optional<QString> saveFileName(QWidget*, const QString& dialogTitle, const QString& lastName) override {
    ++saveDialogs;
    title = dialogTitle;
    offered = lastName;
    if (whileDialogOpen) whileDialogOpen();
    return reportName;
  }
  std::optional<QString> openFileName(QWidget*, const QString&, const QString&) override { return std::nullopt; }
  void messageBox(QWidget*, const QString& caption, const QString& text, bool errorIcon) override {
    messages.push_back({caption, text, errorIcon});
  }
};

void setThreeCategories() {
  Analysis = TAnalysisState{};
  Analysis.CategoryCount = 3;
  const int noise[] = {50, 30, 20};
  const int signal[] = {15, 35, 50};
  for (int i = 1; i <= 3; ++i) {
    Analysis.NFreq[i] = noise[i - 1];
    Analysis.SFreq[i] = signal[i - 1];
  }
}

// Shows the window and waits until it has been activated (and so has run
// whatever its activation handler runs).
void showAndActivate(QWidget& window) {
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

int inkIn(const QImage& image, const QRect& area, QRgb color) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += image.pixel(x, y) == color;
  return count;
}

// The preparation is there (horizontal caption), the plot is not (frame).
bool showsOnlyThePreparation(const TDispGraph& window) {
  const QImage image = window.Image1->surface().image();
  return image.size() == QSize(500, 500) && inkIn(image, QRect(200, 470, 75, 20), kBlack) > 20 &&
         inkIn(image, QRect(37, 7, 457, 457), kWhite) == 457 * 457;
}

void verifyCreatedState(const TDispGraph& window) {
  QCOMPARE(window.windowTitle(), QStringLiteral("CalcParam"));
  QCOMPARE(window.pos(), QPoint(233, 106));
  QCOMPARE(window.size(), QSize(409, 373));
  QCOMPARE(window.Panel1->geometry(), QRect(16, 32, 217, 185));
  QCOMPARE(window.Panel1->text(), QStringLiteral("Panel1"));
  QCOMPARE(window.Image1->parentWidget(), window.Panel1);
  QCOMPARE(window.Image1->geometry(), QRect(0, 0, 137, 113));
  QCOMPARE(window.Image2->parentWidget(), window.Panel1);
  QCOMPARE(window.Image2->geometry(), QRect(64, 48, 105, 105));
  QCOMPARE(window.ExitButton->geometry(), QRect(280, 64, 75, 25));
  QCOMPARE(window.ExitButton->text(), QStringLiteral("Exit"));
  QVERIFY(window.ExitButton->isEnabled());
  QVERIFY(!window.Image1->surface().hasBitmap());
  QVERIFY(!window.Image2->surface().hasBitmap());
}

}  // namespace

class ResultWindowTest : public QObject {
  Q_OBJECT

  WindowSeam seam;
  QTemporaryDir dir;

private slots:
  void initTestCase() {
    SetExtendedPrecision();
    QVERIFY(dir.isValid());
  }

  void init() {
    seam = WindowSeam{};
    SetSeams(&seam);
    AnalysisDone = false;
    setThreeCategories();
  }

  void cleanup() { SetSeams(nullptr); }

  void centringTruncatesEachHalf_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("1024 x 768") << QSize(1024, 768) << QPoint(200, 134);  // 512 - 312, 384 - 250
    QTest::newRow("odd height 1025") << QSize(1024, 1025) << QPoint(200, 262);  // 512 - 250
    QTest::newRow("odd width 1023") << QSize(1023, 768) << QPoint(199, 134);  // 511 - 312
  }
  void centringTruncatesEachHalf() {
    QFETCH(QSize, screen);
    QFETCH(QPoint, position);
    QCOMPARE(CentredWindowPosition(screen, QSize(625, 500)), position);
  }

  void aNewWindowIsInItsCreatedState() {
    QWidget owner;
    TDispGraph window(&owner);
    QCOMPARE(window.parentWidget(), &owner);
    QVERIFY(window.isWindow());
    verifyCreatedState(window);
  }

  void firstActivationRunsTheAnalysisThroughTheBusyState() {
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    seam.reportName = report;
    QWidget owner;
    owner.show();
    TDispGraph window(&owner);
    bool probed = false;
    seam.whileDialogOpen = [&] {
      probed = true;
      QVERIFY(AnalysisDone);
      QCOMPARE(window.windowTitle(), QStringLiteral("CalcParam"));
      QCOMPARE(window.size(), QSize(625, 500));
      const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
      QCOMPARE(window.pos(), QPoint(screen.width() / 2 - 312, screen.height() / 2 - 250));
      QCOMPARE(window.Panel1->geometry(), QRect(0, 0, 500, 500));
      QCOMPARE(window.Image1->geometry(), QRect(0, 0, 500, 500));
      QCOMPARE(window.Image2->geometry(), QRect(0, 0, 100, 50));
      QVERIFY(window.Image2->isHidden());
      QCOMPARE(window.Image2->surface().image().size(), QSize(100, 50));
      QCOMPARE(window.ExitButton->geometry(), QRect(525, 30, 75, 25));
      QCOMPARE(window.ExitButton->text(), kBusy);
      QVERIFY(!window.ExitButton->isEnabled());
      QVERIFY(showsOnlyThePreparation(window));
    };
    showAndActivate(window);

    QVERIFY(probed);
    QCOMPARE(seam.saveDialogs, 1);
    QCOMPARE(seam.title, kDialogTitle);
    QCOMPARE(seam.offered, QString());
    QVERIFY(seam.messages.empty());
    QCOMPARE(window.windowTitle(), QString::fromStdString(AicCaption(Analysis.AicNE, Analysis.AicEq)));
    QVERIFY(QRegularExpression(QStringLiteral("^     AIC = [0-9.]+     AIC\\(Eq\\) = [0-9.]+$"))
                .match(window.windowTitle())
                .hasMatch());
    QCOMPARE(window.ExitButton->text(), QStringLiteral("Exit"));
    QVERIFY(window.ExitButton->isEnabled());

    // The plot: frame, and the two points of categories 3 and 2.
    const QImage image = window.Image1->surface().image();
    QCOMPARE(image.pixel(40, 300), kBlack);
    QCOMPARE(image.pixel(490, 300), kBlack);
    const int x3 = 40 + qRound(450 * 20 / 100.0), y3 = 460 - qRound(450 * 50 / 100.0);  // (130, 235)
    QCOMPARE(image.pixel(x3 - 7, y3), kRed);
    QCOMPARE(image.pixel(x3, y3 - 7), kRed);
    QVERIFY(image == RenderRocPlot(Analysis));  // what marquelin-fit --plot writes

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count("\r\n"), 3 * 3 + 6);

    // Activated again (switching back to it): nothing more happens.
    window.Image1->canvas().SetPixel(0, 0, kRed);
    owner.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(seam.saveDialogs, 1);
    QCOMPARE(window.Image1->surface().image().pixel(0, 0), kRed);

    // A second result window opened afterwards stays as created; its "Exit" still works.
    TDispGraph second(&owner);
    showAndActivate(second);
    QCOMPARE(seam.saveDialogs, 1);
    verifyCreatedState(second);
    QTest::mouseClick(second.ExitButton, Qt::LeftButton);
    QVERIFY(!owner.isVisible());
  }

  void cancelledDialogLeavesOnlyThePreparationAndEnablesExit() {
    seam.reportName = std::nullopt;
    QWidget owner;
    owner.show();
    TDispGraph window(&owner);
    showAndActivate(window);
    QCOMPARE(seam.saveDialogs, 1);
    QCOMPARE(window.windowTitle(), QStringLiteral("CalcParam"));
    QCOMPARE(window.ExitButton->text(), QStringLiteral("Exit"));
    QVERIFY(window.ExitButton->isEnabled());
    QCOMPARE(window.ExitButton->pos(), QPoint(525, 30));
    QVERIFY(showsOnlyThePreparation(window));
    QCOMPARE(Analysis.AicEq, Extended{0});  // nothing estimated
    QVERIFY(seam.messages.empty());
    // A cancelled run has finished, not failed: a later window stays as created.
    TDispGraph later(&owner);
    showAndActivate(later);
    QCOMPARE(seam.saveDialogs, 1);
    verifyCreatedState(later);
  }

  void errorOfTheRunIsShownAndLeavesTheWindowBusy_data() {
    QTest::addColumn<QString>("reportName");
    QTest::addColumn<int>("categories");
    QTest::addColumn<QString>("text");
    QTest::newRow("report in a folder that does not exist")
        << QStringLiteral("/nonexistent-folder/report.txt") << 3 << QStringLiteral("ファイル名の指定が間違っています.");
    QTest::newRow("report name is a folder") << QStringLiteral("/tmp") << 3
                                             << QStringLiteral("ファイルへのアクセスが拒否されました.");
    QTest::newRow("one category") << QString() << 1
                                  << QStringLiteral("カテゴリ数 1 では推定できません。カテゴリ数は２以上です.");
  }
  void errorOfTheRunIsShownAndLeavesTheWindowBusy() {
    QFETCH(QString, reportName);
    QFETCH(int, categories);
    QFETCH(QString, text);
    Analysis.CategoryCount = categories;
    seam.reportName = reportName.isEmpty() ? dir.filePath(QStringLiteral("refused.txt")) : reportName;
    QWidget owner;
    owner.show();
    TDispGraph window(&owner);
    showAndActivate(window);
    QCOMPARE(seam.messages.size(), size_t{1});
    QCOMPARE(seam.messages[0].caption, ApplicationTitle());
    QCOMPARE(seam.messages[0].text, text);
    QVERIFY(seam.messages[0].errorIcon);
    QCOMPARE(window.ExitButton->text(), kBusy);
    QVERIFY(!window.ExitButton->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("CalcParam"));
    QVERIFY(showsOnlyThePreparation(window));

    // Activated again, the failed window stays as it is.
    owner.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(seam.saveDialogs, 1);
    QCOMPARE(window.ExitButton->text(), kBusy);

    // The window can still be closed; it is only hidden, and the owner stays.
    QPointer<TDispGraph> alive(&window);
    window.close();
    QVERIFY(alive);
    QVERIFY(!window.isVisible());
    QVERIFY(owner.isVisible());

    // With the data corrected, the next result window runs the analysis, and
    // its report is the one a fresh run writes for those data.
    setThreeCategories();
    const QString report = dir.filePath(QStringLiteral("retried.txt"));
    seam.reportName = report;
    TDispGraph retry(&owner);
    showAndActivate(retry);
    QCOMPARE(seam.saveDialogs, 2);
    QCOMPARE(seam.messages.size(), size_t{1});
    QCOMPARE(retry.windowTitle(), QString::fromStdString(AicCaption(Analysis.AicNE, Analysis.AicEq)));
    QCOMPARE(retry.ExitButton->text(), QStringLiteral("Exit"));
    QVERIFY(retry.ExitButton->isEnabled());
    setThreeCategories();
    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    RunEstimationToFile(QFile::encodeName(fresh).toStdString(), [](const std::string&) {});
    QFile retried(report), expected(fresh);
    QVERIFY(retried.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    QCOMPARE(retried.readAll(), expected.readAll());

    // That run finished: a window opened after it stays as created.
    TDispGraph later(&owner);
    showAndActivate(later);
    QCOMPARE(seam.saveDialogs, 2);
    verifyCreatedState(later);
  }

  // A report over a good one on a full disk: the design's box, the old report
  // whole, and no temporary file beside it.
  void reportOnAFullDiskKeepsTheOldReport() {
    marquelin::testing::SmallTmpfs disk;
    if (!disk.mounted()) QSKIP(qPrintable(QString::fromStdString(disk.reason())));
    const QString report = QString::fromStdString(disk.file("report.txt"));
    {
      QFile old(report);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("the good old report\r\n");
    }
    disk.fill();
    seam.reportName = report;
    QWidget owner;
    owner.show();
    TDispGraph window(&owner);
    showAndActivate(window);
    QCOMPARE(seam.messages.size(), size_t{1});
    QCOMPARE(seam.messages[0].text, QStringLiteral("ディスクがいっぱいです."));
    QFile kept(report);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the good old report\r\n"));
    QCOMPARE(QString::fromStdString(disk.listing()), QStringLiteral("report.txt"));
  }

  // Runs the application's event loop: "Exit" must end it although the
  // result window is still open.
  void exitClosesTheOwnerAndSoEndsTheApplication() {
    QWidget owner;
    owner.show();
    auto* window = new TDispGraph(&owner);  // owned by, and destroyed with, owner
    showAndActivate(*window);
    QVERIFY(window->ExitButton->isEnabled());
    bool timedOut = false;
    QTimer::singleShot(0, window, [window] { QTest::mouseClick(window->ExitButton, Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [&timedOut] {
      timedOut = true;
      QCoreApplication::quit();
    });
    guard.start(10000);
    QCoreApplication::exec();
    QVERIFY(!timedOut);
    QVERIFY(!owner.isVisible());
  }
};

QTEST_MAIN(ResultWindowTest)

#include "result_window_test.moc"
