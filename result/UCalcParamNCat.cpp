#include "result/UCalcParamNCat.h"

#include <exception>
#include <string>

#include <QEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "result/image_box.h"
#include "result/roc_plot.h"
#include "result/save_dialog.h"
#include "widgets/error_display.h"
#include "widgets/push_button.h"
#include "widgets/window_frame.h"

namespace marquelin {

bool AnalysisDone = false;

const char* const kReportDialogTitle = "求めたパラメータの値を書き出すテキストファイル名の設定";

namespace {

constexpr int kLaidOutClientHeight = 500;
constexpr int kClientWidthBesideButton = 550;  // the client width is the button's width plus this

}  // namespace

QPoint CentredWindowPosition(QSize screen, QSize client) {
  return QPoint(screen.width() / 2 - client.width() / 2, screen.height() / 2 - client.height() / 2);
}

TDispGraph::TDispGraph(QWidget* owner)
    : QWidget(owner, Qt::Window),
      Panel1(new QLabel(QStringLiteral("Panel1"), this)),
      Image1(new ImageBox(Panel1)),
      ExitButton(new QPushButton(QStringLiteral("Exit"), this)),
      Image2(new ImageBox(Panel1)),
      SaveDialog1(new SaveFileDialog) {
  setObjectName(QStringLiteral("DispGraph"));
  setWindowTitle(QStringLiteral("CalcParam"));
  QFont formFont(QStringLiteral("IPAPGothic"));
  formFont.setStyleHint(QFont::SansSerif);
  formFont.setPixelSize(12);
  setFont(formFont);
  resize(409, 373);
  PlaceOnScreen(*this, QPoint(233, 106));

  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setGeometry(16, 32, 217, 185);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 137, 113);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(64, 48, 105, 105);
  ExitButton->setObjectName(QStringLiteral("ExitButton"));
  ExitButton->setGeometry(280, 64, 75, 25);
  PressOnEnter(*ExitButton);
  setTabOrder(Panel1, ExitButton);
  connect(ExitButton, &QPushButton::clicked, this, [this] { ExitButtonClick(ExitButton); });
}

TDispGraph::~TDispGraph() { delete SaveDialog1; }

bool TDispGraph::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) FormActivate(this);
  return handled;
}

void TDispGraph::FormActivate(QObject* sender) {
  // Only a window's first activation can start the run: a window that has
  // failed, or that opened while the run was done, stays as it is.
  const bool firstActivation = !activated_;
  activated_ = true;
  // Set before anything else: the activations that happen during the run
  // (the report dialog closing) must start nothing.
  if (AnalysisDone || !firstActivation) return;
  AnalysisDone = true;
  try {
    resize(width(), kLaidOutClientHeight);
    resize(ExitButton->width() + kClientWidthBesideButton, height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      PlaceOnScreen(*this, CentredWindowPosition(screen->geometry().size(), size()));
    }
    Panel1->setGeometry(0, 0, kPlotImageSize, kPlotImageSize);
    Image1->setGeometry(0, 0, kPlotImageSize, kPlotImageSize);
    Image2->setGeometry(0, 0, kScratchImageWidth, kScratchImageHeight);
    Image2->hide();
    ExitButton->move(525, 30);
    ExitButton->setText(QStringLiteral("計算中"));
    ExitButton->setEnabled(false);
    repaint();  // the layout and the busy button show before the run starts
    DispButtonClick(sender);
  } catch (const std::exception& error) {
    // A run that failed has not used up the analysis: the next calculate
    // command, with corrected data, opens a window that runs it again.
    AnalysisDone = false;
    ShowErrorDisplay(this, error, &Analysis);
  } catch (...) {
    AnalysisDone = false;
    ShowErrorDisplay(this, QStringLiteral("予期しないエラーで計算が止まりました"));
  }
}

void TDispGraph::DispButtonClick(QObject*) {
  const QRect outer = frameGeometry();
  PreparePlotArea(Image1->canvas(), Image2->canvas(), outer.width(), outer.height());
  repaint();  // the prepared plot area shows while the report dialog is open

  SaveDialog1->title = QString::fromUtf8(kReportDialogTitle);
  if (SaveDialog1->execute(this)) {
    const std::string reportPath = QFile::encodeName(SaveDialog1->fileName).toStdString();
    RunEstimationToFile(reportPath, [this](const std::string& caption) {
      setWindowTitle(QString::fromStdString(caption));
    });
    DrawRocPlot();
  }
  ExitButton->setEnabled(true);
  ExitButton->setText(QStringLiteral("Exit"));
}

void TDispGraph::DrawRocPlot() { marquelin::DrawRocPlot(Image1->canvas(), Analysis); }

void TDispGraph::DrawFittedCurves() { marquelin::DrawFittedCurves(Image1->canvas(), Analysis); }

void TDispGraph::ExitButtonClick(QObject*) {
  try {
    // The owner is the main window: closing it ends the application.
    if (QWidget* owner = parentWidget()) owner->close();
  } catch (const std::exception& error) {
    ShowErrorDisplay(this, error);
  }
}

}  // namespace marquelin
