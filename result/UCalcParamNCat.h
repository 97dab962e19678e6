// The result window TDispGraph. On the first activation of any result window
// in the process it lays itself out, shows a busy button, prepares the plot
// area, asks for the report file, runs the estimation (caption: both AIC
// values), draws the ROC plot and turns the button into "Exit", which closes
// the main window. Errors of the run are shown by the error display and leave
// the button busy; the next result window then runs the analysis again. Once
// a run has finished (or its report dialog was cancelled), every later
// activation, of any result window, does nothing.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class QEvent;
class QLabel;
class QObject;
class QPushButton;

namespace marquelin {

class ImageBox;
class SaveFileDialog;

// Set by the first activation of a result window that starts the run; cleared
// only when that run fails. A run that finished is the one run of the process.
extern bool AnalysisDone;

// The title of the report file dialog.
extern const char* const kReportDialogTitle;

// Where a window whose client area has the size client goes to be centred on a
// screen of the size screen: each half truncated before the subtraction.
QPoint CentredWindowPosition(QSize screen, QSize client);

class TDispGraph : public QWidget {
  Q_OBJECT
public:
  // A result window in its created state, owned by (and destroyed with) owner,
  // the main window.
  explicit TDispGraph(QWidget* owner);
  ~TDispGraph() override;

  QLabel* Panel1;
  ImageBox* Image1;
  QPushButton* ExitButton;
  ImageBox* Image2;
  SaveFileDialog* SaveDialog1;

  // The plot drawn on Image1 from the analysis state.
  void DrawRocPlot();
  void DrawFittedCurves();

public slots:
  // The analysis with its window-level steps; errors escape to the caller.
  void DispButtonClick(QObject* sender);

protected:
  bool event(QEvent* event) override;

private:
  bool activated_ = false;  // this window has had its first activation

  void FormActivate(QObject* sender);
  void ExitButtonClick(QObject* sender);
};

}  // namespace marquelin
