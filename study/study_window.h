// The study window: open a study table or frequency data files (menu, drop,
// command line), see the table's first rows and format, choose the grouping
// columns, the models and the remedies, fit every group in the background,
// and read the results: one row per group and model, the selected row's
// figure and full inference beside them; the comparisons of the conditions
// and the group model, when chosen, each in a tab of its own. Exports write the bytes marquelin-fit
// writes, each file whole or not at all. The window's size and splitters are
// kept between runs.
#pragma once

#include <QMainWindow>

#include <memory>
#include <optional>

#include "study/study_choices.h"
#include "study/study_dialogs.h"
#include "study/study_run.h"
#include "study/table_preview.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTextEdit;

namespace marquelin {
namespace study {

class SummaryTableModel;
class SummaryFilter;

class StudyWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit StudyWindow(QWidget* parent = nullptr);
  ~StudyWindow() override;

  // Opens one study table (a .csv or .tsv name) or frequency data files;
  // false (after a message) when a table cannot be read.
  bool openFiles(const QStringList& paths);
  // The choices as the controls show them.
  StudyChoices choices() const;
  // Starts the fit of the open files; false when nothing is open or a fit runs.
  bool fit();
  // Writes the summary (JSON when the name ends in .json); false after a message.
  bool exportSummary(const QString& path);
  // Writes the selected row's figure; false after a message.
  bool exportFigure(const QString& path, const FigureExport& figure);
  // Write the comparisons and the group summary (JSON when the name ends in
  // .json); false after a message, or when there are none.
  bool exportComparisons(const QString& path);
  bool exportGroupSummary(const QString& path);
  // Writes every group's figure and its coordinates into folder, named as
  // marquelin-fit names them; false after a message when any failed.
  bool exportAllFigures(const QString& folder, const FigureExport& figure);

  const StudyResult* result() const { return result_.get(); }
  QTableView* resultsView() const { return results_; }
  SummaryTableModel* summaryModel() const { return model_; }
  SummaryFilter* summaryFilter() const { return filter_; }
  const QImage& figureImage() const { return figureImage_; }
  QTextEdit* inferencePane() const { return inference_; }
  QTableWidget* comparisonsTable() const { return comparisonsTable_; }
  QTableWidget* groupTable() const { return groupTable_; }
  QTabWidget* resultTabs() const { return tabs_; }

signals:
  void fitDone();

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void buildMenus();
  void buildSetup(QWidget* setup);
  QWidget* buildConditionsBox();
  QWidget* buildGroupModelBox();
  QWidget* buildComparisonsTab();
  QWidget* buildGroupTab();
  void showComparisons();
  void showGroupModel();
  void showGroupRows();
  void updateChoiceStates();
  void showPreview();
  void showResult(std::shared_ptr<StudyResult> result);
  void selectionChanged();
  void drawFigure();
  void showAllColumns(bool all);
  // Sorts the results by the summary's column of that name; "" restores the groups' order.
  void sortBy(const std::string& column);
  void setBusy(bool busy);
  void copyRow();
  void about();
  void help();
  void saveSummaryAs();
  void exportFigureAs();
  void exportAllFiguresAs();
  void exportComparisonsAs();
  void exportGroupSummaryAs();
  void openByDialog();
  bool writeWhole(const QString& path, const std::string& bytes);
  // Writes the result's document in the form the name asks for (JSON when it
  // ends in .json) and says so with `saved`; false after a message.
  bool writeDocument(const QString& path, std::string (*bytes)(const StudyResult&, bool json), const QString& saved);
  std::optional<size_t> selectedEntry() const;

  StudyChoices opened_;            // the files open, without the choices
  std::optional<TablePreview> preview_;
  std::shared_ptr<StudyResult> result_;
  StudyRunner runner_;
  FigureExport figureExport_;      // the last figure size chosen
  QImage figureImage_;
  std::optional<size_t> figureEntry_;
  std::optional<SummaryFigure> shownFigure_;  // the figure of figureEntry_, when it has one
  QString figureProblem_;                     // why it has none

  QSplitter* mainSplitter_ = nullptr;
  QSplitter* resultSplitter_ = nullptr;
  QSplitter* detailSplitter_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QLabel* formatLabel_ = nullptr;
  QTableWidget* previewTable_ = nullptr;
  QComboBox* participant_ = nullptr;
  QComboBox* condition_ = nullptr;
  QListWidget* others_ = nullptr;
  QListWidget* models_ = nullptr;
  QCheckBox* mergeEmpty_ = nullptr;
  QLineEdit* add_ = nullptr;
  QComboBox* engine_ = nullptr;
  QSpinBox* categories_ = nullptr;
  QComboBox* stimulus_ = nullptr;
  QComboBox* rating_ = nullptr;
  QComboBox* count_ = nullptr;
  QCheckBox* trials_ = nullptr;
  QCheckBox* reverse_ = nullptr;
  QComboBox* separator_ = nullptr;
  QCheckBox* profile_ = nullptr;
  QGroupBox* conditionsBox_ = nullptr;
  QCheckBox* shareCriteria_ = nullptr;
  QCheckBox* shareNoise_ = nullptr;
  QLineEdit* shareParameters_ = nullptr;
  QLineEdit* sharedNoise_ = nullptr;
  QLineEdit* tests_ = nullptr;
  QGroupBox* groupModelBox_ = nullptr;
  QCheckBox* randomDPrime_ = nullptr;
  QCheckBox* randomDPrimeByCondition_ = nullptr;
  QCheckBox* randomR_ = nullptr;
  QCheckBox* randomCriteria_ = nullptr;
  QComboBox* covariance_ = nullptr;
  QSpinBox* quadrature_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* comparisonsTab_ = nullptr;
  QLabel* comparisonsNote_ = nullptr;
  QTableWidget* comparisonsTable_ = nullptr;
  QWidget* groupTab_ = nullptr;
  QLabel* groupNote_ = nullptr;
  QComboBox* groupKind_ = nullptr;
  QTableWidget* groupTable_ = nullptr;
  QLineEdit* noiseValues_ = nullptr;
  QLineEdit* signalValues_ = nullptr;
  QPushButton* fitButton_ = nullptr;
  QTableView* results_ = nullptr;
  SummaryTableModel* model_ = nullptr;
  SummaryFilter* filter_ = nullptr;
  QLabel* figureLabel_ = nullptr;
  QTextEdit* inference_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QAction* fitAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* figureAction_ = nullptr;
  QAction* allFiguresAction_ = nullptr;
  QAction* comparisonsAction_ = nullptr;
  QAction* groupSummaryAction_ = nullptr;
  QAction* copyAction_ = nullptr;
  QAction* allColumnsAction_ = nullptr;
  QAction* onlyFlaggedAction_ = nullptr;
  QAction* onlyBestAction_ = nullptr;
};

}  // namespace study
}  // namespace marquelin
