// A dialog seam for the window tests: file dialogs answer from a queue (an
// empty queue or a null string cancels) and every call is recorded, so a test can
// check the title and the offered name; message boxes are recorded, not shown.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "widgets/ui_seams.h"

namespace marquelin {

struct RecordedFileDialog {
  bool save;         // the save dialog, else the open dialog
  QString title;
  QString offered;   // the name the dialog offered
};

struct RecordedMessage {
  QString caption;
  QString text;
  bool errorIcon;
};

class ScriptedSeams final : public UiSeams {
public:
  QStringList fileAnswers;  // a null QString() cancels
  std::vector<RecordedFileDialog> fileDialogs;
  std::vector<RecordedMessage> messages;

  std::optional<QString> saveFileName(QWidget*, const QString& title, const QString& lastName) override {
    return answer(true, title, lastName);
  }
  std::optional<QString> openFileName(QWidget*, const QString& title, const QString& lastName) override {
    return answer(false, title, lastName);
  }
  void messageBox(QWidget*, const QString& caption, const QString& text, bool errorIcon) override {
    messages.push_back({caption, text, errorIcon});
  }

private:
  std::optional<QString> answer(bool save, const QString& title, const QString& lastName) {
    fileDialogs.push_back({save, title, lastName});
    if (fileAnswers.isEmpty()) return std::nullopt;
    const QString next = fileAnswers.takeFirst();
    if (next.isNull()) return std::nullopt;
    return next;
  }
};

}  // namespace marquelin
