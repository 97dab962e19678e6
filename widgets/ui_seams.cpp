#include "widgets/ui_seams.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

namespace marquelin {

namespace {

// Qt's file dialog keeps its history, last folder and view in the user's
// QtProject.conf and reads them back, with no option to stop it; the program
// keeps no state of its own. Its settings are therefore sent to a folder that
// cannot exist (a path below /dev/null): nothing is read, nothing is written.
void keepNoDialogState() {
  static const bool done = [] {
    const QString nowhere = QStringLiteral("/dev/null/marquelin-keeps-no-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, nowhere);
    return true;
  }();
  (void)done;
}

// Room the window manager's title bar takes beside the caption (icon and
// buttons), so that a short caption is not cut.
constexpr int kTitleBarExtraWidth = 120;

// A message box centred on the screen once its size is final: QMessageBox
// sets it only when shown, widening the box for a long text. The box is at
// least as wide as its caption needs, as a short text would cut it.
class CentredMessageBox final : public QMessageBox {
public:
  CentredMessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons, QWidget* parent)
      : QMessageBox(icon, caption, text, buttons, parent) {
    // A spacer of that width in the buttons' row: the box gets no taller.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* buttonRow = findChild<QDialogButtonBox*>();
    const int index = grid && buttonRow ? grid->indexOf(buttonRow) : -1;
    if (index >= 0) {
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      const int captionWidth = QFontMetrics(QApplication::font()).horizontalAdvance(caption) + kTitleBarExtraWidth;
      grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), row, 0, 1,
                    grid->columnCount());
    }
  }

protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      move(area.center() - rect().center());
    }
  }
};

class QtDialogs final : public UiSeams {
public:
  std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& lastName) override {
    keepNoDialogState();
    QFileDialog dialog(parent, title, lastName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!lastName.isEmpty()) dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  }

  std::optional<QString> openFileName(QWidget* parent, const QString& title, const QString& lastName) override {
    keepNoDialogState();
    QFileDialog dialog(parent, title, lastName);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted too
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!lastName.isEmpty()) dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  }

  void messageBox(QWidget* parent, const QString& caption, const QString& text, bool errorIcon) override {
    CentredMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                          parent);
    box.exec();
  }
};

QtDialogs realDialogs;
UiSeams* installed = nullptr;

}  // namespace

UiSeams& Seams() { return installed ? *installed : realDialogs; }

void SetSeams(UiSeams* seams) { installed = seams; }

}  // namespace marquelin
