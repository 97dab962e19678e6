// The save-file dialog of a window: a title set before each use and the name
// last chosen, which the next use offers. The answer comes through the dialog
// seam, so tests choose the name without a window.
#pragma once

#include <QString>

class QWidget;

namespace marquelin {

class SaveFileDialog {
public:
  QString title;     // set at run time, before execute()
  QString fileName;  // the name last chosen; empty until one is

  // Shows the dialog over parent; true (and fileName set) when a name was chosen.
  bool execute(QWidget* parent);
};

}  // namespace marquelin
