// The plots of a completed single-file run: SVG from the plot scenes without
// Qt; PNG drawn with Qt's GUI module on its offscreen platform (the ROC plot
// pixel for pixel as the result window shows it), started only when a PNG is
// asked for. Failures raise the same errors as the report's file.
#pragma once

#include <memory>

#include "cli/options.h"

class QGuiApplication;

namespace marquelin::cli {

#ifdef MARQUELIN_WITH_PLOT
// Qt's GUI application object on its offscreen platform, for drawing images
// and PDF pages; started only when one is asked for, so no display is needed.
class OffscreenQt {
public:
  OffscreenQt();
  ~OffscreenQt();

private:
  int argc_ = 1;
  char name_[14] = "marquelin-fit";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};
#endif

// Writes every plot the options ask for from the analysis state.
void writePlots(const CliOptions& options);

}  // namespace marquelin::cli
