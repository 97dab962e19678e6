/*
 * Supplies the study window's questions and messages through Qt: file pickers, a folder picker, a
 * figure-size form and a critical message box, each modal and answered before the call returns.
 * Dialogs() hands out whatever SetDialogs last installed and falls back to one static Qt instance
 * when nothing is installed, so tests can replace every answer without the window knowing.
 */
#include "study/study_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>

#include "result/figure_writer.h"

namespace marquelin::study {

namespace {

class QtDialogs : public StudyDialogs {
public:
  QStringList openFiles(QWidget* parent) override {
    return QFileDialog::getOpenFileNames(
        parent, QObject::tr("Open a Study Table or Data Files"), QString(),
        QObject::tr("Study tables (*.csv *.tsv);;Frequency data files (*.txt *.dat);;All files (*)"));
  }
  QString saveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter) override {
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
  }
  QString folder(QWidget* parent, const QString& title) override {
    return QFileDialog::getExistingDirectory(parent, title);
  }
  // Builds a fresh form on the stack for each call, seeded from last. The widgets are parented
  // through the form layout, so they go with the dialog. Cancel returns nullopt and leaves last
  // for the caller to keep. The format box is built and read even when it is hidden, so with
  // withFormat false the returned format is last.format when it is one of the three items, and pdf
  // otherwise.
  std::optional<FigureExport> figureExport(QWidget* parent, const FigureExport& last, bool withFormat) override {
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Figure Size"));
    auto* form = new QFormLayout(&dialog);
    auto* width = new QDoubleSpinBox;
    auto* height = new QDoubleSpinBox;
    for (QDoubleSpinBox* box : {width, height}) {
      box->setRange(4, 100);
      box->setDecimals(1);
      box->setSuffix(QObject::tr(" cm"));
    }
    width->setValue(last.layout.widthCm);
    height->setValue(last.layout.heightCm);
    auto* panels = new QComboBox;
    panels->addItem(QObject::tr("ROC and z-ROC"));
    panels->addItem(QObject::tr("ROC only"));
    panels->addItem(QObject::tr("z-ROC only"));
    // The combo's indices 0, 1, 2 are cast to and from FigurePanels, so the items must stay in the
    // same order as that enum's values.
    panels->setCurrentIndex(static_cast<int>(last.layout.panels));
    auto* letters = new QCheckBox(QObject::tr("Letter the panels A and B"));
    letters->setChecked(last.layout.letters);
    auto* dpi = new QSpinBox;
    // The spin box clamps, so a remembered dpi outside the allowed range shows as the nearest
    // bound.
    dpi->setRange(kFigureMinDpi, kFigureMaxDpi);
    dpi->setValue(last.dpi);
    auto* format = new QComboBox;
    format->addItems({QStringLiteral("pdf"), QStringLiteral("svg"), QStringLiteral("png")});
    format->setCurrentText(last.format);
    form->addRow(QObject::tr("Width:"), width);
    form->addRow(QObject::tr("Height:"), height);
    form->addRow(QObject::tr("Panels:"), panels);
    form->addRow(QString(), letters);
    form->addRow(QObject::tr("PNG resolution (dpi):"), dpi);
    if (withFormat) form->addRow(QObject::tr("Format:"), format);
    else format->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // One panel's page is a column's unless the size was changed by hand.
    QObject::connect(panels, &QComboBox::currentIndexChanged, &dialog, [=](int index) {
      const FigureLayout layout = DefaultLayout(static_cast<FigurePanels>(index));
      width->setValue(layout.widthCm);
      height->setValue(layout.heightCm);
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    FigureExport chosen;
    chosen.layout.widthCm = width->value();
    chosen.layout.heightCm = height->value();
    chosen.layout.panels = static_cast<FigurePanels>(panels->currentIndex());
    chosen.layout.letters = letters->isChecked();
    chosen.dpi = dpi->value();
    chosen.format = format->currentText();
    return chosen;
  }
  void error(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, QObject::tr("Marquelin Study"), text);
  }
};

// Not owned: whoever installs it must keep it alive while it is installed.
StudyDialogs* installed = nullptr;

}  // namespace

// The static QtDialogs is built on the first call and lives until the program ends.
StudyDialogs& Dialogs() {
  static QtDialogs qt;
  return installed ? *installed : qt;
}

void SetDialogs(StudyDialogs* dialogs) { installed = dialogs; }

}  // namespace marquelin::study
