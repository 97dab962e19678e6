// Bad input through the main window where it differs from the command-line
// program: cell texts at the edges of integer text on the calculate command,
// and files from other tools loaded into the grid (odd separators, the end
// mark, numbers out of range, a folder). Dialogs answer through the seam.
#include "app/UMarquelin.h"

#include <memory>

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "widgets/error_display.h"
#include "app/fonts.h"
#include "app/string_grid.h"
#include "dialogs/UGetNCat.h"
#include "model/analysis_state.h"
#include "result/UCalcParamNCat.h"
#include "main_window_fixture.h"
#include "scripted_seams.h"

using namespace marquelin;

namespace {

// Messages compared verbatim with what the window shows. kNotAnInteger is expected for file values
// outside int range or with too many hex digits. kSignalRowZero is expected when the cells convert
// but the signal row is all 0. kFileCountOver gets the count from the file through arg.
const QString kNotAnInteger = QStringLiteral("入力値が数値ではありません.");
const QString kSignalRowZero = QStringLiteral("シグナルの度数の合計が 0 です。シグナル試行の度数を入力してください.");
const QString kFileCountOver = QStringLiteral("ファイルのカテゴリ数 %1 では推定できません。隣り合うカテゴリを併合して２４以下にしてください.");

// Column 0 is skipped, so the list has one entry per category column.
QStringList rowOf(const TStringGrid& grid, int row) {
  QStringList cells;
  for (int col = 1; col < grid.gridCols(); ++col) cells << grid.cells(col, row);
  return cells;
}

}  // namespace

// Each test builds a fresh main window through startWithThreeCategories. Dialog answers and shown
// messages go through the seams the fixture records.
class BadInputWindowTest : public MainWindowFixture {
  Q_OBJECT

  // The main window with three categories typed in the category dialog.
  TForm1& startWithThreeCategories() {
    // The hook must be set before TForm1 is built, because the window asks for the category count
    // while it is constructed; the hook types 3 and clicks OK.
    SetCategoryDialogHook([](TFormDialogEdit& dialog) {
      dialog.Edit1->setText(QStringLiteral("3"));
      QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    form_ = std::make_unique<TForm1>();
    return *form_;
  }

  // Only the texts, in the order shown; the icon flag is checked separately.
  QStringList messageTexts() const {
    QStringList texts;
    for (const RecordedMessage& m : seams_.messages) texts << m.text;
    return texts;
  }

private slots:
  void initTestCase() { InstallFontSubstitutes(); }

  void init() { setUpWindowTest(); }
  void cleanup() { tearDownWindowTest(); }

  // The first noise cell holds the text; the signal row is all 0, so a cell
  // that converts is stored and the run is then refused without a result
  // window, while one that does not convert stops at "Invalid Cell Value".
  void cellTextAtTheEdgesOfIntegerText_data() {
    // Leading blanks convert but a leading tab does not. Values must fit a 32-bit int, so both
    // limits pass and one past either limit fails. A hex pattern written with $ or 0x is read as
    // 32 bits: $FFFFFFFF stores -1, -$80000000 stores the lowest int, and a ninth digit fails
    // unless it is a leading zero.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("stored");
    QTest::newRow("leading tab") << "\t5" << false << 0;
    QTest::newRow("leading blanks") << "   5" << true << 5;
    QTest::newRow("2147483647") << "2147483647" << true << 2147483647;
    QTest::newRow("2147483648") << "2147483648" << false << 0;
    QTest::newRow("-2147483648") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("-2147483649") << "-2147483649" << false << 0;
    QTest::newRow("eight hex digits F") << "$FFFFFFFF" << true << -1;
    QTest::newRow("nine significant hex digits") << "$123456789" << false << 0;
    QTest::newRow("nine hex digits, one a leading zero") << "0x012345678" << true << 0x12345678;
    QTest::newRow("negated lowest pattern") << "-$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("lone prefix") << "0x" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    // A non-ASCII character before the digit, whether a byte-order mark or an ideographic space,
    // makes the cell fail.
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + QStringLiteral("5") << false << 0;
    QTest::newRow("ideographic space") << QString::fromUtf8("\xE3\x80\x80" "5") << false << 0;
  }
  void cellTextAtTheEdgesOfIntegerText() {
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(int, stored);
    TForm1& form = startWithThreeCategories();
    TStringGrid& grid = *form.StringGrid1;
    grid.setCells(1, 1, text);
    grid.setCells(2, 1, QStringLiteral("7"));
    grid.setCells(3, 1, QStringLiteral("1"));
    // The signal row is all 0, so a cell that converts is stored and the run is then refused
    // before any fit.
    for (int i = 1; i <= 3; ++i) grid.setCells(i, 2, QStringLiteral("0"));
    // This is a sentinel: when conversion fails, NFreq[1] must still hold 99, which shows that
    // nothing was stored.
    Analysis.NFreq[1] = 99;

    QTest::mouseClick(form.CalcButton, Qt::LeftButton);

    // Exactly one message in either case.
    QCOMPARE(messageTexts(), QStringList{converts ? kSignalRowZero : QStringLiteral("Invalid Cell Value")});
    // The error icon is set for the signal-row refusal and clear for "Invalid Cell Value".
    QCOMPARE(seams_.messages[0].errorIcon, converts);
    QCOMPARE(Analysis.NFreq[1], converts ? stored : 99);
    // No TDispGraph child means no result window was opened.
    QVERIFY(form.findChildren<TDispGraph*>().isEmpty());
  }

  // Files as other tools write them, loaded over a grid of three categories.
  void fileFromAnotherTool_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("noise");
    QTest::addColumn<QStringList>("signal");
    const QStringList n = {"n1", "n2", "n3"};
    const QStringList s = {"s1", "s2", "s3"};
    // Tabs and a vertical tab separate the numbers, and text after them on a line is ignored. The
    // file's count of 2 shrinks the three-category grid.
    QTest::newRow("tabs and text after the numbers")
        << QByteArray("\t2\tcategories\r\n\t12\t3\tfirst\r\n7\v9\r\n") << "" << 2 << QStringList{"12", "7"}
        << QStringList{"3", "9"};
    // The 0x1A byte ends the data: 7 is read, and its 9 and the later line are not, so those cells
    // become 0.
    QTest::newRow("end mark in the middle")
        << QByteArray("3\r\n12  3\r\n7\x1A  9\r\n1  20\r\n") << "" << 3 << QStringList{"12", "7", "0"}
        << QStringList{"3", "0", "0"};
    // Only LF ends a line: the rest of the file is the count's line.
    QTest::newRow("CR line ends only") << QByteArray("2\r1  2\r3  4\r") << "" << 2 << QStringList{"0", "0"}
                                       << QStringList{"0", "0"};
    // Extreme counts are read in full: $FFFFFFFF gives -1 and +0x7fffffff gives the highest int.
    QTest::newRow("maximum counts, hex and signs")
        << QByteArray("2\r\n2147483647  -2147483648\r\n$FFFFFFFF  +0x7fffffff\r\n") << "" << 2
        << QStringList{"2147483647", "-1"} << QStringList{"-2147483648", "2147483647"};
    // The failing value is in category 1, so no cell is replaced and the count stays 3.
    QTest::newRow("nine significant hex digits")
        << QByteArray("3\r\n$123456789  3\r\n7  9\r\n1  20\r\n") << kNotAnInteger << 3 << QStringList{"n1", "n2", "n3"}
        << QStringList{"s1", "s2", "s3"};
    // Categories before the failing one are already replaced when loading stops: category 1 holds
    // 12 and 3, and the others keep n2, s2, n3 and s3.
    QTest::newRow("2147483648 at category 2")
        << QByteArray("3\r\n12  3\r\n2147483648  9\r\n1  20\r\n") << kNotAnInteger << 3
        << QStringList{"12", "n2", "n3"} << QStringList{"3", "s2", "s3"};
    QTest::newRow("-2147483649 at category 3")
        << QByteArray("3\r\n12  3\r\n7  9\r\n1  -2147483649\r\n") << kNotAnInteger << 3
        << QStringList{"12", "7", "n3"} << QStringList{"3", "9", "s3"};
    // Counts above the limit are refused before any cell changes; the message carries the number
    // read, as with 101 below.
    QTest::newRow("count 100000")
        << QByteArray("100000\r\n1  2\r\n") << kFileCountOver.arg(100000) << 3 << n << s;
    QTest::newRow("count 101") << QByteArray("101\r\n1  2\r\n")
                               << kFileCountOver.arg(101) << 3 << n << s;
    // A file of blanks reads as count 0 and gets its own message, and the grid stays unchanged.
    QTest::newRow("only blanks") << QByteArray("  \r\n \t \r\n")
                                 << "ファイルのカテゴリ数が 0 です。カテゴリ数は１以上です." << 3 << n << s;
  }
  void fileFromAnotherTool() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(int, count);
    QFETCH(QStringList, noise);
    QFETCH(QStringList, signal);
    TForm1& form = startWithThreeCategories();
    TStringGrid& grid = *form.StringGrid1;
    // Each cell gets its own name, so the results show exactly which cells the load replaced.
    for (int i = 1; i <= 3; ++i) {
      grid.setCells(i, 1, QStringLiteral("n%1").arg(i));
      grid.setCells(i, 2, QStringLiteral("s%1").arg(i));
    }
    const QString name = dir_->filePath(QStringLiteral("data.txt"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    // The seam answers the file dialog with this path when Load is clicked.
    seams_.fileAnswers.push_back(name);
    QTest::mouseClick(form.LoadButton, Qt::LeftButton);

    QCOMPARE(messageTexts(), error.isEmpty() ? QStringList{} : QStringList{error});
    QCOMPARE(Analysis.CategoryCount, count);
    // The grid has one column more than the count, because column 0 holds no category.
    QCOMPARE(grid.gridCols(), count + 1);
    QCOMPARE(rowOf(grid, 1), noise);
    QCOMPARE(rowOf(grid, 2), signal);
  }

  // A folder given as the file gives one access message and leaves the count and the four grid
  // columns as they were.
  void aFolderGivenAsTheFileChangesNothing() {
    TForm1& form = startWithThreeCategories();
    seams_.fileAnswers.push_back(dir_->path());
    QTest::mouseClick(form.LoadButton, Qt::LeftButton);
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("ファイルへのアクセスが拒否されました.")});
    QCOMPARE(Analysis.CategoryCount, 3);
    QCOMPARE(form.StringGrid1->gridCols(), 4);
  }
};

QTEST_MAIN(BadInputWindowTest)
#include "bad_input_window_test.moc"
