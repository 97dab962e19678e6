// The error display's text rule, the application title and the box it asks for.
#include "widgets/error_display.h"

#include <stdexcept>

#include <QtTest>

#include "scripted_seams.h"

using namespace marquelin;

// QTEST_MAIN runs each private slot as a test, and a slot whose name ends in `_data` supplies the
// rows for the slot of the same name without that ending.
class ErrorDisplayTest : public QObject {
  Q_OBJECT

private slots:
  // The rows expect a full stop after a last character whose code page 932 byte is 0x2F or above,
  // or after one outside that code page. They expect none after the bytes 0x2E and below that are
  // listed here. An empty message stays empty.
  void fullStopFollowsTheLastCharactersCodePage932Byte_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("letter") << "Invalid data" << "Invalid data.";
    QTest::newRow("digit 0x30, just above") << "count 0" << "count 0.";
    QTest::newRow("slash 0x2F, just above") << "a/" << "a/.";
    QTest::newRow("full stop 0x2E itself") << "done." << "done.";
    QTest::newRow("hyphen 0x2D") << "a-" << "a-";
    QTest::newRow("comma 0x2C") << "a," << "a,";
    QTest::newRow("closing parenthesis") << "I/O エラー (5)" << "I/O エラー (5)";
    QTest::newRow("blank") << "trailing " << "trailing ";
    QTest::newRow("percent") << "100%" << "100%";
    QTest::newRow("Japanese kana") << "'6 ' は整数ではありません" << "'6 ' は整数ではありません.";
    QTest::newRow("full-width parenthesis") << "（注）" << "（注）.";
    QTest::newRow("half-width katakana 0xB1") << "ｱ" << "ｱ.";
    QTest::newRow("outside code page 932") << "smile 😀" << "smile 😀.";
    QTest::newRow("accented letter outside it") << "café" << "café.";
  }
  void fullStopFollowsTheLastCharactersCodePage932Byte() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorDisplayText(message), shown);
  }

  // The rows expect the name after the last slash, cut at its first dot, with the rest lowered
  // after an upper-case first letter and a lower-case first letter kept. A name that starts with a
  // dot gives an empty title.
  void titleIsTheFileBaseNameUpToItsFirstDot_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("upper case with extension") << "C:/Tools/TOLVANE.EXE" << "Tolvane";
    QTest::newRow("lower case first letter kept") << "/usr/bin/marquelin" << "marquelin";
    QTest::newRow("mixed case") << "/opt/MyProg" << "Myprog";
    QTest::newRow("first dot ends it") << "/x/Rate.Scale.bin" << "Rate";
    QTest::newRow("folder dots ignored") << "/a.b/c.d/Tool" << "Tool";
    QTest::newRow("nothing before the dot") << "/x/.hidden" << "";
  }
  void titleIsTheFileBaseNameUpToItsFirstDot() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleFromPath(path), title);
  }

  // Depends on the test executable itself being named error_display_test.
  void titleOfThisProgramComesFromItsOwnFile() {
    QCOMPARE(ApplicationTitle(), QStringLiteral("error_display_test"));
  }

  // ScriptedSeams records the caption, text and icon of each box instead of showing a window. The
  // seams are reset to nullptr before the local `seams` goes out of scope. The second message ends
  // in a closing parenthesis, so both the QString and the exception overloads keep the text rule.
  void displayShowsTheRuledTextWithTheErrorIconAndTheTitle() {
    ScriptedSeams seams;
    SetSeams(&seams);
    ShowErrorDisplay(nullptr, QStringLiteral("ファイルが見つかりません"));
    ShowErrorDisplay(nullptr, std::runtime_error("I/O エラー (28)"));
    SetSeams(nullptr);
    QCOMPARE(seams.messages.size(), std::size_t{2});
    QCOMPARE(seams.messages[0].caption, QStringLiteral("error_display_test"));
    QCOMPARE(seams.messages[0].text, QStringLiteral("ファイルが見つかりません."));
    QVERIFY(seams.messages[0].errorIcon);
    QCOMPARE(seams.messages[1].text, QStringLiteral("I/O エラー (28)"));
    QVERIFY(seams.messages[1].errorIcon);
  }
};

QTEST_MAIN(ErrorDisplayTest)
#include "error_display_test.moc"
