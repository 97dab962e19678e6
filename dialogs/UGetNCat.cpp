/*
 * Shows the category-count window and waits for its answer by hand. AskCategoryCount resets the
 * shared globals DialogText and DialogDone, creates a fresh TFormDialogEdit kept in
 * createdDialogs, centres and shows it, runs the test hook, then pumps events until OK, Cancel or
 * the close command sets DialogDone. Only OK copies the edit box into DialogText, so every other
 * answer returns the default. Because the answer lives in globals, one ask must finish before the
 * next starts; DestroyCategoryDialogs frees every window at the end.
 */
#include "dialogs/UGetNCat.h"

#include <memory>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "widgets/push_button.h"
#include "widgets/window_frame.h"

namespace marquelin {

TFormDialogEdit* FormDialogEdit = nullptr;
QString DialogText;
bool DialogDone = false;

namespace {

const QString kDefaultAnswer = QStringLiteral("4");
constexpr QSize kOuterSize(284, 186);
const QString kDialogFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Empty unless a test sets it; AskCategoryCount calls it only when it holds a function.
std::function<void(TFormDialogEdit&)> shownHook;
// The dialogs stay alive, hidden, until the application ends.
std::vector<std::unique_ptr<TFormDialogEdit>> createdDialogs;

QFont dialogFont(int pixels) {
  QFont font(kDialogFontFamily);
  font.setPixelSize(pixels);
  return font;
}

// The button is parented to the dialog, so Qt deletes it with the dialog; the geometry is in fixed
// pixels.
QPushButton* makeButton(QWidget* parent, const QString& caption, QRect where) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(where);
  PressOnEnter(*button);  // Enter in the edit box does not answer the dialog
  return button;
}

}  // namespace

TFormDialogEdit::TFormDialogEdit(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("カテゴリ数の設定"));
  setFont(dialogFont(16));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  // This default position is replaced by the centring in AskCategoryCount whenever a primary
  // screen exists.
  move(192, 107);
  SetOuterSize(*this, kOuterSize);

  Label1 = new QLabel(QStringLiteral("評定カテゴリ数 = "), this);
  Label1->setGeometry(40, 16, 119, 16);
  Label1->setFont(dialogFont(16));
  QPalette black = Label1->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  Label1->setPalette(black);

  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(160, 16, 65, 24);

  Label2 = new QLabel(QStringLiteral("カテゴリ数は３以上です"), this);
  Label2->setGeometry(40, 56, 187, 19);
  Label2->setFont(dialogFont(19));

  OKButton = makeButton(this, QStringLiteral("OK"), QRect(40, 96, 75, 25));
  CancelButton = makeButton(this, QStringLiteral("Cancel"), QRect(152, 96, 75, 25));
  connect(OKButton, &QPushButton::clicked, this, &TFormDialogEdit::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TFormDialogEdit::CancelButtonClick);

  setTabOrder(Edit1, OKButton);
  setTabOrder(OKButton, CancelButton);
}

// The window stays open here; AskCategoryCount closes it once its loop sees the flag.
void TFormDialogEdit::OKButtonClick() {
  DialogText = Edit1->text();
  DialogDone = true;
}

// DialogText keeps the default that AskCategoryCount set, so Cancel returns "4".
void TFormDialogEdit::CancelButtonClick() { DialogDone = true; }

void TFormDialogEdit::FormClose() { DialogDone = true; }

// The close() at the end of AskCategoryCount comes back here and sets the flag again, which
// changes nothing.
void TFormDialogEdit::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();  // a closed secondary window is hidden, not destroyed
}

QString AskCategoryCount() {
  // Reset on each call so that an earlier answer cannot end this wait at once or leak into it.
  QString result = kDefaultAnswer;
  DialogText = kDefaultAnswer;
  DialogDone = false;

  createdDialogs.push_back(std::make_unique<TFormDialogEdit>());
  FormDialogEdit = createdDialogs.back().get();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Centred by the fixed outer size: on a 1920x1080 screen the centre (960,540) puts the top
    // left at (818,447).
    FormDialogEdit->move(area.center() - QPoint(kOuterSize.width() / 2, kOuterSize.height() / 2));
  }
  FormDialogEdit->show();
  FormDialogEdit->Edit1->setText(DialogText);
  FormDialogEdit->Edit1->setFocus();
  FormDialogEdit->repaint();

  // A hook that answers at once sets DialogDone, so the loop below never waits.
  if (shownHook) shownHook(*FormDialogEdit);

  // The application's own loop has not started: this loop carries the user's
  // typing and clicks to the dialog until one of its answers sets the flag.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  while (!DialogDone) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

  // Read before close(), which only hides the window.
  result = DialogText;
  FormDialogEdit->close();
  return result;
}

void SetCategoryDialogHook(std::function<void(TFormDialogEdit&)> hook) { shownHook = std::move(hook); }

// Clearing the vector deletes the windows, so the pointer is nulled rather than left dangling.
void DestroyCategoryDialogs() {
  createdDialogs.clear();
  FormDialogEdit = nullptr;
}

}  // namespace marquelin
