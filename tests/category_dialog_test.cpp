// The category-count dialog: its answers, the keys that answer nothing, the
// local wait loop, and the window as the user sees it.
#include "dialogs/UGetNCat.h"

#include <QtTest>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/fonts.h"

using namespace marquelin;

namespace {

// The three ways a test can end the dialog: the OK button, the Cancel button, or closing the
// window.
enum class Answer { Ok, Cancel, Close };

// Replaces the edit box's text as a person would (select all, then type).
void typeInto(QLineEdit* edit, const QString& text) {
  // Emptying the box first makes the typed text replace the initial "4" instead of adding to it.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void answerWith(TFormDialogEdit& dialog, Answer answer) {
  switch (answer) {
    case Answer::Ok: QTest::mouseClick(dialog.OKButton, Qt::LeftButton); break;
    case Answer::Cancel: QTest::mouseClick(dialog.CancelButton, Qt::LeftButton); break;
    // close() answers without either button; the tests expect it to return what Cancel returns.
    case Answer::Close: dialog.close(); break;
  }
}

}  // namespace

// Registered so that Answer can be used as a QTest data column.
Q_DECLARE_METATYPE(Answer)

class CategoryDialogTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { InstallFontSubstitutes(); }
  // Clears the hook so it cannot answer the dialogs of a later test, and destroys the dialogs that
  // each call leaves behind.
  void cleanup() {
    SetCategoryDialogHook({});
    DestroyCategoryDialogs();
  }

  void answerIsTheTypedTextOnOkAndFourOtherwise_data() {
    QTest::addColumn<bool>("retype");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("returned");
    // On OK the box's text comes back exactly, with no trimming or checking. Cancel and close
    // return "4", the initial text, whatever was typed.
    QTest::newRow("OK untouched") << false << "" << Answer::Ok << "4";
    QTest::newRow("7 then OK") << true << "7" << Answer::Ok << "7";
    QTest::newRow("7 then Cancel") << true << "7" << Answer::Cancel << "4";
    QTest::newRow("7 then close") << true << "7" << Answer::Close << "4";
    QTest::newRow("emptied then OK") << true << "" << Answer::Ok << "";
    QTest::newRow("leading blanks kept") << true << "  6" << Answer::Ok << "  6";
    QTest::newRow("trailing blank kept") << true << "6 " << Answer::Ok << "6 ";
    QTest::newRow("letters unchecked") << true << "abc" << Answer::Ok << "abc";
  }
  void answerIsTheTypedTextOnOkAndFourOtherwise() {
    QFETCH(bool, retype);
    QFETCH(QString, typed);
    QFETCH(Answer, answer);
    QFETCH(QString, returned);
    SetCategoryDialogHook([&](TFormDialogEdit& dialog) {
      if (retype) typeInto(dialog.Edit1, typed);
      answerWith(dialog, answer);
    });
    // AskCategoryCount runs the hook while the dialog is shown and returns once it is answered;
    // the dialog is then hidden but kept.
    QCOMPARE(AskCategoryCount(), returned);
    QVERIFY(DialogDone);
    QVERIFY(FormDialogEdit != nullptr);
    QVERIFY2(!FormDialogEdit->isVisible(), "an answered dialog is hidden");
  }

  void enterAndEscapeLeaveTheDialogWaiting() {
    bool stillWaiting = false;
    bool stillVisible = false;
    SetCategoryDialogHook([&](TFormDialogEdit& dialog) {
      typeInto(dialog.Edit1, QStringLiteral("9"));
      // Return, keypad Enter and Escape, sent to the edit box and to the dialog, answer nothing.
      // The wait flag stays clear and the dialog stays visible until OK is clicked.
      QTest::keyClick(dialog.Edit1, Qt::Key_Return);
      QTest::keyClick(dialog.Edit1, Qt::Key_Enter);
      QTest::keyClick(dialog.Edit1, Qt::Key_Escape);
      QTest::keyClick(&dialog, Qt::Key_Escape);
      QCoreApplication::processEvents();
      stillWaiting = !DialogDone;
      stillVisible = dialog.isVisible();
      answerWith(dialog, Answer::Ok);
    });
    QCOMPARE(AskCategoryCount(), QStringLiteral("9"));
    QVERIFY(stillWaiting);
    QVERIFY(stillVisible);
  }

  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("tabs");  // from the edit box
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("returned");
    // From the edit box, one Tab reaches OK and two reach Cancel. The key answers through the
    // focused button before the hook returns.
    QTest::newRow("Return on OK") << 1 << int(Qt::Key_Return) << "9";
    QTest::newRow("keypad Enter on OK") << 1 << int(Qt::Key_Enter) << "9";
    QTest::newRow("Return on Cancel") << 2 << int(Qt::Key_Return) << "4";
  }
  void enterPressesTheFocusedButton() {
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, returned);
    SetCategoryDialogHook([&](TFormDialogEdit& dialog) {
      typeInto(dialog.Edit1, QStringLiteral("9"));
      dialog.Edit1->setFocus();
      for (int i = 0; i < tabs; ++i) QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
      QTest::keyClick(dialog.focusWidget(), Qt::Key(key));
      QVERIFY(DialogDone);
    });
    QCOMPARE(AskCategoryCount(), returned);
  }

  void waitLoopPicksUpAnAnswerFromTheEventQueue() {
    SetCategoryDialogHook([](TFormDialogEdit& dialog) {
      dialog.Edit1->setText(QStringLiteral("12"));
      // Delivered only by the dialog's own loop: nothing has answered yet.
      QMetaObject::invokeMethod(dialog.OKButton, &QPushButton::click, Qt::QueuedConnection);
      QVERIFY(!DialogDone);
    });
    QCOMPARE(AskCategoryCount(), QStringLiteral("12"));
  }

  void dialogShowsCentredWithItsTextsAndTabOrder() {
    QRect frame;
    QString editText;
    bool visible = false;
    TFormDialogEdit* shown = nullptr;
    QWidgetList tabOrder;
    SetCategoryDialogHook([&](TFormDialogEdit& dialog) {
      shown = &dialog;
      frame = dialog.frameGeometry();
      editText = dialog.Edit1->text();
      visible = dialog.isVisible();
      for (int i = 0; i < 3; ++i) {
        tabOrder << dialog.focusWidget();
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
      }
      answerWith(dialog, Answer::Cancel);
    });
    AskCategoryCount();
    QVERIFY(visible);
    QCOMPARE(shown, FormDialogEdit);
    QCOMPARE(editText, QStringLiteral("4"));
    // 284 by 186 is the frame size, window decoration included; its centre must lie within one
    // pixel of the primary screen's centre.
    QCOMPARE(frame.size(), QSize(284, 186));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);

    TFormDialogEdit& d = *FormDialogEdit;
    QCOMPARE(d.windowTitle(), QStringLiteral("カテゴリ数の設定"));
    QCOMPARE(d.Label1->text(), QStringLiteral("評定カテゴリ数 = "));
    QCOMPARE(d.Label1->geometry(), QRect(40, 16, 119, 16));
    QCOMPARE(d.Edit1->geometry(), QRect(160, 16, 65, 24));
    QCOMPARE(d.Label2->text(), QStringLiteral("カテゴリ数は３以上です"));
    QCOMPARE(d.Label2->geometry(), QRect(40, 56, 187, 19));
    QCOMPARE(d.Label2->font().pixelSize(), 19);
    QCOMPARE(d.OKButton->text(), QStringLiteral("OK"));
    QCOMPARE(d.OKButton->geometry(), QRect(40, 96, 75, 25));
    QCOMPARE(d.CancelButton->text(), QStringLiteral("Cancel"));
    QCOMPARE(d.CancelButton->geometry(), QRect(152, 96, 75, 25));
    // Focus starts in the edit box, and Tab then moves to OK and then to Cancel.
    QCOMPARE(tabOrder, (QWidgetList{d.Edit1, d.OKButton, d.CancelButton}));
    // Neither button is default or auto-default, which matches Enter in the edit box answering
    // nothing.
    QVERIFY(!d.OKButton->isDefault() && !d.OKButton->autoDefault());
    QVERIFY(!d.CancelButton->isDefault() && !d.CancelButton->autoDefault());
  }

  // Each call makes a new dialog and points FormDialogEdit at it. The earlier dialog stays hidden
  // until cleanup destroys it.
  void everyCallCreatesAFurtherWindow() {
    SetCategoryDialogHook([](TFormDialogEdit& dialog) { answerWith(dialog, Answer::Ok); });
    AskCategoryCount();
    TFormDialogEdit* first = FormDialogEdit;
    AskCategoryCount();
    QVERIFY(FormDialogEdit != first);
    QVERIFY(!first->isVisible());
  }
};

QTEST_MAIN(CategoryDialogTest)
#include "category_dialog_test.moc"
