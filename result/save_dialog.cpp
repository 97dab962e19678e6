/*
 * Asks the dialog seam for a name, and keeps the previous fileName when the dialog is cancelled.
 */
#include "result/save_dialog.h"

#include "widgets/ui_seams.h"

namespace marquelin {

bool SaveFileDialog::execute(QWidget* parent) {
  const std::optional<QString> chosen = Seams().saveFileName(parent, title, fileName);
  if (!chosen) return false;
  fileName = *chosen;
  return true;
}

}  // namespace marquelin
