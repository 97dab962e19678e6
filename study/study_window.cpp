/*
 * The study window: a setup pane whose widgets are read into a StudyChoices, a StudyRunner that
 * fits in the background, and result tabs for the summary, the comparisons and the group model.
 * openFiles records what is opened and refills the column choices from a preview; fit checks the
 * choices and hands them to the runner, whose signals bring back progress and a shared StudyResult
 * kept in result_. Selecting a summary row refits that entry into the global Analysis state to
 * draw its figure, and every export writes a whole file through QSaveFile. Questions and messages
 * go through Dialogs(), and geometry and splitter states persist in QSettings.
 */
#include "study/study_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>

#include "formats/summary.h"
#include "formats/summary_fits.h"
#include "model/rating_model.h"
#include "result/figure_writer.h"
#include "result/scene_painter.h"
#include "formats/csv.h"
#include "study/inference_view.h"
#include "study/summary_table.h"

namespace marquelin {
namespace study {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }
// Paths cross in the local 8-bit encoding and text from the core as UTF-8; the two helpers must
// not be swapped, or names with non-ASCII letters break.
std::string toPath(const QString& path) { return path.toLocal8Bit().toStdString(); }
QString fromPath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// One line about each model, in the window's language.
QString modelLine(const SdtModel& model) {
  // Models the window knows get a translatable line; any other model falls back to its short name
  // and its own words, untranslated.
  const std::string name = model.shortName();
  if (name == "uv") return StudyWindow::tr("uv: unequal variance, d′ and the ratio R of the standard deviations");
  if (name == "ev") return StudyWindow::tr("ev: equal variance, d′ alone (R = 1)");
  if (name == "mixture") return StudyWindow::tr("mixture: signal items attended with probability λ");
  if (name == "dpsd") return StudyWindow::tr("dpsd: recollection of signal items and equal-variance familiarity");
  if (name == "dpsd-rn") return StudyWindow::tr("dpsd-rn: dual process, noise items recollected as well");
  if (name == "dpsd-uv") return StudyWindow::tr("dpsd-uv: dual process with unequal-variance familiarity");
  if (name == "proper") return StudyWindow::tr("proper: proper binormal, an ROC that never dips below chance");
  return fromUtf8(name + ": " + model.words());
}

bool isTableName(const QString& path) {
  // Judged only by suffix, in any case, so Data.CSV counts as a table and anything else is read as
  // a frequency data file.
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("csv") || suffix == QLatin1String("tsv");
}

QComboBox* columnBox() {
  auto* box = new QComboBox;
  // Keeps long column names from widening the setup pane.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return box;
}

// Fills a column list with "(none)"/"(automatic)" first, then the columns, and selects `chosen`.
void fillColumns(QComboBox* box, const QString& first, const std::vector<std::string>& columns, const std::string& chosen) {
  box->clear();
  box->addItem(first, QString());
  for (const std::string& column : columns) box->addItem(fromUtf8(column), fromUtf8(column));
  const int at = box->findData(fromUtf8(chosen));
  box->setCurrentIndex(at < 0 ? 0 : at);
}

// Reads the item's data, not its text, so the translated first item never reaches the choices as a
// column name.
std::string chosenColumn(const QComboBox* box) { return box->currentData().toString().toStdString(); }

}  // namespace

StudyWindow::StudyWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(tr("Marquelin Study"));
  setObjectName(QStringLiteral("StudyWindow"));
  setAcceptDrops(true);

  auto* setup = new QWidget;
  buildSetup(setup);
  auto* setupScroll = new QScrollArea;
  setupScroll->setWidget(setup);
  setupScroll->setWidgetResizable(true);

  // model_ holds every summary row and filter_ sits between it and the view, so a view row must go
  // through filter_->mapToSource before model_ is asked about it.
  model_ = new SummaryTableModel(this);
  filter_ = new SummaryFilter(this);
  filter_->setSourceModel(model_);
  results_ = new QTableView;
  results_->setObjectName(QStringLiteral("results"));
  results_->setModel(filter_);
  results_->setSortingEnabled(true);
  // Column -1 shows the rows in the model's own order while header clicks can still sort.
  results_->sortByColumn(-1, Qt::AscendingOrder);
  results_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  results_->horizontalHeader()->setSectionsMovable(true);
  // A new selection redraws the figure and the inference pane.
  connect(results_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });

  figureLabel_ = new QLabel;
  figureLabel_->setObjectName(QStringLiteral("figure"));
  figureLabel_->setAlignment(Qt::AlignCenter);
  figureLabel_->setMinimumSize(200, 100);
  // Ignored sizes keep the pixmap from setting the label's size; drawFigure scales the figure to
  // whatever room the label has instead.
  figureLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  figureLabel_->setText(tr("Select a row to see its figure."));
  inference_ = new QTextEdit;
  inference_->setObjectName(QStringLiteral("inference"));
  inference_->setReadOnly(true);
  inference_->setLineWrapMode(QTextEdit::NoWrap);

  detailSplitter_ = new QSplitter(Qt::Vertical);
  detailSplitter_->setObjectName(QStringLiteral("detailSplitter"));
  detailSplitter_->addWidget(figureLabel_);
  detailSplitter_->addWidget(inference_);
  resultSplitter_ = new QSplitter(Qt::Horizontal);
  resultSplitter_->setObjectName(QStringLiteral("resultSplitter"));
  resultSplitter_->addWidget(results_);
  resultSplitter_->addWidget(detailSplitter_);
  resultSplitter_->setStretchFactor(0, 3);
  resultSplitter_->setStretchFactor(1, 2);
  mainSplitter_ = new QSplitter(Qt::Horizontal);
  mainSplitter_->setObjectName(QStringLiteral("mainSplitter"));
  mainSplitter_->addWidget(setupScroll);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("resultTabs"));
  // The tab order Fits, Comparisons, Group Model is what the Ctrl+1 to Ctrl+3 shortcuts and
  // sortBy's switch to tab 0 rely on.
  tabs_->addTab(resultSplitter_, tr("Fits"));
  comparisonsTab_ = buildComparisonsTab();
  groupTab_ = buildGroupTab();
  tabs_->addTab(comparisonsTab_, tr("Comparisons"));
  tabs_->addTab(groupTab_, tr("Group Model"));
  mainSplitter_->addWidget(tabs_);
  mainSplitter_->setStretchFactor(1, 1);
  setCentralWidget(mainSplitter_);

  progress_ = new QProgressBar;
  progress_->setFormat(tr("%v of %m"));
  progress_->setMaximumWidth(260);
  cancel_ = new QPushButton(tr("Cancel"));
  cancel_->setObjectName(QStringLiteral("cancel"));
  // The button only raises the runner's flag; the window learns the outcome later from cancelled,
  // finished or failed.
  connect(cancel_, &QPushButton::clicked, &runner_, &StudyRunner::cancel);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancel_);
  progress_->hide();
  cancel_->hide();

  buildMenus();
  // With nothing opened yet this disables Fit and every export.
  setBusy(false);

  connect(&runner_, &StudyRunner::progressed, this, [this](int stage, qulonglong done, qulonglong total) {
    // The message is replaced only when the stage changes, so each stage's first report sets it
    // once.
    const QString what = stage == int(StudyStage::Comparisons) ? tr("Comparing the conditions...")
                         : stage == int(StudyStage::GroupModel) ? tr("Fitting the group model...")
                                                                : tr("Fitting...");
    if (statusBar()->currentMessage() != what) statusBar()->showMessage(what);
    // A maximum of 0 from fit() shows a busy bar until the first report gives the real total.
    progress_->setMaximum(static_cast<int>(total));
    progress_->setValue(static_cast<int>(done));
  });
  // Each outcome clears the busy state before anything else and ends with fitDone.
  connect(&runner_, &StudyRunner::finished, this, [this](std::shared_ptr<StudyResult> result) {
    setBusy(false);
    showResult(std::move(result));
    emit fitDone();
  });
  connect(&runner_, &StudyRunner::cancelled, this, [this] {
    setBusy(false);
    statusBar()->showMessage(tr("The fit was cancelled; nothing was kept."));
    emit fitDone();
  });
  connect(&runner_, &StudyRunner::failed, this, [this](const QString& file, const QString& problem) {
    setBusy(false);
    statusBar()->showMessage(tr("The fit failed."));
    Dialogs().error(this, tr("Cannot read %1: %2").arg(file, problem));
    emit fitDone();
  });

  // A first run fills most of the screen, without passing its edges, and gives
  // the figure pane a third of the results' room.
  QSettings settings;
  // First-run size, for example on a 1366 by 768 screen: room minus (40, 60) is 1326 by 708,
  // bounded from 1200 by 760 to 1200 by 708, and never below 640 by 480. The splitters then get
  // 360 and 840, and 480 and 360, of the width. Saved geometry, state and splitter states replace
  // these when present; an empty saved value leaves them.
  const QSize room = screen() ? screen()->availableGeometry().size() : QSize(1200, 760);
  const QSize first = QSize(1200, 760).boundedTo(room - QSize(40, 60)).expandedTo(QSize(640, 480));
  resize(first);
  mainSplitter_->setSizes({first.width() * 3 / 10, first.width() * 7 / 10});
  resultSplitter_->setSizes({first.width() * 4 / 10, first.width() * 3 / 10});
  detailSplitter_->setSizes({first.height() / 2, first.height() / 2});
  restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
  restoreState(settings.value(QStringLiteral("window/state")).toByteArray());
  // Keyed by each splitter's objectName, the same keys closeEvent saves under.
  for (QSplitter* splitter : {mainSplitter_, resultSplitter_, detailSplitter_})
    splitter->restoreState(settings.value(QStringLiteral("window/") + splitter->objectName()).toByteArray());
  statusBar()->showMessage(tr("Open a study table or frequency data files (File > Open, or drop them here)."));
}

StudyWindow::~StudyWindow() = default;

void StudyWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open..."), this, &StudyWindow::openByDialog);
  open->setShortcut(QKeySequence::Open);
  // The shortcut runs the same checks as the Fit button.
  fitAction_ = file->addAction(tr("&Fit"), this, [this] { fit(); });
  fitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  file->addSeparator();
  saveAction_ = file->addAction(tr("&Save Summary..."), this, &StudyWindow::saveSummaryAs);
  saveAction_->setShortcut(QKeySequence::Save);
  figureAction_ = file->addAction(tr("&Export Figure..."), this, &StudyWindow::exportFigureAs);
  figureAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  allFiguresAction_ = file->addAction(tr("Export Figures of &All Groups..."), this, &StudyWindow::exportAllFiguresAs);
  comparisonsAction_ = file->addAction(tr("Export &Comparisons..."), this, &StudyWindow::exportComparisonsAs);
  groupSummaryAction_ = file->addAction(tr("Export &Group Summary..."), this, &StudyWindow::exportGroupSummaryAs);
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  copyAction_ = edit->addAction(tr("&Copy Row"), this, &StudyWindow::copyRow);
  copyAction_->setShortcut(QKeySequence::Copy);
  edit->addAction(tr("Copy the Command &Line"), this, [this] {
    // One line per file the fit gives: the summary, then the comparisons and
    // the group summary when they are fitted.
    auto shellLine = [](const std::vector<std::string>& args) {
      std::string line = "marquelin-fit";
      for (const std::string& arg : args) {
        const bool plain = arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,/=") ==
                           std::string::npos && !arg.empty();
        std::string quoted = "'";
        for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += " " + (plain ? arg : quoted + "'");
      }
      return line + "\n";
    };
    const StudyChoices chosen = choices();
    // The lines name the files summary.csv, joint-summary.csv, comparisons.csv and
    // group-summary.csv, relative to where the command runs.
    std::string lines = shellLine(CommandLineOf(chosen, "summary.csv"));
    if (ComparesConditions(chosen))
      lines += shellLine(ComparisonsCommandLineOf(chosen, "joint-summary.csv", "comparisons.csv"));
    if (FitsGroupModel(chosen)) lines += shellLine(GroupCommandLineOf(chosen, "group-summary.csv"));
    // Decoded as a path, since the arguments carry the table's and the files' paths.
    QApplication::clipboard()->setText(fromPath(lines));
    statusBar()->showMessage(tr("The marquelin-fit command line is on the clipboard."), 5000);
  });

  QMenu* view = menuBar()->addMenu(tr("&View"));
  allColumnsAction_ = view->addAction(tr("&All Columns"));
  allColumnsAction_->setCheckable(true);
  connect(allColumnsAction_, &QAction::toggled, this, &StudyWindow::showAllColumns);
  onlyFlaggedAction_ = view->addAction(tr("Only &Flagged or Failed Rows"));
  onlyFlaggedAction_->setCheckable(true);
  // The filters act on filter_ directly; the view and the selection follow through the proxy.
  connect(onlyFlaggedAction_, &QAction::toggled, filter_, &SummaryFilter::setOnlyFlagged);
  onlyBestAction_ = view->addAction(tr("Only the &Best Model by AIC"));
  onlyBestAction_->setCheckable(true);
  connect(onlyBestAction_, &QAction::toggled, filter_, &SummaryFilter::setOnlyBestAic);
  // The orders a researcher asks for most, reachable from the keyboard too;
  // a click on any column's header sorts by that column.
  QMenu* sortMenu = view->addMenu(tr("&Sort By"));
  // The empty name returns to the group order; see sortBy.
  sortMenu->addAction(tr("&Group Order"), this, [this] { sortBy(""); });
  sortMenu->addAction(tr("&Model"), this, [this] { sortBy("model"); });
  sortMenu->addAction(tr("&Status"), this, [this] { sortBy("status"); });
  sortMenu->addAction(tr("&AIC"), this, [this] { sortBy("aic"); });
  // The result tabs by Ctrl+1, 2, 3, as browsers and editors number theirs.
  view->addSeparator();
  int number = 0;
  for (const QString& name : {tr("Fits"), tr("Comparisons"), tr("Group Model")}) {
    // tab is captured by value for each action, so the three shortcuts come out as Ctrl+1, Ctrl+2
    // and Ctrl+3.
    const int tab = number++;
    QAction* show = view->addAction(name, this, [this, tab] { tabs_->setCurrentIndex(tab); });
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + tab)));
  }

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  QAction* helpAction = help->addAction(tr("Marquelin Study &Help"), this, &StudyWindow::help);
  helpAction->setShortcut(QKeySequence::HelpContents);
  help->addAction(tr("&About Marquelin Study"), this, &StudyWindow::about);

  QToolBar* tools = addToolBar(tr("Main"));
  // saveState and restoreState find the toolbar by this name.
  tools->setObjectName(QStringLiteral("mainToolBar"));
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tools->addAction(open);
  tools->addAction(fitAction_);
  tools->addAction(saveAction_);
  tools->addAction(figureAction_);
}

void StudyWindow::buildSetup(QWidget* setup) {
  auto* layout = new QVBoxLayout(setup);

  auto* previewBox = new QGroupBox(tr("Data"));
  auto* previewLayout = new QVBoxLayout(previewBox);
  fileLabel_ = new QLabel(tr("No file is open."));
  fileLabel_->setWordWrap(true);
  formatLabel_ = new QLabel;
  formatLabel_->setObjectName(QStringLiteral("format"));
  formatLabel_->setWordWrap(true);
  previewTable_ = new QTableWidget;
  previewTable_->setObjectName(QStringLiteral("preview"));
  previewTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  previewTable_->setMinimumHeight(160);
  previewLayout->addWidget(fileLabel_);
  previewLayout->addWidget(formatLabel_);
  previewLayout->addWidget(previewTable_);
  layout->addWidget(previewBox);

  auto* groupBox = new QGroupBox(tr("Groups"));
  auto* groups = new QFormLayout(groupBox);
  participant_ = columnBox();
  participant_->setObjectName(QStringLiteral("participant"));
  condition_ = columnBox();
  condition_->setObjectName(QStringLiteral("condition"));
  others_ = new QListWidget;
  others_->setObjectName(QStringLiteral("others"));
  others_->setMaximumHeight(90);
  connect(participant_, &QComboBox::currentIndexChanged, this, [this] { updateChoiceStates(); });
  connect(condition_, &QComboBox::currentIndexChanged, this, [this] { updateChoiceStates(); });
  groups->addRow(tr("Participant column:"), participant_);
  groups->addRow(tr("Condition column:"), condition_);
  groups->addRow(tr("Other grouping columns:"), others_);
  layout->addWidget(groupBox);

  auto* modelBox = new QGroupBox(tr("&Models"));
  auto* modelLayout = new QVBoxLayout(modelBox);
  models_ = new QListWidget;
  models_->setObjectName(QStringLiteral("models"));
  // One item per model in AllModels order, its short name kept under Qt::UserRole for choices() to
  // read. Only uv and ev start checked, which choices() then turns into the empty default list.
  for (const SdtModel* model : AllModels()) {
    auto* item = new QListWidgetItem(modelLine(*model), models_);
    item->setData(Qt::UserRole, fromUtf8(model->shortName()));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool standard = model->shortName() == "uv" || model->shortName() == "ev";
    item->setCheckState(standard ? Qt::Checked : Qt::Unchecked);
  }
  models_->setMaximumHeight(140);
  modelLayout->addWidget(models_);
  layout->addWidget(modelBox);

  auto* remedyBox = new QGroupBox(tr("Remedies and Engine"));
  auto* remedies = new QFormLayout(remedyBox);
  mergeEmpty_ = new QCheckBox(tr("Merge categories empty in both rows"));
  mergeEmpty_->setObjectName(QStringLiteral("mergeEmpty"));
  mergeEmpty_->setChecked(true);
  // Free text, parsed and range-checked in choices() and fit().
  add_ = new QLineEdit(QStringLiteral("0"));
  add_->setObjectName(QStringLiteral("add"));
  add_->setToolTip(tr("Added to every cell before fitting, e.g. 0.5; 0 adds nothing."));
  engine_ = new QComboBox;
  engine_->setObjectName(QStringLiteral("engine"));
  // Index 1 means the exact engine in choices(); the two items must keep this order.
  engine_->addItem(tr("Newton, the exact engine where it fails"));
  engine_->addItem(tr("The report's exact engine"));
  remedies->addRow(mergeEmpty_);
  remedies->addRow(tr("Add to every cell:"), add_);
  remedies->addRow(tr("Engine:"), engine_);
  profile_ = new QCheckBox(tr("Profile-likelihood intervals (unticked: about twice as fast)"));
  profile_->setObjectName(QStringLiteral("profile"));
  profile_->setChecked(true);
  remedies->addRow(profile_);
  layout->addWidget(remedyBox);

  auto* readingBox = new QGroupBox(tr("Reading the Table"));
  auto* reading = new QFormLayout(readingBox);
  categories_ = new QSpinBox;
  categories_->setObjectName(QStringLiteral("categories"));
  categories_->setRange(0, kMaxStudyCategories);
  // 0 shows as "from the table", the same 0 that StudyChoices takes as reading the categories from
  // the table.
  categories_->setSpecialValueText(tr("from the table"));
  stimulus_ = columnBox();
  rating_ = columnBox();
  count_ = columnBox();
  count_->setObjectName(QStringLiteral("count"));
  trials_ = new QCheckBox(tr("Each row is one trial"));
  trials_->setObjectName(QStringLiteral("trials"));
  reverse_ = new QCheckBox(tr("Rating 1 is the surest \"signal\""));
  separator_ = new QComboBox;
  // Each item's data is the separator character's code, 0 for reading it from the header line.
  separator_->addItem(tr("from the header line"), 0);
  separator_->addItem(QStringLiteral(","), int(','));
  separator_->addItem(QStringLiteral(";"), int(';'));
  separator_->addItem(tr("tab"), int('\t'));
  noiseValues_ = new QLineEdit;
  noiseValues_->setObjectName(QStringLiteral("noiseValues"));
  // The placeholders show the usual codings only; an empty field gives an empty list.
  noiseValues_->setPlaceholderText(QStringLiteral("noise, n, 0"));
  signalValues_ = new QLineEdit;
  signalValues_->setObjectName(QStringLiteral("signalValues"));
  signalValues_->setPlaceholderText(QStringLiteral("signal, s, 1"));
  reading->addRow(tr("Categories:"), categories_);
  reading->addRow(tr("Stimulus column:"), stimulus_);
  reading->addRow(tr("Rating column:"), rating_);
  reading->addRow(tr("Count column:"), count_);
  reading->addRow(trials_);
  reading->addRow(reverse_);
  reading->addRow(tr("Separator:"), separator_);
  reading->addRow(tr("Noise values:"), noiseValues_);
  reading->addRow(tr("Signal values:"), signalValues_);
  layout->addWidget(readingBox);
  layout->addWidget(buildConditionsBox());
  layout->addWidget(buildGroupModelBox());

  fitButton_ = new QPushButton(tr("Fit"));
  fitButton_->setObjectName(QStringLiteral("fit"));
  connect(fitButton_, &QPushButton::clicked, this, [this] { fit(); });
  layout->addWidget(fitButton_);
  layout->addStretch();
}

bool StudyWindow::openFiles(const QStringList& paths) {
  // Refused while a fit runs, so result_ and the opened files cannot change under a running fit.
  if (paths.isEmpty() || runner_.running()) return false;
  StudyChoices opened;
  std::optional<TablePreview> preview;
  // Exactly one .csv or .tsv file opens as a study table; any other set of files, a table among
  // several included, opens as frequency data files.
  if (paths.size() == 1 && isTableName(paths[0])) {
    opened.tablePath = toPath(paths[0]);
    try {
      // A preview that fails leaves the earlier opened files, preview and results as they were.
      preview = PreviewTableFile(opened.tablePath);
    } catch (const std::exception& e) {
      Dialogs().error(this, tr("Cannot read %1: %2").arg(paths[0], fromUtf8(EnglishErrorText(e))));
      return false;
    }
  } else {
    for (const QString& path : paths) opened.dataPaths.push_back(toPath(path));
  }
  // opened_ keeps only the paths; every other choice is read from the widgets at fit time.
  opened_ = opened;
  preview_ = preview;
  // The earlier result and figure go with the old files; with result_ null the two tabs show their
  // hints again.
  result_.reset();
  model_->clear();
  figureEntry_.reset();
  shownFigure_.reset();
  figureLabel_->clear();
  figureLabel_->setText(tr("Select a row to see its figure."));
  inference_->clear();
  showComparisons();
  showGroupModel();
  showPreview();
  setBusy(false);
  statusBar()->showMessage(tr("Choose the groups and the models, then Fit."));
  return true;
}

void StudyWindow::showPreview() {
  const bool table = preview_.has_value();
  // Data files have no columns, so the column boxes hold only their first item and the table's
  // reading widgets are disabled below.
  std::vector<std::string> columns = table ? preview_->columns : std::vector<std::string>{};
  if (table) {
    fileLabel_->setText(tr("Study table: %1").arg(fromPath(opened_.tablePath)));
    QString format;
    switch (preview_->format) {
      case TableFormat::Long: format = tr("long (a count column)"); break;
      case TableFormat::Trials: format = tr("trial-level (one row per trial)"); break;
      case TableFormat::Wide: format = tr("wide (n1.., s1.., one table per row)"); break;
    }
    QStringList names;
    for (const std::string& column : columns) names << fromUtf8(column);
    formatLabel_->setText(tr("Format: %1. Columns: %2").arg(format, names.join(QStringLiteral(", "))));
    previewTable_->setColumnCount(static_cast<int>(columns.size()));
    previewTable_->setRowCount(static_cast<int>(preview_->rows.size()));
    previewTable_->setHorizontalHeaderLabels(names);
    // A short row leaves its last cells empty; fields beyond the header are not shown.
    for (size_t r = 0; r < preview_->rows.size(); ++r)
      for (size_t c = 0; c < preview_->rows[r].size() && c < columns.size(); ++c)
        previewTable_->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(fromUtf8(preview_->rows[r][c])));
  } else {
    QStringList names;
    for (const std::string& path : opened_.dataPaths) names << QFileInfo(fromPath(path)).fileName();
    fileLabel_->setText(tr("%n frequency data file(s)", nullptr, static_cast<int>(names.size())));
    formatLabel_->setText(names.join(QStringLiteral(", ")));
    previewTable_->clear();
    previewTable_->setRowCount(0);
    previewTable_->setColumnCount(0);
  }
  // The participant and condition columns start at the preview's guesses; the stimulus, rating and
  // count columns always start automatic.
  fillColumns(participant_, tr("(none)"), columns, table ? preview_->participantGuess : "");
  fillColumns(condition_, tr("(none)"), columns, table ? preview_->conditionGuess : "");
  others_->clear();
  for (const std::string& column : columns) {
    auto* item = new QListWidgetItem(fromUtf8(column), others_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  fillColumns(stimulus_, tr("(automatic)"), columns, "");
  fillColumns(rating_, tr("(automatic)"), columns, "");
  fillColumns(count_, tr("(automatic)"), columns, "");
  for (QWidget* widget : std::initializer_list<QWidget*>{participant_, condition_, others_, categories_, stimulus_, rating_,
                                                         count_, trials_, reverse_, separator_, noiseValues_, signalValues_})
    widget->setEnabled(table);
  // The boxes' enabled states depend on the columns just filled, so they are recomputed last.
  updateChoiceStates();
}

QWidget* StudyWindow::buildConditionsBox() {
  conditionsBox_ = new QGroupBox(tr("Compare the Conditions"));
  conditionsBox_->setObjectName(QStringLiteral("conditionsBox"));
  // A checkable box: its check state becomes compareConditions, and unchecking it also disables
  // its contents.
  conditionsBox_->setCheckable(true);
  conditionsBox_->setChecked(true);
  conditionsBox_->setToolTip(tr("With a condition column: each group's conditions fitted as one model, with tests of "
                                "equality and the differences between two conditions."));
  auto* form = new QFormLayout(conditionsBox_);
  shareCriteria_ = new QCheckBox(tr("Criteria"));
  shareCriteria_->setObjectName(QStringLiteral("shareCriteria"));
  shareCriteria_->setChecked(true);
  shareNoise_ = new QCheckBox(tr("One noise row (its rows have an empty condition)"));
  shareNoise_->setObjectName(QStringLiteral("shareNoise"));
  shareParameters_ = new QLineEdit;
  shareParameters_->setObjectName(QStringLiteral("shareParameters"));
  shareParameters_->setPlaceholderText(tr("none, or e.g. R, lambda"));
  sharedNoise_ = new QLineEdit;
  sharedNoise_->setObjectName(QStringLiteral("sharedNoise"));
  sharedNoise_->setPlaceholderText(tr("empty"));
  sharedNoise_->setToolTip(tr("The condition value of the shared noise rows; giving one shares the noise row."));
  tests_ = new QLineEdit;
  tests_->setObjectName(QStringLiteral("tests"));
  tests_->setPlaceholderText(tr("each model's d′ or F, and area"));
  // Either way of sharing the noise row locks the criteria; see updateChoiceStates.
  connect(shareNoise_, &QCheckBox::toggled, this, [this] { updateChoiceStates(); });
  connect(sharedNoise_, &QLineEdit::textChanged, this, [this] { updateChoiceStates(); });
  form->addRow(tr("Shared:"), shareCriteria_);
  form->addRow(QString(), shareNoise_);
  form->addRow(tr("Shared parameters:"), shareParameters_);
  form->addRow(tr("Noise rows' condition:"), sharedNoise_);
  form->addRow(tr("Tests of equality:"), tests_);
  return conditionsBox_;
}

QWidget* StudyWindow::buildGroupModelBox() {
  groupModelBox_ = new QGroupBox(tr("Group Model"));
  groupModelBox_->setObjectName(QStringLiteral("groupModelBox"));
  groupModelBox_->setCheckable(true);
  groupModelBox_->setChecked(true);
  groupModelBox_->setToolTip(tr("With a participant column: one hierarchical uv or ev model of all participants, "
                                "their d′, R and criteria varying around the group's values."));
  auto* form = new QFormLayout(groupModelBox_);
  auto* effects = new QWidget;
  auto* effectsLayout = new QHBoxLayout(effects);
  effectsLayout->setContentsMargins(0, 0, 0, 0);
  randomDPrime_ = new QCheckBox(QStringLiteral("d′"));
  randomDPrime_->setObjectName(QStringLiteral("randomDPrime"));
  randomR_ = new QCheckBox(tr("R (uv)"));
  randomR_->setObjectName(QStringLiteral("randomR"));
  randomCriteria_ = new QCheckBox(tr("criteria"));
  randomCriteria_->setObjectName(QStringLiteral("randomCriteria"));
  for (QCheckBox* box : {randomDPrime_, randomR_, randomCriteria_}) {
    box->setChecked(true);
    effectsLayout->addWidget(box);
  }
  randomDPrimeByCondition_ = new QCheckBox(tr("d′ per condition"));
  randomDPrimeByCondition_->setObjectName(QStringLiteral("randomDPrimeByCondition"));
  randomDPrimeByCondition_->setToolTip(
      tr("With a condition column: a random d′ of its own in each condition instead of one d′ shift for all."));
  // The per-condition d′ only makes sense with a random d′, so its enabled state follows that box.
  connect(randomDPrime_, &QCheckBox::toggled, this, [this] { updateChoiceStates(); });
  effectsLayout->addStretch();
  covariance_ = new QComboBox;
  covariance_->setObjectName(QStringLiteral("covariance"));
  covariance_->addItem(tr("full (correlated effects)"));
  covariance_->addItem(tr("diagonal (independent effects)"));
  quadrature_ = new QSpinBox;
  quadrature_->setObjectName(QStringLiteral("quadrature"));
  // 1 shows as Laplace's method, the same 1 the group options take.
  quadrature_->setRange(1, kMaxNodes);
  quadrature_->setSpecialValueText(tr("1 (Laplace's method)"));
  quadrature_->setToolTip(tr("Gauss-Hermite nodes per random effect; 1 is Laplace's method."));
  form->addRow(tr("Random effects:"), effects);
  form->addRow(QString(), randomDPrimeByCondition_);  // a row of its own: the pane stays as narrow
  form->addRow(tr("Covariance:"), covariance_);
  form->addRow(tr("Quadrature nodes:"), quadrature_);
  return groupModelBox_;
}

QWidget* StudyWindow::buildComparisonsTab() {
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);
  comparisonsNote_ = new QLabel(tr("Choose a condition column and fit to compare the conditions."));
  comparisonsNote_->setWordWrap(true);
  comparisonsTable_ = new QTableWidget;
  comparisonsTable_->setObjectName(QStringLiteral("comparisons"));
  comparisonsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  comparisonsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  comparisonsTable_->setSortingEnabled(false);
  auto* exportButton = new QPushButton(tr("Export Comparisons..."));
  connect(exportButton, &QPushButton::clicked, this, &StudyWindow::exportComparisonsAs);
  layout->addWidget(comparisonsNote_);
  layout->addWidget(comparisonsTable_, 1);
  layout->addWidget(exportButton, 0, Qt::AlignRight);
  return tab;
}

QWidget* StudyWindow::buildGroupTab() {
  auto* tab = new QWidget;
  auto* layout = new QVBoxLayout(tab);
  groupNote_ = new QLabel(tr("Choose a participant column and fit for the group model."));
  groupNote_->setWordWrap(true);
  groupKind_ = new QComboBox;
  groupKind_->setObjectName(QStringLiteral("groupKind"));
  // Which rows of the group summary are shown, by their quantity's leading words.
  groupKind_->addItem(tr("Group estimates and random effects"), QStringLiteral("estimate sd correlation"));
  groupKind_->addItem(tr("Participants' conditional modes"), QStringLiteral("participant_"));
  groupKind_->addItem(tr("Tests"), QStringLiteral("lr_test wald_test"));
  groupKind_->addItem(tr("Fit and convergence"), QStringLiteral("fit convergence error"));
  groupKind_->addItem(tr("Everything"), QString());
  connect(groupKind_, &QComboBox::currentIndexChanged, this, [this] { showGroupRows(); });
  groupTable_ = new QTableWidget;
  groupTable_->setObjectName(QStringLiteral("groupSummary"));
  groupTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  groupTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* exportButton = new QPushButton(tr("Export Group Summary..."));
  connect(exportButton, &QPushButton::clicked, this, &StudyWindow::exportGroupSummaryAs);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Show:")));
  top->addWidget(groupKind_, 1);
  layout->addWidget(groupNote_);
  layout->addLayout(top);
  layout->addWidget(groupTable_, 1);
  layout->addWidget(exportButton, 0, Qt::AlignRight);
  return tab;
}

void StudyWindow::updateChoiceStates() {
  const bool table = preview_.has_value();
  // Each box is usable only with a study table and its column chosen.
  conditionsBox_->setEnabled(table && !chosenColumn(condition_).empty());
  groupModelBox_->setEnabled(table && !chosenColumn(participant_).empty());
  randomDPrimeByCondition_->setEnabled(randomDPrime_->isChecked() && !chosenColumn(condition_).empty());
  // A shared noise row shares the criteria too.
  const bool noise = shareNoise_->isChecked() || !sharedNoise_->text().isEmpty();
  if (noise) shareCriteria_->setChecked(true);
  shareCriteria_->setEnabled(!noise);
}

namespace {

// A CSV document in a table widget, every cell as written.
void showCsv(QTableWidget* table, const std::string& csv) {
  const std::vector<CsvRecord> records = ParseCsv(csv);
  table->clear();
  // The first record is the header, so a document with a header alone gives no rows, and an empty
  // one a table of no rows and no columns.
  table->setRowCount(records.empty() ? 0 : static_cast<int>(records.size()) - 1);
  table->setColumnCount(records.empty() ? 0 : static_cast<int>(records[0].fields.size()));
  if (records.empty()) return;
  QStringList header;
  for (const std::string& name : records[0].fields) header << fromUtf8(name);
  table->setHorizontalHeaderLabels(header);
  for (size_t r = 1; r < records.size(); ++r)
    for (size_t c = 0; c < records[r].fields.size(); ++c)
      table->setItem(static_cast<int>(r - 1), static_cast<int>(c), new QTableWidgetItem(fromUtf8(records[r].fields[c])));
  table->resizeColumnsToContents();
}

int headerColumn(const QTableWidget* table, const QString& name) {
  // -1 when no header cell has that name.
  for (int c = 0; c < table->columnCount(); ++c)
    if (table->horizontalHeaderItem(c) && table->horizontalHeaderItem(c)->text() == name) return c;
  return -1;
}

}  // namespace

void StudyWindow::showComparisons() {
  comparisonsTable_->clear();
  comparisonsTable_->setRowCount(0);
  comparisonsTable_->setColumnCount(0);
  // An error overrides everything else: the table stays empty and the note gives the reason.
  if (result_ && !result_->comparisonsError.empty()) {
    comparisonsNote_->setText(tr("The conditions could not be compared: %1").arg(fromUtf8(result_->comparisonsError)));
    return;
  }
  if (!result_ || !result_->compared) {
    comparisonsNote_->setText(tr("Choose a condition column and fit to compare the conditions."));
    return;
  }
  // The rows shown are the CSV bytes the export writes, parsed back, so the tab and the file
  // agree.
  showCsv(comparisonsTable_, ComparisonsBytes(*result_, false));
  size_t failed = 0;
  for (const ComparisonGroup& group : result_->comparisons) failed += group.error.empty() ? 0 : 1;
  QString note = tr("%n group(s) compared", nullptr, static_cast<int>(result_->comparisons.size()));
  if (failed) note += QStringLiteral("; ") + tr("%n with an error", nullptr, static_cast<int>(failed));
  comparisonsNote_->setText(note + QStringLiteral(". ") +
                            tr("The difference is the second condition's value minus the first's."));
  // A group that could not be compared stands out, its error on hover.
  const int error = headerColumn(comparisonsTable_, QStringLiteral("error"));
  for (int r = 0; error >= 0 && r < comparisonsTable_->rowCount(); ++r) {
    const QTableWidgetItem* cell = comparisonsTable_->item(r, error);
    if (!cell || cell->text().isEmpty()) continue;
    for (int c = 0; c < comparisonsTable_->columnCount(); ++c)
      if (QTableWidgetItem* item = comparisonsTable_->item(r, c)) {
        item->setBackground(QColor(0xf4, 0xc7, 0xc3));
        item->setForeground(Qt::black);
        item->setToolTip(cell->text());
      }
  }
}

void StudyWindow::showGroupModel() {
  groupTable_->clear();
  groupTable_->setRowCount(0);
  groupTable_->setColumnCount(0);
  if (result_ && !result_->groupError.empty()) {
    groupNote_->setText(tr("The group model could not be fitted: %1").arg(fromUtf8(result_->groupError)));
    return;
  }
  if (!result_ || !result_->grouped) {
    groupNote_->setText(tr("Choose a participant column and fit for the group model."));
    return;
  }
  showCsv(groupTable_, GroupSummaryBytes(*result_, false));
  QStringList failures;
  // Failures of a whole group fit and of single models in it are collected into the note, one
  // after another.
  for (const GroupSummaryEntry& entry : result_->groupEntries) {
    if (!entry.error.empty()) failures << fromUtf8(entry.error);
    for (const GroupSummaryModel& model : entry.models)
      if (!model.error.empty()) failures << fromUtf8(model.model + ": " + model.error);
  }
  QString note = tr("%n group fit(s)", nullptr, static_cast<int>(result_->groupEntries.size()));
  int participants = 0;
  for (const GroupSummaryEntry& entry : result_->groupEntries) participants += entry.participants;
  note += tr(", %n participant(s)", nullptr, participants);
  if (!failures.isEmpty()) note += QStringLiteral(". ") + failures.join(QStringLiteral("; "));
  groupNote_->setText(note);
  // The refilled table gets the current Show filter again.
  showGroupRows();
}

void StudyWindow::showGroupRows() {
  const int quantity = headerColumn(groupTable_, QStringLiteral("quantity"));
  // For example "estimate sd correlation" shows rows whose quantity starts with estimate, sd or
  // correlation. Without a quantity column every row's text is empty, so every row is hidden
  // unless Everything is chosen.
  const QStringList kinds = groupKind_->currentData().toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (int r = 0; r < groupTable_->rowCount(); ++r) {
    const QString text = quantity >= 0 && groupTable_->item(r, quantity) ? groupTable_->item(r, quantity)->text() : QString();
    bool shown = kinds.isEmpty();
    for (const QString& kind : kinds) shown = shown || text.startsWith(kind);
    groupTable_->setRowHidden(r, !shown);
  }
  groupTable_->resizeColumnsToContents();
}

StudyChoices StudyWindow::choices() const {
  // Starts from opened_ so the paths come along; opened_ holds defaults for all the rest, and the
  // lists start empty.
  StudyChoices chosen = opened_;
  chosen.participantColumn = chosenColumn(participant_);
  chosen.conditionColumn = chosenColumn(condition_);
  for (int i = 0; i < others_->count(); ++i)
    if (others_->item(i)->checkState() == Qt::Checked) chosen.otherColumns.push_back(others_->item(i)->text().toStdString());
  std::vector<std::string> checked;
  for (int i = 0; i < models_->count(); ++i)
    if (models_->item(i)->checkState() == Qt::Checked)
      checked.push_back(models_->item(i)->data(Qt::UserRole).toString().toStdString());
  // ModelList makes exactly uv and ev the empty list, so the summary sees the default.
  chosen.models = ModelList(checked);
  chosen.mergeEmpty = mergeEmpty_->isChecked();
  const std::string add = add_->text().trimmed().toStdString();
  char* end = nullptr;
  // The text counts only when strtold reads all of it and the value is finite, above 0 and at most
  // 1e6; anything else becomes 0. For example 0.5 gives 0.5, while 0.5x, -1, 2e6 and an empty
  // field give 0.
  const long double value = add.empty() ? 0 : std::strtold(add.c_str(), &end);
  chosen.add = (end && *end == '\0' && std::isfinite(value) && value > 0 && value <= 1e6L) ? value : 0;
  chosen.exactEngine = engine_->currentIndex() == 1;
  chosen.categories = categories_->value();
  chosen.stimulusColumn = chosenColumn(stimulus_);
  chosen.ratingColumn = chosenColumn(rating_);
  chosen.countColumn = chosenColumn(count_);
  chosen.trials = trials_->isChecked();
  chosen.reverse = reverse_->isChecked();
  chosen.separator = static_cast<char>(separator_->currentData().toInt());
  chosen.noiseValues = SplitList(noiseValues_->text().toStdString());
  chosen.signalValues = SplitList(signalValues_->text().toStdString());
  chosen.profile = profile_->isChecked();
  chosen.compareConditions = conditionsBox_->isChecked();
  chosen.shareNoise = shareNoise_->isChecked();
  // Sharing the noise row always shares the criteria, whatever the locked box shows.
  chosen.shareCriteria = shareCriteria_->isChecked() || chosen.shareNoise;
  chosen.shareParameters = SplitList(shareParameters_->text().toStdString());
  chosen.sharedNoiseValue = sharedNoise_->text().toStdString();
  chosen.tests = SplitList(tests_->text().toStdString());
  chosen.groupModel = groupModelBox_->isChecked();
  chosen.randomEffects.clear();
  // The per-condition d′ counts only while its box is enabled, that is with a random d′ and a
  // condition column.
  const bool byCondition = randomDPrimeByCondition_->isEnabled() && randomDPrimeByCondition_->isChecked();
  // With all three effects checked and no per-condition d′ the list stays empty, meaning each
  // model's default. Otherwise it names the checked ones: for example d′ and criteria checked, R
  // not, give d_prime and criteria.
  if (byCondition || !randomDPrime_->isChecked() || !randomR_->isChecked() || !randomCriteria_->isChecked()) {
    if (randomDPrime_->isChecked()) chosen.randomEffects.push_back(byCondition ? "d_prime_by_condition" : "d_prime");
    if (randomR_->isChecked()) chosen.randomEffects.push_back("R");
    if (randomCriteria_->isChecked()) chosen.randomEffects.push_back("criteria");
  }
  chosen.randomDiagonal = covariance_->currentIndex() == 1;
  chosen.quadrature = quadrature_->value();
  return chosen;
}

bool StudyWindow::fit() {
  if (runner_.running() || (opened_.tablePath.empty() && opened_.dataPaths.empty())) return false;
  const StudyChoices chosen = choices();
  // The raw text is checked again to tell a rejected number from a plain zero: -1, 2e6 or 0.5x is
  // an error, while 0 or text that strtold reads as 0 means adding nothing.
  const std::string add = add_->text().trimmed().toStdString();
  if (chosen.add == 0 && !add.empty() && std::strtold(add.c_str(), nullptr) != 0) {
    Dialogs().error(this, tr("Add to every cell needs a positive number up to 1e6, not '%1'.").arg(add_->text()));
    return false;
  }
  // Counted from the widgets, since chosen.models is empty both for no model and for uv and ev.
  bool anyModel = false;
  for (int i = 0; i < models_->count(); ++i) anyModel = anyModel || models_->item(i)->checkState() == Qt::Checked;
  if (!anyModel) {
    Dialogs().error(this, tr("Choose at least one model."));
    return false;
  }
  // The reading choices marquelin-fit refuses together.
  if (chosen.trials && !chosen.countColumn.empty()) {
    Dialogs().error(this, tr("\"Each row is one trial\" and a count column contradict each other: with one trial "
                             "per row no column counts trials."));
    return false;
  }
  for (const std::string& noise : chosen.noiseValues)
    for (const std::string& signal : chosen.signalValues)
      if (fromUtf8(noise).compare(fromUtf8(signal), Qt::CaseInsensitive) == 0) {
        Dialogs().error(this, tr("The stimulus value '%1' is given for both noise and signal.").arg(fromUtf8(noise)));
        return false;
      }
  if (ComparesConditions(chosen)) {
    std::vector<std::string> named = chosen.shareParameters;
    named.insert(named.end(), chosen.tests.begin(), chosen.tests.end());
    // Names are checked only when comparisons will run. area passes only when it is among the
    // tests, so as a shared parameter it is refused.
    for (const std::string& name : named)
      if (!IsParameterName(name) && !(name == "area" && std::find(chosen.tests.begin(), chosen.tests.end(), name) !=
                                                           chosen.tests.end())) {
        Dialogs().error(this, tr("'%1' is no model parameter (known: %2).")
                                  .arg(fromUtf8(name), fromUtf8(ParameterNamesText())));
        return false;
      }
  }
  // Checked on the boxes themselves, since an empty randomEffects list means the defaults, not
  // none.
  if (FitsGroupModel(chosen) && !randomDPrime_->isChecked() && !randomR_->isChecked() && !randomCriteria_->isChecked()) {
    Dialogs().error(this, tr("The group model needs at least one random effect."));
    return false;
  }
  setBusy(true);
  // A maximum of 0 shows a busy bar until the runner's first report.
  progress_->setMaximum(0);
  progress_->setValue(0);
  statusBar()->showMessage(tr("Fitting..."));
  return runner_.start(chosen);
}

void StudyWindow::setBusy(bool busy) {
  const bool open = !opened_.tablePath.empty() || !opened_.dataPaths.empty();
  progress_->setVisible(busy);
  cancel_->setVisible(busy);
  // Fit needs opened files; every export needs a result and no fit under way, and the two tab
  // exports need their own part of the result.
  fitButton_->setEnabled(!busy && open);
  fitAction_->setEnabled(!busy && open);
  // During a fit the previous result_ is still held but nothing can export it.
  const bool done = !busy && result_;
  saveAction_->setEnabled(done);
  figureAction_->setEnabled(done);
  allFiguresAction_->setEnabled(done);
  comparisonsAction_->setEnabled(done && result_->compared);
  groupSummaryAction_->setEnabled(done && result_->grouped);
  copyAction_->setEnabled(done);
}

void StudyWindow::showResult(std::shared_ptr<StudyResult> result) {
  result_ = std::move(result);
  // The view is rebuilt from the new entries before the column visibility and the tabs are redone.
  model_->setSummary(result_->entries, result_->keyColumns, result_->categories);
  showAllColumns(allColumnsAction_->isChecked());
  results_->resizeColumnsToContents();
  size_t failed = 0;
  for (const SummaryEntry& entry : result_->entries) failed += entry.ok ? 0 : 1;
  QString message = tr("%n group(s) fitted", nullptr, static_cast<int>(result_->entries.size()));
  if (failed) message += QStringLiteral("; ") + tr("%n with an error", nullptr, static_cast<int>(failed));
  // Every reader warning is appended to the status message.
  for (const std::string& warning : result_->warnings) message += QStringLiteral("; ") + fromUtf8(warning);
  statusBar()->showMessage(message);
  showComparisons();
  showGroupModel();
  setBusy(false);
  // Selecting the first row triggers selectionChanged, so a figure appears at once.
  if (filter_->rowCount() > 0) results_->selectRow(0);
}

void StudyWindow::sortBy(const std::string& column) {
  // An empty name means the group order; a name the model lacks, for example before any fit,
  // changes nothing.
  const int at = column.empty() ? -1 : model_->column(column);
  if (!column.empty() && at < 0) return;
  tabs_->setCurrentIndex(0);
  results_->sortByColumn(at, Qt::AscendingOrder);
  // Sorting the proxy by -1 returns it to the source order, the group order.
  if (at < 0) filter_->sort(-1);
  if (at >= 0 && filter_->rowCount() > 0) results_->scrollTo(filter_->index(0, at));
  results_->setFocus(Qt::ShortcutFocusReason);
}

void StudyWindow::showAllColumns(bool all) {
  // Unless all columns are asked for, only the columns the model marks as key columns stay
  // visible.
  for (int c = 0; c < model_->columnCount(); ++c) results_->setColumnHidden(c, !all && !model_->isKeyColumn(c));
}

std::optional<size_t> StudyWindow::selectedEntry() const {
  const QModelIndexList rows = results_->selectionModel()->selectedRows();
  if (rows.isEmpty() || !result_) return std::nullopt;
  // The view row goes through the proxy to the model's row, and the model maps that row to its
  // index in result_->entries.
  return model_->entryOf(filter_->mapToSource(rows.first()).row());
}

void StudyWindow::selectionChanged() {
  const std::optional<size_t> entry = selectedEntry();
  if (!entry) return;
  const SummaryEntry& chosen = result_->entries[*entry];
  // The same selected row, mapped again, gives the model whose inference is shown.
  const int row = filter_->mapToSource(results_->selectionModel()->selectedRows().first()).row();
  inference_->setHtml(InferenceView::html(chosen, model_->modelOf(row), result_->keyColumns));
  // A figure is refitted only when the entry changes, so choosing another row of the same entry
  // keeps the figure and its problem.
  if (figureEntry_ != entry) {
    figureEntry_ = entry;
    shownFigure_.reset();
    figureProblem_.clear();
    try {
      // The global Analysis state is reset before the entry is loaded, so nothing from the last
      // entry stays in it.
      Analysis = TAnalysisState{};
      LoadEntry(*result_, *entry, Analysis);
      const SummaryRun run = FigureRunOf(result_->choices);
      shownFigure_ = FitSummaryFigure(run.engine, run.inference);
    } catch (const std::exception& e) {
      // The failure is kept in figureProblem_, shown by drawFigure and raised again by
      // exportFigure.
      figureProblem_ = tr("No figure: %1").arg(fromUtf8(EnglishErrorText(e)));
    }
  }
  drawFigure();
}

void StudyWindow::drawFigure() {
  if (!figureEntry_) return;
  if (!shownFigure_) {
    figureImage_ = QImage();
    figureLabel_->setPixmap(QPixmap());
    figureLabel_->setText(figureProblem_);
    return;
  }
  try {
    const PlotScene scene = FigureScene(shownFigure_->data, figureExport_.layout);
    // The figure is scaled to fit the label whole, with the room kept between 100 by 60 and 4000
    // by 4000. For example a 400 by 300 scene in a 600 by 600 label gives scale min(1.5, 2) = 1.5
    // and a 600 by 450 image.
    const QSize room = figureLabel_->size().boundedTo(QSize(4000, 4000)).expandedTo(QSize(100, 60));
    const double scale = std::min(double(room.width()) / scene.width, double(room.height()) / scene.height);
    QImage image(std::max(1, int(scene.width * scale)), std::max(1, int(scene.height * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.scale(scale, scale);
      PaintScene(painter, scene);
    }
    figureImage_ = image;
    figureLabel_->setPixmap(QPixmap::fromImage(image));
  } catch (const std::exception& e) {
    figureLabel_->setText(tr("No figure: %1").arg(fromUtf8(EnglishErrorText(e))));
  }
}

void StudyWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The label's size follows the window, so the figure is redrawn at the new scale.
  drawFigure();
}

bool StudyWindow::writeWhole(const QString& path, const std::string& bytes) {
  // Written beside the file and put in its place only when whole.
  QSaveFile file(path);
  // Opening, a short write and a failed commit all give the same message; the error text is taken
  // before cancelWriting, and the target file is left as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != qint64(bytes.size()) ||
      !file.commit()) {
    const QString problem = file.errorString();
    file.cancelWriting();
    Dialogs().error(this, tr("Cannot write %1: %2").arg(path, problem));
    return false;
  }
  return true;
}

bool StudyWindow::exportSummary(const QString& path) {
  // Writes JSON when the name ends in .json, in any case, and CSV otherwise.
  return result_ && writeDocument(path, SummaryBytes, tr("Saved the summary to %1."));
}

bool StudyWindow::exportFigure(const QString& path, const FigureExport& figure) {
  const std::optional<size_t> entry = selectedEntry();
  if (!entry) return false;
  try {
    // The format comes from the file name's suffix, and the size is checked before anything is
    // drawn.
    const FigureFormat format = FigureFormatOf(toPath(path));
    CheckFigureSize(figure.layout);
    // A selected entry without a figure fails with the reason kept when its fit failed.
    if (!shownFigure_) throw MarquelinError(figureProblem_.toStdString());
    if (!writeWhole(path, FigureBytes(FigureScene(shownFigure_->data, figure.layout), format, figure.dpi))) return false;
  } catch (const std::exception& e) {
    Dialogs().error(this, tr("Cannot write %1: %2").arg(path, fromUtf8(EnglishErrorText(e))));
    return false;
  }
  statusBar()->showMessage(tr("Saved the figure to %1.").arg(path), 5000);
  return true;
}

bool StudyWindow::exportAllFigures(const QString& folder, const FigureExport& figure) {
  if (!result_) return false;
  try {
    // The size is checked once, before any group is drawn.
    CheckFigureSize(figure.layout);
  } catch (const std::exception& e) {
    Dialogs().error(this, fromUtf8(EnglishErrorText(e)));
    return false;
  }
  const SummaryRun run = FigureRunOf(result_->choices);
  const std::string format = figure.format.toStdString();
  std::map<std::string, std::string> used;  // figure name -> the group it was drawn for
  QStringList problems;
  // Every group is refitted and written on the window's thread, so the wait cursor stands for the
  // whole loop.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (size_t k = 0; k < result_->entries.size(); ++k) {
    const std::string name = result_->choices.tablePath.empty() ? FigureFileStem(result_->choices.dataPaths[k])
                                                               : GroupFigureName(result_->groups[k], result_->choices.tablePath);
    const std::string what = result_->choices.tablePath.empty()
                                 ? result_->choices.dataPaths[k]
                                 : StudyGroupName(result_->keyColumns, result_->entries[k].key);
    const std::filesystem::path dir(toPath(folder));
    const QString figurePath = fromPath((dir / (name + "." + format)).string());
    const QString dataPath = fromPath((dir / (name + ".csv")).string());
    try {
      // A name already claimed is an error for the later group, so no figure overwrites another.
      // The name is claimed before the fit, so a group that fails still keeps it.
      if (used.count(name)) throw MarquelinError("the figure name '" + name + "' is taken by " + used[name]);
      used[name] = what;
      // Uses the same global Analysis state as selectionChanged, reset for each group.
      Analysis = TAnalysisState{};
      LoadEntry(*result_, k, Analysis);
      const SummaryFigure drawn = FitSummaryFigure(run.engine, run.inference);
      const std::string bytes = FigureBytes(FigureScene(drawn.data, figure.layout), FigureFormatOf(toPath(figurePath)), figure.dpi);
      QSaveFile data(dataPath), picture(figurePath);
      const std::string csv = FigureDataCsv(drawn.data);
      // The data CSV is written before the picture; when the picture fails, the CSV stays written.
      if (!data.open(QIODevice::WriteOnly) || data.write(csv.data(), qint64(csv.size())) != qint64(csv.size()) || !data.commit())
        throw MarquelinError(dataPath.toStdString() + ": " + data.errorString().toStdString());
      if (!picture.open(QIODevice::WriteOnly) || picture.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
          !picture.commit())
        throw MarquelinError(figurePath.toStdString() + ": " + picture.errorString().toStdString());
    } catch (const std::exception& e) {
      problems << fromUtf8(what + ": " + EnglishErrorText(e));
    }
  }
  QApplication::restoreOverrideCursor();
  if (!problems.isEmpty()) {
    // Only the first 10 problems are listed, while the count names them all.
    const QStringList shown = problems.mid(0, 10);
    Dialogs().error(this, tr("%n figure(s) could not be written:", nullptr, static_cast<int>(problems.size())) +
                              QStringLiteral("\n") + shown.join(QStringLiteral("\n")));
    return false;
  }
  statusBar()->showMessage(tr("Saved the figures to %1.").arg(folder), 5000);
  return true;
}

bool StudyWindow::writeDocument(const QString& path, std::string (*bytes)(const StudyResult&, bool json),
                                const QString& saved) {
  const bool json = path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
  // Needs result_; every caller checks it first.
  if (!writeWhole(path, bytes(*result_, json))) return false;
  statusBar()->showMessage(saved.arg(path), 5000);
  return true;
}

bool StudyWindow::exportComparisons(const QString& path) {
  return result_ && result_->compared && writeDocument(path, ComparisonsBytes, tr("Saved the comparisons to %1."));
}

bool StudyWindow::exportGroupSummary(const QString& path) {
  return result_ && result_->grouped && writeDocument(path, GroupSummaryBytes, tr("Saved the group summary to %1."));
}

void StudyWindow::exportComparisonsAs() {
  // Refuses before any dialog opens when there is nothing to export.
  if (!result_ || !result_->compared) {
    Dialogs().error(this, tr("There are no comparisons: choose a condition column and fit first."));
    return;
  }
  const QString path = Dialogs().saveFile(this, tr("Export the Comparisons"), QStringLiteral("comparisons.csv"),
                                          tr("CSV (*.csv);;JSON (*.json)"));
  if (!path.isEmpty()) exportComparisons(path);
}

void StudyWindow::exportGroupSummaryAs() {
  if (!result_ || !result_->grouped) {
    Dialogs().error(this, tr("There is no group model: choose a participant column and fit first."));
    return;
  }
  const QString path = Dialogs().saveFile(this, tr("Export the Group Summary"), QStringLiteral("group-summary.csv"),
                                          tr("CSV (*.csv);;JSON (*.json)"));
  if (!path.isEmpty()) exportGroupSummary(path);
}

void StudyWindow::openByDialog() {
  const QStringList paths = Dialogs().openFiles(this);
  if (!paths.isEmpty()) openFiles(paths);
}

void StudyWindow::saveSummaryAs() {
  if (!result_) return;
  const QString path = Dialogs().saveFile(this, tr("Save the Summary"), QStringLiteral("summary.csv"),
                                          tr("CSV (*.csv);;JSON (*.json)"));
  if (!path.isEmpty()) exportSummary(path);
}

void StudyWindow::exportFigureAs() {
  if (!selectedEntry()) {
    Dialogs().error(this, tr("Select a row first."));
    return;
  }
  // The format box is hidden here; the file name's suffix picks the format. The size chosen is
  // remembered even if the save is then cancelled.
  const std::optional<FigureExport> chosen = Dialogs().figureExport(this, figureExport_, false);
  if (!chosen) return;
  figureExport_ = *chosen;
  const QString path = Dialogs().saveFile(this, tr("Export the Figure"), QStringLiteral("figure.pdf"),
                                          tr("PDF (*.pdf);;SVG (*.svg);;PNG (*.png)"));
  if (!path.isEmpty()) exportFigure(path, figureExport_);
}

void StudyWindow::exportAllFiguresAs() {
  // Here the format is asked for, since one folder receives a file per group.
  const std::optional<FigureExport> chosen = Dialogs().figureExport(this, figureExport_, true);
  if (!chosen) return;
  figureExport_ = *chosen;
  const QString folder = Dialogs().folder(this, tr("Folder for the Figures"));
  if (!folder.isEmpty()) exportAllFigures(folder, figureExport_);
}

void StudyWindow::copyRow() {
  const QModelIndexList rows = results_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // Copies the model's text for the selected source row.
  QApplication::clipboard()->setText(fromUtf8(model_->rowText(filter_->mapToSource(rows.first()).row())));
}

void StudyWindow::about() {
  QMessageBox::about(this, tr("About Marquelin Study"),
                     tr("Marquelin Study %1\n\nFits Gaussian signal-detection rating models to every group of a "
                        "study by maximum likelihood, and writes the summary and the figures that marquelin-fit "
                        "writes.")
                         .arg(QString::fromLatin1(ProgramVersion())));
}

void StudyWindow::help() {
  QMessageBox::information(
      this, tr("Marquelin Study Help"),
      tr("1. Open a study table (CSV: long, trial-level or wide) or frequency data files: File > Open, "
         "drop them on the window, or name them on the command line.\n"
         "2. Choose the participant and condition columns, the models and the remedies.\n"
         "3. Fit. Rows are coloured by status: yellow flagged, red failed; hover for the flags.\n"
         "4. Select a row for its figure and inference; File > Save Summary and Export Figure write "
         "what marquelin-fit writes.\n"
         "5. With a condition column the Comparisons tab (Ctrl+2) compares each group's conditions; with a "
         "participant column the Group Model tab (Ctrl+3) shows the hierarchical fit. File > Export "
         "Comparisons and Export Group Summary write what marquelin-fit writes.\n\n"
         "See also the manual page marquelin-study(1)."));
}

void StudyWindow::closeEvent(QCloseEvent* event) {
  // Only raises the flag; the fitting thread is joined when the window, and so runner_, is
  // destroyed.
  runner_.cancel();
  QSettings settings;
  settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
  settings.setValue(QStringLiteral("window/state"), saveState());
  for (QSplitter* splitter : {mainSplitter_, resultSplitter_, detailSplitter_})
    settings.setValue(QStringLiteral("window/") + splitter->objectName(), splitter->saveState());
  event->accept();
}

void StudyWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag that carries URLs is accepted here; dropEvent keeps only local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void StudyWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  // A drop without local files is ignored.
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  openFiles(paths);
}

}  // namespace study
}  // namespace marquelin
