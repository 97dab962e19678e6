// Push buttons as the designed platform keys them: Space and Enter both press
// the button that has the focus, and no button is a default button, so Enter
// typed in an edit box or a grid cell presses nothing. Qt presses a focused
// button on Enter only when it is a default button; the filter below adds that.
#pragma once

class QPushButton;

namespace marquelin {

// Makes Enter (main or keypad) press this button when it has the focus, and
// keeps it from ever becoming a default button.
void PressOnEnter(QPushButton& button);

}  // namespace marquelin
