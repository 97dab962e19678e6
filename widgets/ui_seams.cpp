#include "widgets/ui_seams.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace marquelin {

namespace {

class QtDialogs final : public UiSeams {
public:
  std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& lastName) override {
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
    QFileDialog dialog(parent, title, lastName);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted too
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!lastName.isEmpty()) dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  }

  void messageBox(QWidget* parent, const QString& caption, const QString& text, bool errorIcon) override {
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      box.move(area.center() - box.rect().center());
    }
    box.exec();
  }
};

QtDialogs realDialogs;
UiSeams* installed = nullptr;

}  // namespace

UiSeams& Seams() { return installed ? *installed : realDialogs; }

void SetSeams(UiSeams* seams) { installed = seams; }

}  // namespace marquelin
