// Window placement on a screen too small for the designed positions: the pure
// rule case by case, then the main window and the result window in-process on
// an offscreen 1024 x 768 screen at scale factor 2 (set by the test's
// environment), where the screen measures 512 x 384 and neither window fits
// where it was designed to stand.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "app/UMarquelin.h"
#include "dialogs/UGetNCat.h"
#include "model/analysis_state.h"
#include "result/UCalcParamNCat.h"
#include "widgets/ui_seams.h"
#include "widgets/window_frame.h"
#include "scripted_seams.h"

using namespace marquelin;

namespace {

const QRect kScreen(0, 0, 512, 384);  // 1024 x 768 at scale factor 2

void showAndActivate(QWidget& window) {
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

}  // namespace

class WindowFrameTest : public QObject {
  Q_OBJECT

  ScriptedSeams seams;

private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), kScreen); }

  void init() {
    seams = ScriptedSeams{};
    SetSeams(&seams);
    AnalysisDone = false;
  }
  void cleanup() {
    SetSeams(nullptr);
    SetCategoryDialogHook({});
    DestroyCategoryDialogs();
  }

  void aWindowIsMovedJustFarEnoughToLieOnTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("position");
    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("fits: stays") << screen << QRect(200, 107, 605, 286) << QPoint(200, 107);
    QTest::newRow("touches both far edges: stays") << screen << QRect(424, 268, 600, 500) << QPoint(424, 268);
    QTest::newRow("past the right edge") << screen << QRect(500, 107, 605, 286) << QPoint(419, 107);  // 1024 - 605
    QTest::newRow("past the bottom edge") << screen << QRect(200, 600, 605, 286) << QPoint(200, 482);  // 768 - 286
    QTest::newRow("above and left of the screen") << screen << QRect(-56, -58, 400, 300) << QPoint(0, 0);
    QTest::newRow("wider than the screen") << QRect(0, 0, 512, 384) << QRect(200, 107, 605, 286) << QPoint(0, 98);
    QTest::newRow("larger than the screen") << QRect(0, 0, 512, 384) << QRect(-56, -58, 625, 500) << QPoint(0, 0);
    QTest::newRow("below a panel on a second screen")
        << QRect(1024, 30, 800, 570) << QRect(1000, 0, 300, 200) << QPoint(1024, 30);
  }
  void aWindowIsMovedJustFarEnoughToLieOnTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QRect, frame);
    QFETCH(QPoint, position);
    QCOMPARE(PositionOnScreen(frame, available), position);
  }

  void mainWindowAtItsDesignedPlaceIsMovedOntoTheSmallScreen() {
    SetCategoryDialogHook([](TFormDialogEdit& dialog) { QTest::mouseClick(dialog.OKButton, Qt::LeftButton); });
    TForm1 form;
    showAndActivate(form);
    // 605 wide on 512: at the left edge; 286 high on 384: up from 107 to 98.
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(0, 98));
    QCOMPARE(form.frameGeometry().size(), QSize(605, 286));
  }

  void resultWindowIsMovedOntoTheSmallScreenBeforeAndAfterItsLayout() {
    Analysis = TAnalysisState{};
    QWidget owner;
    owner.show();
    TDispGraph window(&owner);
    seams.fileAnswers.push_back(QString());  // the report dialog is cancelled
    window.show();
    // Created: 409 x 373 at (233, 106), past the right and the bottom edge:
    // moved just far enough that its frame ends at them.
    const QRect created = window.frameGeometry();
    QCOMPARE(window.size(), QSize(409, 373));
    QCOMPARE(QPoint(created.right() + 1, created.bottom() + 1), QPoint(512, 384));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(seams.fileDialogs.size(), size_t{1});
    // Laid out: 625 x 500, centred at (256 - 312, 192 - 250), larger than the
    // screen both ways: in its top-left corner.
    QCOMPARE(window.size(), QSize(625, 500));
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(0, 0));
    QVERIFY(window.ExitButton->isEnabled());
  }
};

QTEST_MAIN(WindowFrameTest)

#include "window_frame_test.moc"
