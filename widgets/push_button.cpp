/*
 * PressOnEnter turns off both default-button roles and installs an EnterPresses filter, owned by
 * the button and deleted with it, that clicks the focused button on Return or keypad Enter.
 */
#include "widgets/push_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace marquelin {

namespace {

class EnterPresses final : public QObject {
public:
  explicit EnterPresses(QPushButton& button) : QObject(&button), button_(button) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &button_ && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      // Keypad Enter carries KeypadModifier, so that flag is masked out; Enter with Shift or Ctrl
      // passes through unhandled.
      const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
      if (enter && plain) {
        // A held key presses once, as the button goes down once.
        if (!key->isAutoRepeat() && button_.isEnabled()) button_.click();
        // The key is consumed even when it is repeated or the button is disabled.
        return true;
      }
    }
    return false;
  }

private:
  QPushButton& button_;
};

}  // namespace

void PressOnEnter(QPushButton& button) {
  button.setAutoDefault(false);
  button.setDefault(false);
  button.installEventFilter(new EnterPresses(button));
}

}  // namespace marquelin
