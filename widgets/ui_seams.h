// Where a person's answers come from: file names chosen in the file dialogs
// and the modal message boxes. The program uses the real Qt dialogs; tests
// install a scripted seam that answers without a window.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace marquelin {

class UiSeams {
public:
  virtual ~UiSeams() = default;
  // A save-file dialog with this title offering lastName; nullopt when cancelled.
  // No filter, no default extension, no question before replacing a file.
  virtual std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& lastName) = 0;
  // An open-file dialog; it also accepts the name of a file that does not exist.
  virtual std::optional<QString> openFileName(QWidget* parent, const QString& title, const QString& lastName) = 0;
  // A modal box with one OK button, centred on the screen; with or without the error icon.
  virtual void messageBox(QWidget* parent, const QString& caption, const QString& text, bool errorIcon) = 0;
};

// The seam in force: the real dialogs unless a test installed another.
UiSeams& Seams();
// Installs a seam (not owned); nullptr restores the real dialogs.
void SetSeams(UiSeams* seams);

}  // namespace marquelin
