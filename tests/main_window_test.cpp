// The main window: start-up set-up for each answer of the category dialog,
// the calculate command, saving and loading the grid, and what a stopped
// load leaves behind. Dialogs are answered through the seam and the hook.
#include "app/UMarquelin.h"

#include <fpu_control.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include "widgets/error_display.h"
#include "app/fonts.h"
#include "app/string_grid.h"
#include "dialogs/UGetNCat.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"
#include "result/UCalcParamNCat.h"
#include "main_window_fixture.h"
#include "scripted_seams.h"
#include "small_tmpfs.h"

using namespace marquelin;
using marquelin::testing::SmallTmpfs;

namespace {

// How the start-up category dialog is dismissed: its OK button, its cancel button, or closing its
// window.
enum class Answer { Ok, Cancel, Close };

// The message a load shows when the file's count or a frequency is not integer text.
const QString kNotAnInteger = QStringLiteral("入力値が数値ではありません.");

// Reads the heading row from column 1 on; column 0 is the row-heading column and is skipped.
QStringList headingsOf(const TStringGrid& grid) {
  QStringList headings;
  for (int col = 1; col < grid.gridCols(); ++col) headings << grid.cells(col, 0);
  return headings;
}

QStringList rowOf(const TStringGrid& grid, int row) {
  QStringList cells;
  for (int col = 1; col < grid.gridCols(); ++col) cells << grid.cells(col, row);
  return cells;
}

// The headings the grid should show for n categories: a leading blank and the category number,
// from 1 to n.
QStringList expectedHeadings(int n) {
  QStringList headings;
  for (int i = 1; i <= n; ++i) headings << QStringLiteral(" カテゴリ %1").arg(i);
  return headings;
}

void setRow(TStringGrid& grid, int row, const QStringList& texts) {
  for (int i = 0; i < texts.size(); ++i) grid.setCells(i + 1, row, texts[i]);
}

// An unreadable file yields a marker text rather than an empty array, so a missing file cannot
// pass as an empty one.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  return file.readAll();
}

// Truncates any earlier content and checks that every byte was written.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Puts the x87 unit to 53-bit precision, so a test can see the set-up raise it.
void lowerFpuPrecision() {
  // Clears the x87 precision-control field and sets double precision, so the set-up can be seen
  // restoring extended precision.
  fpu_control_t word;
  _FPU_GETCW(word);
  word = (word & ~_FPU_EXTENDED) | _FPU_DOUBLE;
  _FPU_SETCW(word);
}

// Result windows are parented directly to the main window, so direct children are enough and
// nested widgets are not counted.
QList<TDispGraph*> resultWindowsOf(const TForm1& form) {
  return form.findChildren<TDispGraph*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

// Registers Answer so it can be a QTest data column.
Q_DECLARE_METATYPE(Answer)

class MainWindowTest : public MainWindowFixture {
  Q_OBJECT

  // Creates the main window with the category dialog answered as given
  // (retype false: the box is left as shown).
  TForm1& start(Answer answer, const QString& typed = QString(), bool retype = true) {
    // The hook runs later, while the TForm1 constructor shows the dialog, so it captures by value.
    // Select-all and Delete empty the box before the text is typed.
    SetCategoryDialogHook([=](TFormDialogEdit& dialog) {
      if (retype) {
        dialog.Edit1->selectAll();
        QTest::keyClick(dialog.Edit1, Qt::Key_Delete);
        QTest::keyClicks(dialog.Edit1, typed);
      }
      if (answer == Answer::Ok) QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
      else if (answer == Answer::Cancel) QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
      else dialog.close();
    });
    // The constructor asks for the category count, so the hook has to be installed first.
    // Assigning form_ destroys any earlier window.
    form_ = std::make_unique<TForm1>();
    return *form_;
  }

  TForm1& startWithCategories(int n) { return start(Answer::Ok, QString::number(n)); }

  // The QVERIFY sits in a lambda because it returns from the enclosing function, and this function
  // must return a reference. A failed wait is still recorded, and the form is returned anyway.
  TForm1& startShown(int n) {
    TForm1& form = startWithCategories(n);
    form.show();
    form.activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(&form)); }();
    return form;
  }

  QString path(const QString& name) const { return dir_->filePath(name); }

  // The scripted seam answers the next file dialog with the queued name. An empty name stands for
  // a cancelled dialog, as the tests below use it.
  void load(TForm1& form, const QString& file) {
    seams_.fileAnswers.push_back(file);
    QTest::mouseClick(form.LoadButton, Qt::LeftButton);
  }

  void save(TForm1& form, const QString& file) {
    seams_.fileAnswers.push_back(file);
    QTest::mouseClick(form.SaveButton, Qt::LeftButton);
  }

  void verifyNoMessage() {
    // Fails with the first recorded box's text, so the report names the message that was not
    // expected.
    if (!seams_.messages.empty()) QFAIL(qPrintable(QStringLiteral("unexpected box: ") + seams_.messages[0].text));
  }

  void verifyOneError(const QString& text) {
    // Exactly one box must be recorded, with the given text, the application title as caption, and
    // the error icon.
    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QCOMPARE(seams_.messages[0].text, text);
    QCOMPARE(seams_.messages[0].caption, ApplicationTitle());
    QVERIFY(seams_.messages[0].errorIcon);
  }

private slots:
  // Installed once for the whole run. The font-height check and the pixel comparisons below depend
  // on the substituted fonts.
  void initTestCase() { InstallFontSubstitutes(); }

  void init() { setUpWindowTest(); }
  // Teardown destroys the window before the seams and the dialog hook are removed, so nothing in
  // the window reaches them afterwards.
  void cleanup() { tearDownWindowTest(); }

  // --- start-up -----------------------------------------------------------

  void startUpLaysOutTheGridForTheAnswer_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("retype");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count");  // 0: the set-up failed, the grid stays as designed
    QTest::addColumn<QString>("error");
    // The rows show the parsing rules for the typed count. The box shows 4 when left alone, and
    // cancelling or closing also gives 4. Leading blanks are accepted, trailing ones are not.
    // "$A", "xA" and "0x0a" all read as hexadecimal 10. Anything below 3 is raised to 3, and 24 is
    // the largest count accepted.
    QTest::newRow("OK as shown") << Answer::Ok << false << "" << 4 << "";
    QTest::newRow("cancel after typing 7") << Answer::Cancel << true << "7" << 4 << "";
    QTest::newRow("close after typing 7") << Answer::Close << true << "7" << 4 << "";
    QTest::newRow("two blanks then 6") << Answer::Ok << true << "  6" << 6 << "";
    QTest::newRow("6 then a blank") << Answer::Ok << true << "6 " << 0 << "'6 ' は整数ではありません.";
    QTest::newRow("emptied box") << Answer::Ok << true << "" << 0 << "'' は整数ではありません.";
    QTest::newRow("letters") << Answer::Ok << true << "four" << 0 << "'four' は整数ではありません.";
    QTest::newRow("$A") << Answer::Ok << true << "$A" << 10 << "";
    QTest::newRow("xA") << Answer::Ok << true << "xA" << 10 << "";
    QTest::newRow("0x0a") << Answer::Ok << true << "0x0a" << 10 << "";
    QTest::newRow("1 raised to 3") << Answer::Ok << true << "1" << 3 << "";
    QTest::newRow("2 raised to 3") << Answer::Ok << true << "2" << 3 << "";
    QTest::newRow("0 raised to 3") << Answer::Ok << true << "0" << 3 << "";
    QTest::newRow("-7 raised to 3") << Answer::Ok << true << "-7" << 3 << "";
    QTest::newRow("24, the most the analysis fits") << Answer::Ok << true << "24" << 24 << "";
    QTest::newRow("25 refused") << Answer::Ok << true << "25" << 0
                                << "カテゴリ数 25 では推定できません。カテゴリ数は２４以下です.";
    QTest::newRow("101 refused") << Answer::Ok << true << "101" << 0
                                 << "カテゴリ数 101 では推定できません。カテゴリ数は２４以下です.";
  }
  void startUpLaysOutTheGridForTheAnswer() {
    QFETCH(Answer, answer);
    QFETCH(bool, retype);
    QFETCH(QString, typed);
    QFETCH(int, count);
    QFETCH(QString, error);

    // Lowering the precision first makes the check after start() show that the set-up itself
    // raises it.
    lowerFpuPrecision();
    QVERIFY(!ExtendedPrecisionActive());
    TForm1& form = start(answer, typed, retype);
    QVERIFY2(ExtendedPrecisionActive(), "the precision is set before the count is asked for");
    // Construction alone does not show the main window.
    QVERIFY(!form.isVisible());
    const TStringGrid& grid = *form.StringGrid1;

    // A failed set-up leaves the designed 5 by 5 grid. Its 64-pixel columns and 24-pixel rows
    // stay, range selection stays on and editing stays off, and the category count stays 0.
    if (count == 0) {
      verifyOneError(error);
      QCOMPARE(Analysis.CategoryCount, 0);
      QCOMPARE(grid.gridCols(), 5);
      QCOMPARE(grid.gridRows(), 5);
      QCOMPARE(headingsOf(grid), QStringList(4, QString()));
      QCOMPARE(grid.cells(0, 1), QString());
      QCOMPARE(grid.colWidth(0), 64);
      QCOMPARE(grid.colWidth(1), 64);
      QCOMPARE(grid.gridRowHeight(1), 24);
      QVERIFY(grid.rangeSelect());
      QVERIFY(!grid.editing());
      QVERIFY(!grid.editorMode());
      return;
    }
    verifyNoMessage();
    QCOMPARE(Analysis.CategoryCount, count);
    // A successful set-up gives count + 1 columns and three rows: headings, noise and signal. The
    // heading column is 95 pixels wide and each category column 105.
    QCOMPARE(grid.gridCols(), count + 1);
    QCOMPARE(grid.gridRows(), 3);
    QCOMPARE(grid.cells(0, 0), QString());
    QCOMPARE(headingsOf(grid), expectedHeadings(count));
    QCOMPARE(grid.cells(0, 1), QStringLiteral("　ノイズ"));
    QCOMPARE(grid.cells(0, 2), QStringLiteral("　シグナル"));
    QCOMPARE(rowOf(grid, 1), QStringList(count, QString()));
    QCOMPARE(grid.colWidth(0), 95);
    for (int i = 1; i <= count; ++i) QCOMPARE(grid.colWidth(i), 105);
    for (int row = 0; row < 3; ++row) QCOMPARE(grid.gridRowHeight(row), 24);
    const int cellHeight = QFontMetrics(grid.font()).height();
    // The range checks that the substituted font is in use; a different font would change the cell
    // layout.
    QVERIFY2(cellHeight <= 16 && cellHeight >= 14, qPrintable(QString::number(cellHeight)));
    QVERIFY(!grid.rangeSelect());
    QVERIFY(grid.editing());
    // Current row 0 and column 0 are model indices: the first noise cell, shown at grid cell (1,
    // 1).
    QCOMPARE(grid.currentRow(), 0);
    QCOMPARE(grid.currentColumn(), 0);
    QCOMPARE(grid.selectedItems().size(), 1);
    QVERIFY2(grid.editorMode(), "typing goes straight into the first noise cell");
  }

  void dialogIsTheOnlyVisibleWindowWhileItAsks() {
    QWidgetList visibleWhileAsking;
    bool formHidden = false;
    // The hook runs while the dialog is open. It records every visible top-level widget and
    // whether the global Form1 is still hidden at that moment.
    SetCategoryDialogHook([&](TFormDialogEdit& dialog) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) visibleWhileAsking << w;
      formHidden = Form1 != nullptr && !Form1->isVisible();
      QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    form_ = std::make_unique<TForm1>();
    QVERIFY(formHidden);
    QCOMPARE(visibleWhileAsking, QWidgetList{FormDialogEdit});
  }

  void windowShowsItsDesignedLayout() {
    // The geometry, captions and button states the design gives the window, checked once it is
    // shown.
    TForm1& form = startShown(4);
    QCOMPARE(form.windowTitle(), QStringLiteral("Tolvane"));
    QCOMPARE(form.frameGeometry(), QRect(200, 107, 605, 286));
    QCOMPARE(form.StringGrid1->geometry(), QRect(16, 16, 561, 105));
    QCOMPARE(form.ExitButton->geometry(), QRect(464, 152, 75, 25));
    QCOMPARE(form.CalcButton->geometry(), QRect(320, 152, 75, 25));
    QCOMPARE(form.SaveButton->geometry(), QRect(152, 152, 75, 25));
    QCOMPARE(form.LoadButton->geometry(), QRect(40, 152, 75, 25));
    QCOMPARE(form.ExitButton->text(), QStringLiteral("終  了"));
    QCOMPARE(form.CalcButton->text(), QStringLiteral("計  算"));
    QCOMPARE(form.SaveButton->text(), QStringLiteral("保  存"));
    QCOMPARE(form.LoadButton->text(), QStringLiteral("読  出"));
    for (QPushButton* b : {form.ExitButton, form.CalcButton, form.SaveButton, form.LoadButton})
      QVERIFY(b->isEnabled() && !b->isDefault() && !b->autoDefault());
  }

  void typingGoesIntoTheFirstNoiseCellAndTabWalksTheButtons() {
    TForm1& form = startShown(4);
    // At start-up the focus is already in a line editor on the first noise cell.
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit*>(editor) != nullptr);
    QTest::keyClicks(editor, QStringLiteral("12"));
    // Tab keeps the typed text and leaves the grid for the buttons, in order.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(form.StringGrid1->cells(1, 1), QStringLiteral("12"));
    // Tab visits the buttons in this order, then returns to the grid.
    const QList<QWidget*> order = {form.ExitButton, form.CalcButton, form.SaveButton, form.LoadButton};
    for (QWidget* expected : order) {
      QCOMPARE(QApplication::focusWidget(), expected);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.StringGrid1));
  }

  // Keys typed at once after a click on a cell belong to that cell, whether it
  // was the current cell already or not. The wait covers Qt's double-click
  // interval, after which a delayed editor would reload the cell's old text.
  void keysTypedRightAfterAClickReachTheClickedCell_data() {
    QTest::addColumn<int>("col");
    QTest::newRow("the current cell") << 1;
    QTest::newRow("another cell") << 2;
  }
  void keysTypedRightAfterAClickReachTheClickedCell() {
    QFETCH(int, col);
    TForm1& form = startShown(4);
    TStringGrid& grid = *form.StringGrid1;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("91"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor hands its text over in a queued call
    QCOMPARE(grid.cells(1, 1), QStringLiteral("91"));
    QVERIFY(!grid.editorMode());

    // Model column col - 1 is grid column col; the click lands on the centre of that noise cell.
    const QPoint cell = grid.visualRect(grid.model()->index(0, col - 1)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("31"));
    // The wait outlasts the double-click interval before Return commits the text.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(grid.cells(col, 1), QStringLiteral("31"));
    // Opening another cell must not disturb the value already committed in the first.
    if (col != 1) QCOMPARE(grid.cells(1, 1), QStringLiteral("91"));
  }

  // A quick second click on a cell whose editor is open reaches the editor as
  // a double-click: it must only place the caret, so the digits typed after
  // it follow those typed before it.
  void aSecondClickOnTheOpenEditorKeepsWhatWasTyped_data() {
    QTest::addColumn<int>("col");
    QTest::newRow("the cell open since start-up") << 1;
    QTest::newRow("a cell opened by the first click") << 2;
  }
  void aSecondClickOnTheOpenEditorKeepsWhatWasTyped() {
    QFETCH(int, col);
    TForm1& form = startShown(4);
    TStringGrid& grid = *form.StringGrid1;
    const QPoint cell = grid.visualRect(grid.model()->index(0, col - 1)).center();
    // For column 1 the editor has been open since start-up; for column 2 this click opens it.
    if (col != 1) QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("11"));
    QTest::mouseDClick(editor, Qt::LeftButton, {}, editor->rect().center());
    // A selection here would mean the double-click selected the word, and the next digits would
    // replace "11" instead of following it.
    QVERIFY(!editor->hasSelectedText());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("22"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(grid.cells(col, 1), QStringLiteral("1122"));
  }

  // Keys that arrive together (a fast typist, or keys queued while the
  // program was busy) are each handled in the order typed: Return has closed
  // its cell before the arrow after it moves on. Every key goes to the widget
  // that has the focus at that moment, with no event handled in between.
  void keysTypedAtOnceAfterReturnReachTheCellsTheyWereTypedFor() {
    TForm1& form = startShown(4);
    TStringGrid& grid = *form.StringGrid1;
    // Model column 3 is the fourth category. Traced: "123" goes to cell 4, Left after Return moves
    // to cell 3 for "456", and two Lefts reach cell 1 for "987", leaving cell 2 empty.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 3)).center());
    const auto typeKey = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    const auto typeDigits = [](const char* digits) {
      for (const char* digit = digits; *digit; ++digit) QTest::keyClick(QApplication::focusWidget(), *digit);
    };
    typeDigits("123");
    typeKey(Qt::Key_Return);
    typeKey(Qt::Key_Left);
    typeDigits("456");
    typeKey(Qt::Key_Return);
    typeKey(Qt::Key_Left);
    typeKey(Qt::Key_Left);
    typeDigits("987");
    typeKey(Qt::Key_Return);
    QCOMPARE(rowOf(grid, 1), QStringList({"987", "", "456", "123"}));
    QVERIFY(!grid.editorMode());
  }

  // Enter presses the focused button as Space does; Enter in a grid cell
  // presses nothing, since no button is a default button.
  void enterPressesTheFocusedButtonAndNothingElse() {
    TForm1& form = startShown(3);
    setRow(*form.StringGrid1, 1, {"5", "3", "2"});
    setRow(*form.StringGrid1, 2, {"1", "3", "6"});
    // Return inside the grid cell opens no result window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(resultWindowsOf(form).isEmpty());
    form.CalcButton->setFocus();
    // Return and keypad Enter on the focused calculate button each open one more window.
    QTest::keyClick(form.CalcButton, Qt::Key_Return);
    QCOMPARE(resultWindowsOf(form).size(), 1);
    form.CalcButton->setFocus();
    QTest::keyClick(form.CalcButton, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(resultWindowsOf(form).size(), 2);
    verifyNoMessage();
    form.ExitButton->setFocus();
    // Return on the focused exit button closes the window like a click.
    QTest::keyClick(form.ExitButton, Qt::Key_Return);
    QVERIFY(!form.isVisible());
  }

  // A line ends every cell of the heading row, the corner cell and the last
  // heading included: the column at the right edge differs from the heading's
  // face two pixels to its left, halfway down.
  void headingRowHasALineAfterEveryCell() {
    TForm1& form = startShown(4);
    TStringGrid& grid = *form.StringGrid1;
    QHeaderView& headings = *grid.horizontalHeader();
    // The corner button is the grid's only direct QAbstractButton child.
    auto* corner = grid.findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(corner != nullptr);
    const QImage cornerImage = corner->grab().toImage();
    const QImage headingImage = headings.grab().toImage();
    const int middle = headingImage.height() / 2;
    // A line at the right edge shows as a pixel differing from the one two pixels to its left, on
    // the middle row.
    const auto endsInALine = [middle](const QImage& image, int rightEdge) {
      return image.pixel(rightEdge, middle) != image.pixel(rightEdge - 2, middle);
    };
    QVERIFY(endsInALine(cornerImage, cornerImage.width() - 1));
    for (int section = 0; section < headings.count(); ++section) {
      // The right edge of each heading in viewport coordinates: its start plus its width, minus
      // one.
      const int rightEdge = headings.sectionViewportPosition(section) + headings.sectionSize(section) - 1;
      QVERIFY2(endsInALine(headingImage, rightEdge), qPrintable(QStringLiteral("heading %1").arg(section + 1)));
    }
  }

  void gridScrollsFromFiveCategoriesWithTheHeadingColumnInPlace() {
    {
      TForm1& four = startShown(4);
      // Four categories fit without horizontal scrolling.
      QCOMPARE(four.StringGrid1->horizontalScrollBar()->maximum(), 0);
    }
    TForm1& five = startShown(5);
    TStringGrid& grid = *five.StringGrid1;
    QVERIFY(grid.horizontalScrollBar()->maximum() > 0);
    const QRect headingColumn = grid.verticalHeader()->geometry();
    // Scrolled to the far right, the heading column keeps its place, and the fifth category's cell
    // (model column 4) is inside the viewport.
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(grid.verticalHeader()->geometry(), headingColumn);
    QVERIFY(grid.verticalHeader()->isVisible());
    QVERIFY(grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(0, 4))));
  }

  void exitButtonClosesTheWindow() {
    TForm1& form = startShown(4);
    QTest::mouseClick(form.ExitButton, Qt::LeftButton);
    QVERIFY(!form.isVisible());
  }

  // --- calculate ----------------------------------------------------------

  void invalidCellStopsTheCalculationAtThatCell_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    // An empty cell, a trailing blank, letters and full-width digits are each rejected.
    QTest::newRow("empty first noise cell") << 1 << 1 << "";
    QTest::newRow("12 and a blank, signal of 2") << 2 << 2 << "12 ";
    QTest::newRow("letters, noise of 4") << 4 << 1 << "abc";
    QTest::newRow("full-width digits, signal of 3") << 3 << 2 << "１２";
  }
  void invalidCellStopsTheCalculationAtThatCell() {
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, text);
    TForm1& form = startWithCategories(4);
    setRow(*form.StringGrid1, 1, {"1", "2", "3", "4"});
    setRow(*form.StringGrid1, 2, {"5", "6", "7", "8"});
    form.StringGrid1->setCells(col, row, text);
    // The 99s mark the entries the calculation has not written, so the test can tell which were
    // stored.
    for (int i = 1; i <= 4; ++i) Analysis.NFreq[i] = Analysis.SFreq[i] = 99;

    QTest::mouseClick(form.CalcButton, Qt::LeftButton);

    QCOMPARE(seams_.messages.size(), std::size_t{1});
    QCOMPARE(seams_.messages[0].text, QStringLiteral("Invalid Cell Value"));
    QCOMPARE(seams_.messages[0].caption, ApplicationTitle());
    // This box differs from the other errors: an English text and no icon.
    QVERIFY2(!seams_.messages[0].errorIcon, "the box has no icon");
    QVERIFY(resultWindowsOf(form).isEmpty());
    // Cells convert category by category, noise before signal; each value
    // is stored at once and the failing cell's and later ones are untouched.
    const int failing = 2 * (col - 1) + (row - 1);
    for (int i = 1; i <= 4; ++i) {
      const bool noiseStored = 2 * (i - 1) < failing;
      const bool signalStored = 2 * (i - 1) + 1 < failing;
      QCOMPARE(Analysis.NFreq[i], noiseStored ? i : 99);
      QCOMPARE(Analysis.SFreq[i], signalStored ? i + 4 : 99);
    }
    // The failing cell keeps its text, and the grid stays editable.
    QCOMPARE(form.StringGrid1->cells(col, row), text);
    QVERIFY(form.StringGrid1->editing());
  }

  void validCellsAreStoredAsConvertedAndEachPressOpensAResultWindow() {
    TForm1& form = startWithCategories(4);
    // Traced conversions: "-0" becomes 0, "$A" 10, "  5" 5, "x1F" 31 and "+7" 7, matching the
    // arrays below.
    setRow(*form.StringGrid1, 1, {"12", "-0", "0", "$A"});
    setRow(*form.StringGrid1, 2, {"  5", "0", "x1F", "+7"});
    Analysis.NFreq[5] = 77;  // beyond N: never touched

    QTest::mouseClick(form.CalcButton, Qt::LeftButton);
    verifyNoMessage();
    const int expectedNoise[] = {12, 0, 0, 10};
    const int expectedSignal[] = {5, 0, 31, 7};
    for (int i = 1; i <= 4; ++i) {
      QCOMPARE(Analysis.NFreq[i], expectedNoise[i - 1]);
      QCOMPARE(Analysis.SFreq[i], expectedSignal[i - 1]);
    }
    QCOMPARE(Analysis.NFreq[5], 77);
    QCOMPARE(resultWindowsOf(form).size(), 1);

    // A second press opens a new window and leaves the first open.
    QTest::mouseClick(form.CalcButton, Qt::LeftButton);
    const QList<TDispGraph*> windows = resultWindowsOf(form);
    QCOMPARE(windows.size(), 2);
    QVERIFY(windows[0] != windows[1]);
    for (TDispGraph* window : windows) QVERIFY(window->isWindow() && window->isVisible());

    // Owned by the main window: destroyed with it.
    QPointer<TDispGraph> first = windows[0];
    form_.reset();
    QVERIFY(first.isNull());
  }

  void dataTheAnalysisRefusesAreReportedWithoutAResultWindow_data() {
    QTest::addColumn<QByteArray>("file");  // loaded first when not empty
    QTest::addColumn<QStringList>("noise");
    QTest::addColumn<QStringList>("signal");
    QTest::addColumn<QString>("error");
    // With {5, -5, 0, 0} the signal row sums to 0 and the sum message wins. With {5, -5, 1, 0} the
    // sum is 1, and the negative frequency is reported by category.
    QTest::newRow("noise row adds up to 0")
        << QByteArray() << QStringList{"0", "0", "0", "0"} << QStringList{"1", "2", "3", "4"}
        << "ノイズの度数の合計が 0 です。ノイズ試行の度数を入力してください.";
    QTest::newRow("signal row adds up to 0")
        << QByteArray() << QStringList{"1", "2", "3", "4"} << QStringList{"5", "-5", "0", "0"}
        << "シグナルの度数の合計が 0 です。シグナル試行の度数を入力してください.";
    QTest::newRow("a negative frequency")
        << QByteArray() << QStringList{"1", "2", "3", "4"} << QStringList{"5", "-5", "1", "0"}
        << "カテゴリ 2 のシグナルの度数が -5 です。度数は 0 以上の試行数を入力してください.";
    // The load itself accepts a count of 1; only the calculate command refuses it. The empty lists
    // leave the loaded cells as they are.
    QTest::newRow("one category from a file")
        << QByteArray("1\r\n10  20\r\n") << QStringList{} << QStringList{}
        << "カテゴリ数 1 では推定できません。カテゴリ数は２以上です.";
  }
  void dataTheAnalysisRefusesAreReportedWithoutAResultWindow() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, noise);
    QFETCH(QStringList, signal);
    QFETCH(QString, error);
    TForm1& form = startWithCategories(4);
    if (!file.isEmpty()) {
      writeFile(path("one.txt"), file);
      load(form, path("one.txt"));
      verifyNoMessage();
    }
    setRow(*form.StringGrid1, 1, noise);
    setRow(*form.StringGrid1, 2, signal);
    QTest::mouseClick(form.CalcButton, Qt::LeftButton);
    verifyOneError(error);
    QVERIFY(resultWindowsOf(form).isEmpty());
  }

  // --- save and load ------------------------------------------------------

  void saveThenLoadGivesBackTheGridInPlainDecimal() {
    TForm1& form = startShown(4);
    TStringGrid& grid = *form.StringGrid1;
    setRow(grid, 1, {"12", " 7 ", "$1F", "-3"});
    setRow(grid, 2, {"3", "9", "+20", "0"});
    save(form, path("freq.txt"));
    verifyNoMessage();
    // Each category is saved as its noise and signal text joined by two blanks, with CRLF line
    // ends after the count. " 7 " loses its blanks, while "$1F" and "+20" keep the text as typed.
    QCOMPARE(fileBytes(path("freq.txt")), QByteArray("4\r\n12  3\r\n7  9\r\n$1F  +20\r\n-3  0\r\n"));

    // Marks the analysis state and scrambles the grid, so the load must restore every cell and
    // leave the frequency alone.
    Analysis.NFreq[1] = 55;
    setRow(grid, 1, {"x", "x", "x", "x"});
    setRow(grid, 2, {"y", "y", "y", "y"});
    grid.selectCell(1, 1);
    grid.showEditor();  // an open editor must not write its old text back
    QVERIFY(grid.editorMode());
    load(form, path("freq.txt"));
    verifyNoMessage();
    QCOMPARE(Analysis.CategoryCount, 4);
    // The load converts the cells to plain decimal: "$1F" becomes 31 and "+20" becomes 20.
    QCOMPARE(rowOf(grid, 1), (QStringList{"12", "7", "31", "-3"}));
    QCOMPARE(rowOf(grid, 2), (QStringList{"3", "9", "20", "0"}));
    QCOMPARE(headingsOf(grid), expectedHeadings(4));
    // After the load the focus is on the calculate button, which the later focus-frame test relies
    // on.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.CalcButton));
    QCOMPARE(Analysis.NFreq[1], 55);  // the analysis state waits for the calculate command
  }

  void eachFileDialogOffersTheNameLastChosenInIt() {
    TForm1& form = startWithCategories(3);
    setRow(*form.StringGrid1, 1, {"1", "2", "3"});
    setRow(*form.StringGrid1, 2, {"4", "5", "6"});
    save(form, path("a.txt"));
    const QByteArray saved = fileBytes(path("a.txt"));
    seams_.fileAnswers.push_back(QString());
    // The cancelled save writes nothing; the next one is cancelled after the grid has changed.
    QTest::mouseClick(form.SaveButton, Qt::LeftButton);  // cancelled: nothing written
    setRow(*form.StringGrid1, 1, {"7", "7", "7"});
    seams_.fileAnswers.push_back(QString());
    QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    // Both cancelled saves leave the file as it was.
    QCOMPARE(fileBytes(path("a.txt")), saved);
    load(form, path("a.txt"));
    seams_.fileAnswers.push_back(QString());
    QTest::mouseClick(form.LoadButton, Qt::LeftButton);  // cancelled: nothing read
    verifyNoMessage();
    QCOMPARE(rowOf(*form.StringGrid1, 1), (QStringList{"1", "2", "3"}));

    QCOMPARE(seams_.fileDialogs.size(), std::size_t{5});
    const QString a = path("a.txt");
    // The save and load dialogs each remember their own last name. Each starts with nothing
    // offered, and a cancelled dialog does not change what is offered next time.
    const RecordedFileDialog expected[] = {{true, "ファイル名", ""},
                                           {true, "ファイル名", a},
                                           {true, "ファイル名", a},
                                           {false, "ファイル名", ""},
                                           {false, "ファイル名", a}};
    for (std::size_t i = 0; i < 5; ++i) {
      QCOMPARE(seams_.fileDialogs[i].save, expected[i].save);
      QCOMPARE(seams_.fileDialogs[i].title, expected[i].title);
      QCOMPARE(seams_.fileDialogs[i].offered, expected[i].offered);
    }
  }

  void saveThatCannotWriteShowsTheSystemMessage() {
    TForm1& form = startWithCategories(3);
    // Saving over a folder cannot open it for writing.
    save(form, dir_->path());  // a folder, not a file
    verifyOneError(QStringLiteral("ファイルへのアクセスが拒否されました."));
  }

  // A save over a good file on a full disk: the design's box, and the old file whole.
  void saveOnAFullDiskKeepsTheOldFile() {
    SmallTmpfs disk;
    // The small file system may not be available; the test then skips and gives the reason.
    if (!disk.mounted()) QSKIP(qPrintable(QString::fromStdString(disk.reason())));
    const QString name = QString::fromStdString(disk.file("data.txt"));
    const QByteArray good = "3\r\n12  3\r\n7  9\r\n1  20\r\n";
    writeFile(name, good);
    disk.fill();
    TForm1& form = startWithCategories(3);
    // Valid integer text, long enough to need more than the disk has left.
    setRow(*form.StringGrid1, 1, {QString(4200, '0') + "12", "7", "1"});
    setRow(*form.StringGrid1, 2, {"3", "9", "20"});
    save(form, name);
    verifyOneError(QStringLiteral("ディスクがいっぱいです."));
    QCOMPARE(fileBytes(name), good);
    // Only the original file is left; the failed save leaves no other file on the disk.
    QCOMPARE(QString::fromStdString(disk.listing()), QStringLiteral("data.txt"));
  }

  // Whatever the chosen name leads to, a load answers at once and changes nothing.
  void loadOfWhatIsNoDataFileAnswersAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("device") << "device" << "ファイル名の指定が間違っています.";
    QTest::newRow("pipe without a writer") << "fifo" << "ファイル名の指定が間違っています.";
    QTest::newRow("1 GiB of blanks") << "huge" << "I/O エラー (27)";
  }
  void loadOfWhatIsNoDataFileAnswersAtOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QString name = path("data.txt");
    if (kind == "device") {
      // A device, a FIFO with no writer, and a 1 GiB sparse file must each be refused without
      // blocking or reading forever.
      name = QStringLiteral("/dev/zero");
    } else if (kind == "fifo") {
      QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else {
      writeFile(name, "2\r\n1  2\r\n3  4\r\n");
      QVERIFY(QFile::resize(name, qint64{1} << 30));  // sparse: NUL bytes, blanks to the reader
    }
    TForm1& form = startWithCategories(3);
    setRow(*form.StringGrid1, 1, {"n1", "n2", "n3"});
    setRow(*form.StringGrid1, 2, {"s1", "s2", "s3"});
    ::alarm(30);  // a load that never answers fails the test instead of hanging it
    load(form, name);
    ::alarm(0);
    verifyOneError(error);
    // A refused load keeps the category count and the grid text.
    QCOMPARE(Analysis.CategoryCount, 3);
    QCOMPARE(rowOf(*form.StringGrid1, 1), (QStringList{"n1", "n2", "n3"}));
  }

  // The grid before each load: 3 categories holding n1..n3 and s1..s3.
  void loadLeavesExactlyTheStateReachedWhenItStops_data() {
    QTest::addColumn<QByteArray>("file");  // empty name: no such file
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("noise");
    QTest::addColumn<QStringList>("signal");
    const QStringList n = {"n1", "n2", "n3"};
    const QStringList s = {"s1", "s2", "s3"};
    // A missing file, non-integer text, a byte-order mark and a count of 0 or over 24 are all
    // refused before the grid changes.
    QTest::newRow("file not found") << QByteArray() << false << "ファイルが見つかりません." << 3 << n << s;
    QTest::newRow("count not integer text") << QByteArray("abc\r\n1  2\r\n") << true << kNotAnInteger << 3 << n << s;
    QTest::newRow("byte-order mark before the count")
        << QByteArray("\xEF\xBB\xBF" "3\r\n1  2\r\n") << true << kNotAnInteger << 3 << n << s;
    QTest::newRow("count 25 refused")
        << QByteArray("25\r\n1  2\r\n") << true
        << "ファイルのカテゴリ数 25 では推定できません。隣り合うカテゴリを併合して２４以下にしてください." << 3 << n
        << s;
    QTest::newRow("empty file reads count 0")
        << QByteArray("") << true << "ファイルのカテゴリ数が 0 です。カテゴリ数は１以上です." << 3 << n << s;
    // The count of 5 resizes the grid first, and new columns are empty. Category 2's valid noise
    // "3" is not written, because its signal failed; a category's cells are written only once both
    // values parse.
    QTest::newRow("stopped at category 2 by its signal")
        << QByteArray("5\r\n1  2\r\n3  x\r\n5  6\r\n") << true << kNotAnInteger << 5
        << QStringList{"1", "n2", "n3", "", ""} << QStringList{"2", "s2", "s3", "", ""};
    // The count of 2 drops the third column, but no cell is written, because category 1's noise
    // fails.
    QTest::newRow("stopped at category 1 by its noise")
        << QByteArray("2\r\n?  1\r\n3  4\r\n") << true << kNotAnInteger << 2 << QStringList{"n1", "n2"}
        << QStringList{"s1", "s2"};
    // A single blank between the values is accepted; "6x" stops the load at the last category.
    QTest::newRow("stopped at category 3 of 3") << QByteArray("3\r\n1 2\r\n3 4\r\n5 6x\r\n") << true << kNotAnInteger
                                                << 3 << QStringList{"1", "3", "n3"} << QStringList{"2", "4", "s3"};
    QTest::newRow("two categories") << QByteArray("2\r\n5  6\r\n7  8\r\n") << true << "" << 2
                                    << QStringList{"5", "7"} << QStringList{"6", "8"};
    // A file that ends early fills the remaining categories with 0 and shows no message.
    QTest::newRow("ends early: zeros, no message")
        << QByteArray("4\r\n1  2\r\n") << true << "" << 4 << QStringList{"1", "0", "0", "0"}
        << QStringList{"2", "0", "0", "0"};
  }
  void loadLeavesExactlyTheStateReachedWhenItStops() {
    QFETCH(QByteArray, file);
    QFETCH(bool, exists);
    QFETCH(QString, error);
    QFETCH(int, count);
    QFETCH(QStringList, noise);
    QFETCH(QStringList, signal);
    TForm1& form = startWithCategories(3);
    TStringGrid& grid = *form.StringGrid1;
    setRow(grid, 1, {"n1", "n2", "n3"});
    setRow(grid, 2, {"s1", "s2", "s3"});
    const QString name = path("data.txt");
    // With exists false no file is written, so the load finds nothing.
    if (exists) writeFile(name, file);

    load(form, name);

    if (error.isEmpty()) verifyNoMessage();
    else verifyOneError(error);
    QCOMPARE(Analysis.CategoryCount, count);
    // The grid is resized to the file's count even when the load stops partway through.
    QCOMPARE(grid.gridCols(), count + 1);
    QCOMPARE(headingsOf(grid), expectedHeadings(count));
    for (int i = 1; i <= count; ++i) QCOMPARE(grid.colWidth(i), 105);
    QCOMPARE(rowOf(grid, 1), noise);
    QCOMPARE(rowOf(grid, 2), signal);
    QCOMPARE(grid.gridRows(), 3);
    QCOMPARE(grid.colWidth(0), 95);
  }

  void loadIntoTheDesignedGridKeepsItsRowsAndOptions() {
    // Typing "x" makes the start-up fail, leaving the designed grid. The messages are cleared so
    // that only boxes from the load are checked.
    TForm1& form = start(Answer::Ok, QStringLiteral("x"));
    seams_.messages.clear();
    writeFile(path("three.txt"), "3\r\n1  2\r\n3  4\r\n5  6\r\n");
    load(form, path("three.txt"));
    verifyNoMessage();
    const TStringGrid& grid = *form.StringGrid1;
    QCOMPARE(Analysis.CategoryCount, 3);
    QCOMPARE(grid.gridCols(), 4);
    // A load into the designed grid sets the columns only: five rows stay, as do the empty row
    // headings, the 64-pixel heading column and the editing switched off.
    QCOMPARE(grid.gridRows(), 5);
    QCOMPARE(headingsOf(grid), expectedHeadings(3));
    QCOMPARE(rowOf(grid, 1), (QStringList{"1", "3", "5"}));
    QCOMPARE(rowOf(grid, 2), (QStringList{"2", "4", "6"}));
    QCOMPARE(grid.cells(0, 1), QString());
    QCOMPARE(grid.colWidth(0), 64);
    QVERIFY(!grid.editing());
  }

  // The load hands the focus to "計  算", and the button draws its focus
  // frame, though the user clicked with the mouse to get there.
  void afterALoadTheCalculateButtonShowsItHasTheFocus() {
    TForm1& form = startShown(3);
    // Capturing the button before and after the load shows the focus frame as a change in its
    // pixels.
    const QImage withoutFocus = form.CalcButton->grab().toImage();
    writeFile(path("three.txt"), "3\r\n1  2\r\n3  4\r\n5  6\r\n");
    load(form, path("three.txt"));
    verifyNoMessage();
    QCOMPARE(QApplication::focusWidget(), form.CalcButton);
    QVERIFY(form.CalcButton->grab().toImage() != withoutFocus);
  }
};

// QTEST_MAIN creates the application object the widgets need, and the moc include supplies the
// Q_OBJECT code for a class declared in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
