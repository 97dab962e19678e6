// The study window in-process on the offscreen platform: its choices mapped
// onto marquelin-fit's options, the exported summary, figures, comparisons
// and group summary byte for byte what marquelin-fit writes for the same
// table, the results table's statuses, tooltips, filters and sorting, the
// selected row's inference, the program shell (menus, shortcuts, settings,
// the Japanese catalogue), failures named in a message with nothing
// half-written, and a fit cancelled.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPushButton>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QSplitter>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <optional>

#include "cli/options.h"
#include "study/study_choices.h"
#include "study/study_dialogs.h"
#include "study/study_window.h"
#include "study/summary_table.h"

using namespace marquelin;
using namespace marquelin::study;

namespace {

const QString kSource = QStringLiteral(MARQUELIN_SOURCE_DIR);
const QString kFit = QStringLiteral(MARQUELIN_FIT);

// Answers that a person would give, and the messages shown.
class ScriptedDialogs : public StudyDialogs {
public:
  QStringList open;
  QString save;
  QStringList errors;
  QStringList openFiles(QWidget*) override { return open; }
  QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return save; }
  QString folder(QWidget*, const QString&) override { return save; }
  std::optional<FigureExport> figureExport(QWidget*, const FigureExport& last, bool) override { return last; }
  void error(QWidget*, const QString& text) override { errors << text; }
};

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// marquelin-fit with these arguments; its exit status.
int runFit(const QStringList& args) {
  QProcess fit;
  fit.start(kFit, args);
  fit.waitForFinished(600000);
  return fit.exitCode();
}

QStringList toQt(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromStdString(item);
  return list;
}

void checkModel(StudyWindow& window, const QString& shortName, bool on) {
  auto* models = window.findChild<QListWidget*>(QStringLiteral("models"));
  for (int i = 0; i < models->count(); ++i)
    if (models->item(i)->data(Qt::UserRole).toString() == shortName)
      models->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// A small study table written into dir.
QString writeTable(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

bool fitAndWait(StudyWindow& window) {
  QSignalSpy done(&window, &StudyWindow::fitDone);
  if (!window.fit()) return false;
  return done.wait(600000);
}

}  // namespace

class StudyWindowTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName(QStringLiteral("marquelin-test"));
    QApplication::setApplicationName(QStringLiteral("marquelin-study-test"));
    QSettings().clear();
    SetDialogs(&dialogs_);
  }
  void init() {
    dialogs_ = ScriptedDialogs{};
    QVERIFY(dir_.isValid());
  }

  void choicesGiveMarquelinFitsOptions_data() {
    QTest::addColumn<int>("kase");
    for (int k = 0; k < 6; ++k) QTest::newRow(QByteArray::number(k).constData()) << k;
  }
  // The command line the window offers parses into the options the window runs with.
  void choicesGiveMarquelinFitsOptions() {
    QFETCH(int, kase);
    StudyChoices choices;
    choices.tablePath = "study.csv";
    switch (kase) {
      case 0: break;  // every default
      case 1:
        choices.participantColumn = "participant";
        choices.conditionColumn = "condition";
        choices.otherColumns = {"session", "participant"};
        choices.models = ModelList({"mixture", "uv"});
        break;
      case 2:
        choices.models = ModelList({"ev", "uv"});  // the default pair, however it is checked
        choices.mergeEmpty = false;
        choices.add = 0.5L;
        choices.exactEngine = true;
        break;
      case 3:
        choices.trials = true;
        choices.reverse = true;
        choices.separator = '\t';
        choices.categories = 6;
        choices.noiseValues = SplitList(" old , o");
        choices.signalValues = SplitList("new,");
        break;
      case 4:
        choices.stimulusColumn = "stim";
        choices.ratingColumn = "conf";
        choices.countColumn = "k";
        choices.separator = ';';
        choices.add = 0.1L;  // not exact in binary: the text must carry every bit
        break;
      case 5:
        choices.tablePath.clear();
        choices.dataPaths = {"a.txt", "b.txt"};
        choices.models = ModelList({"uv", "ev", "dpsd"});
        break;
    }
    const cli::CliOptions parsed = cli::parseArguments(CommandLineOf(choices, "out.csv"));
    const StudyTableOptions table = TableOptionsOf(choices);
    const SummaryRun run = SummaryRunOf(choices);
    QCOMPARE(parsed.tablePath.value_or(""), choices.tablePath);
    QCOMPARE(parsed.batchPaths, choices.dataPaths);
    QCOMPARE(parsed.by, table.by);
    QCOMPARE(parsed.categories, table.categories);
    QCOMPARE(parsed.stimulusColumn, table.stimulusColumn);
    QCOMPARE(parsed.ratingColumn, table.ratingColumn);
    QCOMPARE(parsed.countColumn, table.countColumn);
    QCOMPARE(parsed.trials, table.trials);
    QCOMPARE(parsed.noiseValues, table.noiseValues);
    QCOMPARE(parsed.signalValues, table.signalValues);
    QCOMPARE(parsed.reverse, table.reverse);
    QCOMPARE(parsed.separator, table.separator);
    QCOMPARE(parsed.models, run.inference.models);
    QCOMPARE(parsed.mergeEmpty, run.inference.mergeEmpty);
    QVERIFY(parsed.add == run.inference.add);
    QCOMPARE(parsed.exactEngine, run.engine == BatchEngine::Exact);
    QCOMPARE(parsed.profile, run.inference.profile);
  }
  void withoutProfilesTheCommandLineSaysSo() {
    StudyChoices choices;
    choices.tablePath = "study.csv";
    choices.profile = false;
    QVERIFY(!cli::parseArguments(CommandLineOf(choices, "out.csv")).profile);
    QVERIFY(!SummaryRunOf(choices).inference.profile);
    QVERIFY(!ConditionsOptionsOf(choices).inference.profile);
  }

  void comparisonChoicesGiveMarquelinFitsOptions_data() {
    QTest::addColumn<int>("kase");
    for (int k = 0; k < 3; ++k) QTest::newRow(QByteArray::number(k).constData()) << k;
  }
  // The conditions mode's command line: the condition column apart from the
  // grouping columns, and what is shared and tested, as the joint fits take it.
  void comparisonChoicesGiveMarquelinFitsOptions() {
    QFETCH(int, kase);
    StudyChoices choices;
    choices.tablePath = "study.csv";
    choices.participantColumn = "participant";
    choices.conditionColumn = "condition";
    choices.otherColumns = {"session", "condition"};
    std::optional<std::vector<std::string>> share;  // as parsed
    bool criteria = true, noise = false;            // as the joint fits take them
    std::vector<std::string> parameters;
    switch (kase) {
      case 0: break;  // shared criteria, the default
      case 1:
        choices.shareCriteria = false;  // nothing shared
        share = std::vector<std::string>{"none"};
        criteria = false;
        break;
      case 2:
        choices.shareNoise = true;
        choices.shareParameters = {"R"};
        choices.sharedNoiseValue = "baseline";
        choices.tests = {"d_prime", "area"};
        share = std::vector<std::string>{"criteria", "noise", "R"};
        noise = true;
        parameters = {"R"};
        break;
    }
    QVERIFY(ComparesConditions(choices));
    const cli::CliOptions parsed = cli::parseArguments(ComparisonsCommandLineOf(choices, "s.csv", "c.csv"));
    QCOMPARE(parsed.conditionColumn, std::string("condition"));
    QCOMPARE(parsed.by, (std::vector<std::string>{"participant", "session"}));
    QCOMPARE(parsed.share, share);
    QCOMPARE(parsed.sharedNoiseValue.value_or(""), choices.sharedNoiseValue);
    QCOMPARE(parsed.tests, choices.tests);
    QCOMPARE(parsed.comparisonsPath.value_or(""), std::string("c.csv"));
    const ConditionsOptions options = ConditionsOptionsOf(choices);
    QCOMPARE(options.share.criteria, criteria);
    QCOMPARE(options.share.noise, noise);
    QCOMPARE(options.share.parameters, parameters);
    QCOMPARE(options.tests, choices.tests);
    QCOMPARE(ComparisonTableOptionsOf(choices).by, (std::vector<std::string>{"participant", "session", "condition"}));
  }

  void groupChoicesGiveTheModelsRandomEffects_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("random");
    QTest::addColumn<QString>("expected");  // d', R, criteria random: 1 or 0
    QTest::addColumn<bool>("byCondition");  // a d' of its own in each condition
    QTest::newRow("uv default") << "uv" << QStringList{} << "111" << false;
    QTest::newRow("ev default") << "ev" << QStringList{} << "101" << false;
    QTest::newRow("uv d' and R") << "uv" << QStringList{"d_prime", "R"} << "110" << false;
    QTest::newRow("ev has no R") << "ev" << QStringList{"d_prime", "R"} << "100" << false;
    QTest::newRow("uv criteria") << "uv" << QStringList{"criteria"} << "001" << false;
    QTest::newRow("uv d' per condition") << "uv" << QStringList{"d_prime_by_condition", "R", "criteria"} << "111"
                                         << true;
    QTest::newRow("ev d' per condition alone") << "ev" << QStringList{"d_prime_by_condition", "R"} << "100" << true;
  }
  void groupChoicesGiveTheModelsRandomEffects() {
    QFETCH(QString, model);
    QFETCH(QStringList, random);
    QFETCH(QString, expected);
    QFETCH(bool, byCondition);
    StudyChoices choices;
    choices.tablePath = "study.csv";
    choices.participantColumn = "id";
    for (const QString& effect : random) choices.randomEffects.push_back(effect.toStdString());
    const GroupOptions options = GroupOptionsOf(choices, model.toStdString());
    QString got;
    for (bool on : options.random) got += on ? '1' : '0';
    QCOMPARE(got, expected);
    QCOMPARE(options.dPrimeByCondition, byCondition);
    QCOMPARE(options.model, model == "uv" ? RatingModel::UnequalVariance : RatingModel::EqualVariance);
    QVERIFY(options.fullCovariance);
    QCOMPARE(options.nodes, 1);
  }
  // The group mode's command line: the participant and condition columns
  // apart from the others, the group's models of those checked, the random
  // effects, covariance and quadrature.
  void groupChoicesGiveMarquelinFitsOptions() {
    StudyChoices choices;
    choices.tablePath = "study.csv";
    choices.participantColumn = "id";
    choices.conditionColumn = "cond";
    choices.otherColumns = {"id", "site", "cond"};
    choices.models = ModelList({"mixture", "ev"});
    choices.randomEffects = {"d_prime"};
    choices.randomDiagonal = true;
    choices.quadrature = 7;
    QVERIFY(FitsGroupModel(choices));
    QCOMPARE(GroupModelsOf(choices), std::vector<std::string>{"ev"});
    const cli::CliOptions parsed = cli::parseArguments(GroupCommandLineOf(choices, "g.json"));
    QCOMPARE(parsed.groupColumn.value_or(""), std::string("id"));
    QCOMPARE(parsed.conditionColumn, std::string("cond"));
    QCOMPARE(parsed.by, std::vector<std::string>{"site"});
    QCOMPARE(parsed.models, std::vector<std::string>{"ev"});
    QCOMPARE(parsed.randomEffects, choices.randomEffects);
    QVERIFY(parsed.randomDiagonal);
    QCOMPARE(parsed.quadrature, 7);
    QCOMPARE(GroupTableOptionsOf(choices).by, (std::vector<std::string>{"site", "id", "cond"}));
    const GroupOptions options = GroupOptionsOf(choices, "ev");
    QVERIFY(!options.fullCovariance);
    QCOMPARE(options.nodes, 7);
    QVERIFY(!options.dPrimeByCondition);
    // A d' per condition goes to marquelin-fit under its own name.
    choices.randomEffects = {"d_prime_by_condition", "criteria"};
    QCOMPARE(cli::parseArguments(GroupCommandLineOf(choices, "g.json")).randomEffects, choices.randomEffects);
    QVERIFY(GroupOptionsOf(choices, "ev").dPrimeByCondition);
    // Without uv or ev among the models there is no group model.
    choices.models = ModelList({"mixture"});
    QVERIFY(!FitsGroupModel(choices));
    choices.models = {};
    QCOMPARE(GroupModelsOf(choices), (std::vector<std::string>{"uv", "ev"}));
    QVERIFY(!cli::parseArguments(GroupCommandLineOf(choices, "g.json")).models.size());
  }
  void groupingKeepsItsOrderWithoutRepeats() {
    StudyChoices choices;
    choices.participantColumn = "p";
    choices.otherColumns = {"s", "p", "", "t"};
    QCOMPARE(GroupingColumns(choices), (std::vector<std::string>{"p", "s", "t"}));
    QCOMPARE(ModelList({"uv", "ev"}), std::vector<std::string>{});
    QCOMPARE(ModelList({"mixture", "ev"}), (std::vector<std::string>{"ev", "mixture"}));
  }

  // The shipped study table opened as a person would, its groups guessed,
  // two models fitted: the summary (CSV and JSON), the selected row's figure
  // and every group's figures are marquelin-fit's bytes.
  void exportsAreMarquelinFitsBytes() {
    StudyWindow window;
    const QString table = kSource + QStringLiteral("/data/examples/study-long.csv");
    QVERIFY(window.openFiles({table}));
    checkModel(window, QStringLiteral("ev"), false);
    checkModel(window, QStringLiteral("mixture"), true);
    const StudyChoices choices = window.choices();
    QCOMPARE(GroupingColumns(choices), (std::vector<std::string>{"participant", "condition"}));
    QVERIFY(fitAndWait(window));
    QVERIFY(window.result());
    QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('\n')));

    for (const QString& name : {QStringLiteral("summary.csv"), QStringLiteral("summary.json")}) {
      const QString mine = dir_.filePath(QStringLiteral("window-") + name), theirs = dir_.filePath(name);
      QVERIFY(window.exportSummary(mine));
      QCOMPARE(runFit(toQt(CommandLineOf(choices, theirs.toStdString()))), 0);
      QCOMPARE(readAll(mine), readAll(theirs));
    }

    const QString figures = dir_.filePath(QStringLiteral("fit-figures"));
    QStringList args = toQt(CommandLineOf(choices, "-"));
    // The figure mode takes neither a summary nor models: its figures draw uv and ev.
    for (const QString& option : {QStringLiteral("--summary"), QStringLiteral("--models")})
      if (args.contains(option)) args.remove(args.indexOf(option), 2);
    args.removeAll(QStringLiteral("--quiet"));
    QCOMPARE(runFit(args + QStringList{QStringLiteral("--figure-dir"), figures, QStringLiteral("--figure-format"),
                                       QStringLiteral("svg")}),
             0);
    QCOMPARE(runFit(args + QStringList{QStringLiteral("--figure-dir"), figures, QStringLiteral("--figure-format"),
                                       QStringLiteral("png")}),
             0);
    // The first row (P01, easy) is selected after the fit.
    FigureExport figure;
    figure.layout = DefaultLayout(FigurePanels::Both);
    QVERIFY(window.exportFigure(dir_.filePath(QStringLiteral("selected.svg")), figure));
    QCOMPARE(readAll(dir_.filePath(QStringLiteral("selected.svg"))), readAll(figures + QStringLiteral("/P01_easy.svg")));
    figure.format = QStringLiteral("png");
    const QString mine = dir_.filePath(QStringLiteral("window-figures"));
    QVERIFY(QDir().mkpath(mine));
    QVERIFY(window.exportAllFigures(mine, figure));
    const QStringList written = QDir(figures).entryList({QStringLiteral("*.png"), QStringLiteral("*.csv")}, QDir::Files);
    QCOMPARE(written.size(), 2 * int(window.result()->entries.size()));
    for (const QString& name : written) QCOMPARE(readAll(mine + '/' + name), readAll(figures + '/' + name));
    QVERIFY(!window.figureImage().isNull());
  }

  // The conditions of the seven-participant table compared as the command
  // line compares them: a group with a bad row and groups whose tests are
  // withheld included; the comparisons (CSV and JSON) are marquelin-fit's
  // bytes, and the tab shows every row, the failed group marked.
  void comparisonsAreMarquelinFitsBytes() {
    StudyWindow window;
    QVERIFY(window.openFiles({kSource + QStringLiteral("/tests/data/study-7x2.csv")}));
    window.findChild<QGroupBox*>(QStringLiteral("groupModelBox"))->setChecked(false);
    window.findChild<QLineEdit*>(QStringLiteral("tests"))->setText(QStringLiteral("d_prime, area"));
    const StudyChoices choices = window.choices();
    QCOMPARE(choices.conditionColumn, std::string("condition"));
    QVERIFY(ComparesConditions(choices) && !FitsGroupModel(choices));
    QVERIFY(fitAndWait(window));
    QVERIFY(window.result() && window.result()->compared);
    for (const QString& name : {QStringLiteral("comparisons.csv"), QStringLiteral("comparisons.json")}) {
      const QString mine = dir_.filePath(QStringLiteral("window-") + name), theirs = dir_.filePath(name);
      QVERIFY(window.exportComparisons(mine));
      runFit(toQt(ComparisonsCommandLineOf(choices, dir_.filePath(QStringLiteral("joint.csv")).toStdString(),
                                           theirs.toStdString())));
      QCOMPARE(readAll(mine), readAll(theirs));
    }
    QTableWidget* table = window.comparisonsTable();
    const QList<QByteArray> lines = readAll(dir_.filePath(QStringLiteral("comparisons.csv"))).split('\n');
    QCOMPARE(table->rowCount(), int(lines.size()) - 2);  // without the header and the last line's end
    int failed = 0;
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->item(r, 0)->text() == QStringLiteral("P02")) {
        ++failed;
        QVERIFY(table->item(r, 0)->toolTip().contains(QStringLiteral("line 132")));
      }
    QCOMPARE(failed, 1);
  }

  // The group model of the shipped study, uv with random d' and criteria,
  // independent, on 2 quadrature nodes: the group summary (CSV and JSON) is
  // marquelin-fit's bytes; the tab shows the participants' modes on request.
  void groupSummaryIsMarquelinFitsBytes() {
    StudyWindow window;
    QVERIFY(window.openFiles({kSource + QStringLiteral("/data/examples/study-long.csv")}));
    checkModel(window, QStringLiteral("ev"), false);
    checkModel(window, QStringLiteral("mixture"), true);
    window.findChild<QGroupBox*>(QStringLiteral("conditionsBox"))->setChecked(false);
    window.findChild<QCheckBox*>(QStringLiteral("randomR"))->setChecked(false);
    window.findChild<QComboBox*>(QStringLiteral("covariance"))->setCurrentIndex(1);
    window.findChild<QSpinBox*>(QStringLiteral("quadrature"))->setValue(2);
    const StudyChoices choices = window.choices();
    QCOMPARE(choices.randomEffects, (std::vector<std::string>{"d_prime", "criteria"}));
    QCOMPARE(GroupModelsOf(choices), std::vector<std::string>{"uv"});
    QVERIFY(fitAndWait(window));
    QVERIFY(window.result() && window.result()->grouped && !window.result()->compared);
    for (const QString& name : {QStringLiteral("group.csv"), QStringLiteral("group.json")}) {
      const QString mine = dir_.filePath(QStringLiteral("window-") + name), theirs = dir_.filePath(name);
      QVERIFY(window.exportGroupSummary(mine));
      QCOMPARE(runFit(toQt(GroupCommandLineOf(choices, theirs.toStdString()))), 0);
      QCOMPARE(readAll(mine), readAll(theirs));
    }
    QTableWidget* table = window.groupTable();
    auto* kind = window.findChild<QComboBox*>(QStringLiteral("groupKind"));
    kind->setCurrentIndex(1);  // the participants' conditional modes
    int quantity = -1;
    for (int c = 0; c < table->columnCount(); ++c)
      if (table->horizontalHeaderItem(c)->text() == QStringLiteral("quantity")) quantity = c;
    QVERIFY(quantity >= 0);
    int shown = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
      if (table->isRowHidden(r)) continue;
      ++shown;
      QVERIFY(table->item(r, quantity)->text().startsWith(QStringLiteral("participant_")));
    }
    QVERIFY(shown >= 10);  // ten participants, each with at least its d'
  }

  // A d' of its own in each condition is offered with a condition column and
  // a random d' only; chosen, it replaces d_prime on the command line, and the
  // window's group summary is marquelin-fit's bytes for it.
  void dPrimePerConditionFollowsTheConditionColumn() {
    StudyWindow window;
    QVERIFY(window.openFiles({kSource + QStringLiteral("/data/examples/study-long.csv")}));
    auto* byCondition = window.findChild<QCheckBox*>(QStringLiteral("randomDPrimeByCondition"));
    auto* dPrime = window.findChild<QCheckBox*>(QStringLiteral("randomDPrime"));
    auto* condition = window.findChild<QComboBox*>(QStringLiteral("condition"));
    QVERIFY(byCondition && dPrime && condition);
    QCOMPARE(window.choices().conditionColumn, std::string("condition"));
    QVERIFY(byCondition->isEnabled() && !byCondition->isChecked());
    QVERIFY(window.choices().randomEffects.empty());
    byCondition->setChecked(true);
    QCOMPARE(window.choices().randomEffects, (std::vector<std::string>{"d_prime_by_condition", "R", "criteria"}));
    dPrime->setChecked(false);
    QVERIFY(!byCondition->isEnabled());
    QCOMPARE(window.choices().randomEffects, (std::vector<std::string>{"R", "criteria"}));
    dPrime->setChecked(true);
    const int chosen = condition->currentIndex();
    condition->setCurrentIndex(0);  // (none)
    QVERIFY(!byCondition->isEnabled());
    QVERIFY(window.choices().randomEffects.empty());
    condition->setCurrentIndex(chosen);
    QVERIFY(byCondition->isEnabled() && byCondition->isChecked());

    checkModel(window, QStringLiteral("uv"), false);
    window.findChild<QGroupBox*>(QStringLiteral("conditionsBox"))->setChecked(false);
    const StudyChoices choices = window.choices();
    QCOMPARE(GroupModelsOf(choices), std::vector<std::string>{"ev"});
    QVERIFY(fitAndWait(window));
    QVERIFY(window.result() && window.result()->grouped);
    const QString mine = dir_.filePath(QStringLiteral("window-each.csv")), theirs = dir_.filePath(QStringLiteral("each.csv"));
    QVERIFY(window.exportGroupSummary(mine));
    QCOMPARE(runFit(toQt(GroupCommandLineOf(choices, theirs.toStdString()))), 0);
    const QByteArray bytes = readAll(mine);
    QCOMPARE(bytes, readAll(theirs));
    QVERIFY(bytes.contains(",sd,d_prime_easy,") && bytes.contains(",sd,d_prime_hard,"));
  }

  // Two categories: the equal-variance fit is the closed form, d' = 2 z(0.75)
  // = 1.34898, c1 = z(0.75) = 0.67449, SE(d') = sqrt(2 * 0.75 * 0.25 /
  // (40 phi(z(0.75))^2)) = 0.30469, Wald [0.75179, 1.9462]; the
  // unequal-variance fit is flagged as not identified. The pane shows them in
  // the report's number form, and a copied row is the summary's CSV row.
  void inferencePaneShowsTheSelectedRowReadably() {
    const QString table = writeTable(dir_, QStringLiteral("two.csv"),
                                     "participant,stimulus,rating,count\n"
                                     "a,noise,1,30\na,noise,2,10\na,signal,1,10\na,signal,2,30\n");
    StudyWindow window;
    QVERIFY(window.openFiles({table}));
    window.findChild<QGroupBox*>(QStringLiteral("groupModelBox"))->setChecked(false);
    QVERIFY(fitAndWait(window));
    SummaryTableModel* model = window.summaryModel();
    QCOMPARE(model->rowCount(), 2);
    const int modelColumn = model->column("model");
    const int ev = model->cell(0, modelColumn).find("equal-variance") == 0 ? 0 : 1;
    window.resultsView()->selectRow(ev);
    const QString shown = window.inferencePane()->toPlainText();
    for (const QString& expected : {QStringLiteral("1.349"), QStringLiteral("0.67449"), QStringLiteral("0.30469"),
                                    QStringLiteral("[0.75179, 1.9462]"), QStringLiteral("AICc"), QStringLiteral("G²")})
      QVERIFY2(shown.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + shown));
    QVERIFY(shown.contains(QStringLiteral("ok:")));

    window.resultsView()->selectRow(1 - ev);
    const QString uv = window.inferencePane()->toPlainText();
    QVERIFY2(uv.contains(QStringLiteral("flagged:")) && uv.contains(QStringLiteral("With two categories")), qPrintable(uv));

    window.resultsView()->selectRow(ev);
    QApplication::clipboard()->clear();
    for (QAction* action : window.menuBar()->actions().at(1)->menu()->actions())
      if (action->shortcut() == QKeySequence(QKeySequence::Copy)) action->trigger();
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QVERIFY(copied.size() >= 2 && copied[0].startsWith(QStringLiteral("participant,file,model")));
    QVERIFY2(copied[1].startsWith(QStringLiteral("a,")) && copied[1].contains(QStringLiteral(",1.3489795")),
             qPrintable(copied.join('\n')));
  }

  // On a 1024 x 768 screen the selected row's figure fills its pane: as wide
  // or as tall as the pane allows, never a sliver.
  void figureFillsItsPaneOnASmallScreen() {
    StudyWindow window;
    window.resize(1024, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openFiles({kSource + QStringLiteral("/data/examples/study-long.csv")}));
    QVERIFY(fitAndWait(window));
    auto* pane = window.findChild<QLabel*>(QStringLiteral("figure"));
    QVERIFY(pane);
    const QImage& figure = window.figureImage();
    QVERIFY(!figure.isNull());
    QVERIFY2(figure.width() <= pane->width() && figure.height() <= pane->height(), "the figure is larger than its pane");
    QVERIFY2(figure.width() >= pane->width() - 1 || figure.height() >= pane->height() - 1,
             qPrintable(QStringLiteral("a %1 x %2 figure in a %3 x %4 pane")
                            .arg(figure.width()).arg(figure.height()).arg(pane->width()).arg(pane->height())));
    QVERIFY(figure.width() >= 200);
  }

  // A group with a bad row is a failed row of its own, coloured, its error
  // on hover; the filters keep the flagged rows and each group's best model;
  // numbers sort as numbers.
  void resultsTableShowsStatusesFiltersAndSorts() {
    const QString table = dir_.filePath(QStringLiteral("small.csv"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("id,stimulus,rating,count\n"
               "a,noise,1,30\na,noise,2,20\na,noise,3,10\na,signal,1,10\na,signal,2,20\na,signal,3,30\n"
               "b,noise,1,40\nb,noise,2,10\nb,noise,3,0\nb,signal,1,0\nb,signal,2,10\nb,signal,3,40\n"
               "c,noise,1,5\nc,noise,9,5\nc,signal,1,5\nc,signal,2,5\n");
    file.close();
    StudyWindow window;
    QVERIFY(window.openFiles({table}));
    QCOMPARE(window.choices().participantColumn, std::string("id"));
    QVERIFY(fitAndWait(window));
    SummaryTableModel* model = window.summaryModel();
    const int status = model->column("status"), aic = model->column("aic");
    QVERIFY(status >= 0 && aic >= 0);
    QCOMPARE(model->rowCount(), 5);  // a: uv, ev; b: uv, ev; c: its error
    const int failedRow = 4;
    QCOMPARE(model->cell(failedRow, status), std::string("failed"));
    QVERIFY(model->data(model->index(failedRow, 0), Qt::ToolTipRole).toString().contains(QStringLiteral("line")));
    QVERIFY(model->data(model->index(failedRow, 0), Qt::BackgroundRole).isValid());
    QVERIFY(!model->data(model->index(0, 0), Qt::BackgroundRole).isValid() || model->cell(0, status) != "ok");
    // A zero cell in b's table puts a criterion on its bound: flagged.
    QCOMPARE(model->cell(2, status), std::string("flagged"));
    QVERIFY(!model->data(model->index(2, 0), Qt::ToolTipRole).toString().isEmpty());

    SummaryFilter* filter = window.summaryFilter();
    filter->setOnlyFlagged(true);
    for (int r = 0; r < filter->rowCount(); ++r)
      QVERIFY(model->cell(filter->mapToSource(filter->index(r, 0)).row(), status) != "ok");
    filter->setOnlyFlagged(false);
    filter->setOnlyBestAic(true);
    QCOMPARE(filter->rowCount(), 2);  // one model for each fitted group
    filter->setOnlyBestAic(false);

    // Sorted by AIC: ascending numbers, the failed row's empty cell last.
    filter->sort(aic, Qt::AscendingOrder);
    double last = -1e300;
    for (int r = 0; r < filter->rowCount(); ++r) {
      const std::string& text = model->cell(filter->mapToSource(filter->index(r, 0)).row(), aic);
      if (text.empty()) {
        QCOMPARE(r, filter->rowCount() - 1);
        continue;
      }
      QVERIFY(std::stod(text) >= last);
      last = std::stod(text);
    }
    // Every other column is one click away.
    int hidden = 0;
    for (int c = 0; c < model->columnCount(); ++c) hidden += window.resultsView()->isColumnHidden(c) ? 1 : 0;
    QVERIFY(hidden > 20);
  }

  // Reading and writing failures end in a message that names the file; a
  // failed write leaves an existing file as it was.
  void failuresNameTheFileAndKeepOldFiles() {
    StudyWindow window;
    const QString missing = dir_.filePath(QStringLiteral("absent.csv"));
    QVERIFY(!window.openFiles({missing}));
    QCOMPARE(dialogs_.errors.size(), 1);
    QVERIFY(dialogs_.errors[0].contains(missing) && dialogs_.errors[0].contains(QStringLiteral("file not found")));

    const QString table = dir_.filePath(QStringLiteral("nocolumn.csv"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("participant,stimulus,rating,count\nP,noise,1,3\nP,signal,2,4\n");
    file.close();
    QVERIFY(window.openFiles({table}));
    QVERIFY(fitAndWait(window));
    QVERIFY(window.result());
    const QString folderless = dir_.filePath(QStringLiteral("no-such-folder/summary.csv"));
    QVERIFY(!window.exportSummary(folderless));
    QVERIFY(dialogs_.errors.last().contains(folderless));
    QVERIFY(!QFile::exists(folderless));

    // A column that is not in the table fails the fit with the file named.
    auto* others = window.findChild<QListWidget*>(QStringLiteral("others"));
    QVERIFY(others && others->count() == 4);
    QFile::remove(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("person,stimulus,rating,count\nP,noise,1,3\nP,signal,2,4\n");
    file.close();
    others->item(0)->setCheckState(Qt::Checked);  // "participant", no longer in the file
    const int before = dialogs_.errors.size();
    QVERIFY(fitAndWait(window));
    QCOMPARE(dialogs_.errors.size(), before + 1);
    QVERIFY2(dialogs_.errors.last().contains(table) && dialogs_.errors.last().contains(QStringLiteral("participant")),
             qPrintable(dialogs_.errors.last()));
  }

  // What marquelin-fit refuses as a usage error the window refuses before
  // the fit, in a message: one trial per row with a count column, a stimulus
  // value for both rows (in any case), a shared or tested name no model has,
  // a group model without random effects.
  void contradictoryChoicesAreRefusedBeforeTheFit() {
    StudyWindow window;
    QVERIFY(window.openFiles({kSource + QStringLiteral("/data/examples/study-long.csv")}));
    auto* count = window.findChild<QComboBox*>(QStringLiteral("count"));
    auto* trials = window.findChild<QCheckBox*>(QStringLiteral("trials"));
    QVERIFY(count && trials);
    count->setCurrentIndex(count->findData(QStringLiteral("count")));
    trials->setChecked(true);
    QVERIFY(!window.fit());
    trials->setChecked(false);
    window.findChild<QLineEdit*>(QStringLiteral("noiseValues"))->setText(QStringLiteral("old, x"));
    window.findChild<QLineEdit*>(QStringLiteral("signalValues"))->setText(QStringLiteral("X"));
    QVERIFY(!window.fit());
    window.findChild<QLineEdit*>(QStringLiteral("signalValues"))->clear();
    window.findChild<QLineEdit*>(QStringLiteral("tests"))->setText(QStringLiteral("d_prime, slope"));
    QVERIFY(!window.fit());
    window.findChild<QLineEdit*>(QStringLiteral("tests"))->clear();
    for (const char* name : {"randomDPrime", "randomR", "randomCriteria"})
      window.findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(false);
    QVERIFY(!window.fit());
    QCOMPARE(dialogs_.errors.size(), 4);
    QVERIFY(dialogs_.errors[1].contains(QStringLiteral("'x'")));
    QVERIFY(dialogs_.errors[2].contains(QStringLiteral("'slope'")));
  }

  // A large study's fit stops at Cancel and keeps nothing.
  void cancelStopsTheFit() {
    const QString table = dir_.filePath(QStringLiteral("large.csv"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("participant,n1,n2,n3,n4,s1,s2,s3,s4\n");
    for (int p = 0; p < 20000; ++p) file.write(QByteArray::number(p) + ",30,20,10,5,5,10,20,30\n");
    file.close();
    StudyWindow window;
    QVERIFY(window.openFiles({table}));
    QSignalSpy done(&window, &StudyWindow::fitDone);
    QVERIFY(window.fit());
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cancel"));
    QVERIFY(cancel && !cancel->isHidden());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(done.wait(600000));
    QVERIFY(!window.result());
  }

  // Cancel during the group model stops the group fit under way: the run
  // ends cancelled, keeping nothing, rather than with the finished fit.
  void cancelStopsTheGroupFitUnderWay() {
    QByteArray text("participant,n1,n2,n3,n4,n5,s1,s2,s3,s4,s5\n");
    for (int p = 0; p < 80; ++p) {
      const QByteArray a = QByteArray::number(20 + p % 7), b = QByteArray::number(5 + p % 11);
      text += "p" + QByteArray::number(p) + "," + a + ",15,10," + b + ",4,5," + b + ",12,15," + a + "\n";
    }
    const QString table = writeTable(dir_, QStringLiteral("group-large.csv"), text);
    StudyWindow window;
    QVERIFY(window.openFiles({table}));
    auto* participant = window.findChild<QComboBox*>(QStringLiteral("participant"));
    participant->setCurrentIndex(participant->findText(QStringLiteral("participant")));
    checkModel(window, QStringLiteral("uv"), false);  // ev's group run alone with 9 nodes takes marquelin-fit some 4 s
    window.findChild<QSpinBox*>(QStringLiteral("quadrature"))->setValue(9);
    QVERIFY(FitsGroupModel(window.choices()));
    QSignalSpy done(&window, &StudyWindow::fitDone);
    QVERIFY(window.fit());
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), QStringLiteral("Fitting the group model..."), 600000);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    QVERIFY(done.wait(600000));
    QVERIFY(!window.result());
  }

  // The shell: the menus and their shortcuts, the window's size and splitters
  // kept, and the Japanese catalogue built into the program.
  void shellKeepsItsLayoutAndSpeaksJapanese() {
    {
      StudyWindow window;
      const QList<QAction*> menus = window.menuBar()->actions();
      QCOMPARE(menus.size(), 4);
      QStringList shortcuts;
      for (QAction* menu : menus)
        for (QAction* action : menu->menu()->actions()) shortcuts << action->shortcut().toString();
      for (const QString& key : {QStringLiteral("Ctrl+O"), QStringLiteral("Ctrl+S"), QStringLiteral("Ctrl+E"),
                                 QStringLiteral("Ctrl+Q"), QStringLiteral("F1")})
        QVERIFY2(shortcuts.contains(key), qPrintable(key));
      window.resize(900, 640);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      auto* splitter = window.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
      splitter->setSizes({250, 600});
      window.close();
    }
    StudyWindow again;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), QSize(900, 640));
    QCOMPARE(again.findChild<QSplitter*>(QStringLiteral("mainSplitter"))->sizes().first(), 250);
    again.close();

    QTranslator japanese;
    QVERIFY(japanese.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("marquelin-study"),
                          QStringLiteral("_"), QStringLiteral(":/i18n")));
    QApplication::installTranslator(&japanese);
    {
      StudyWindow window;
      QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("ファイル(&F)"));
      QCOMPARE(window.windowTitle(), QStringLiteral("Marquelin Study"));
      QCOMPARE(window.resultTabs()->tabText(1), QStringLiteral("条件の比較"));
      QCOMPARE(window.resultTabs()->tabText(2), QStringLiteral("グループモデル"));
    }
    QApplication::removeTranslator(&japanese);
  }

private:
  ScriptedDialogs dialogs_;
  QTemporaryDir dir_;
};

QTEST_MAIN(StudyWindowTest)
#include "study_window_test.moc"
