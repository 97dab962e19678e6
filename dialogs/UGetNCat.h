// The category-count dialog. AskCategoryCount shows a small window asking for
// the number of rating categories, waits in a local message loop (before the
// application's own loop runs) until OK, Cancel or the close command answers,
// and returns the answer as text, unchecked: the edit box's text on OK, "4"
// otherwise. Enter and Escape answer nothing.
#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace marquelin {

class TFormDialogEdit : public QWidget {
  Q_OBJECT
public:
  explicit TFormDialogEdit(QWidget* owner = nullptr);

  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label2;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  void OKButtonClick();
  void CancelButtonClick();
  void FormClose();

protected:
  void closeEvent(QCloseEvent* event) override;
};

// The dialog most recently created by AskCategoryCount.
extern TFormDialogEdit* FormDialogEdit;
// The answer: "4" until OK replaces it with the edit box's text.
extern QString DialogText;
// False while the dialog waits; any of the three answers sets it.
extern bool DialogDone;

// Shows a new dialog centred on the screen and returns the answer.
QString AskCategoryCount();

// Called once the dialog is visible, before the wait; lets a test answer it
// as a person would. An empty function removes the hook.
void SetCategoryDialogHook(std::function<void(TFormDialogEdit&)> hook);

// Destroys every dialog AskCategoryCount created (they are hidden, not
// destroyed, once answered). Call before the application object goes.
void DestroyCategoryDialogs();

}  // namespace marquelin
