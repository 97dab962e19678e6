// The real file dialogs of the main window, in-process on the offscreen
// platform, with Qt's Japanese translation installed as the program does at
// start: labels and buttons speak Japanese, the title is the one given, and
// no filter of the program's own narrows what they show.
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/translations.h"
#include "widgets/ui_seams.h"

using namespace marquelin;

namespace {

const QString kTitle = QStringLiteral("ファイル名");

bool hasJapanese(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x3040 && c.unicode() <= 0x9fff) return true;
  return false;
}

// Runs probe on the file dialog once it is open, then cancels it.
void whenDialogOpens(const std::function<void(QFileDialog&)>& probe) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, probe] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    probe(*dialog);
    dialog->reject();
  });
  poll->start(20);
}

}  // namespace

class FileDialogsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QVERIFY(InstallQtTranslation()); }

  void fileDialogsSpeakJapaneseUnderTheGivenTitle_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("open") << false;
  }
  void fileDialogsSpeakJapaneseUnderTheGivenTitle() {
    QFETCH(bool, save);
    bool probed = false;
    whenDialogOpens([&](QFileDialog& dialog) {
      probed = true;
      QCOMPARE(dialog.windowTitle(), kTitle);
      for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY2(label && hasJapanese(label->text()), name);
      }
      const auto* buttons = dialog.findChild<QDialogButtonBox*>();
      QVERIFY(buttons);
      QCOMPARE(buttons->buttons().size(), 2);
      for (const QAbstractButton* button : buttons->buttons()) QVERIFY2(hasJapanese(button->text()), qPrintable(button->text()));
      // The one entry of the type list shows every file.
      const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types);
      QCOMPARE(types->count(), 1);
      QVERIFY(types->itemText(0).endsWith(QStringLiteral("(*)")));
    });
    const auto answer = save ? Seams().saveFileName(nullptr, kTitle, QString())
                             : Seams().openFileName(nullptr, kTitle, QString());
    QVERIFY(probed);
    QVERIFY(!answer);
  }
};

QTEST_MAIN(FileDialogsTest)

#include "file_dialogs_test.moc"
