// The windows' own wording: every refusal and every failed fit in Japanese,
// in the data's terms, while the system's own texts pass through unchanged.
#include "widgets/window_messages.h"

#include <QtTest>

#include "common/errors.h"
#include "formats/io_error.h"
#include "formats/integer_text.h"
#include "model/analysis_state.h"

using namespace marquelin;

namespace {

// Builds a table with categories numbered from 1, as the state is indexed; the signal list is read
// for as many entries as the noise list has.
TAnalysisState table(const QList<int>& noise, const QList<int>& signal) {
  TAnalysisState state;
  state.CategoryCount = static_cast<int32_t>(noise.size());
  for (int i = 0; i < noise.size(); ++i) {
    state.NFreq[i + 1] = noise[i];
    state.SFreq[i + 1] = signal[i];
  }
  return state;
}

// The closing advice shared by the failures that blame a whole trial type, or nothing in
// particular.
const QString kMergeOrCollect = QStringLiteral("まばらなカテゴリを併合するか、試行を増やしてください");

}  // namespace

class WindowMessagesTest : public QObject {
  Q_OBJECT

private slots:
  // The reason goes through an int column; each row gives the figure that must reappear in the
  // text, while the full-width digits in the limits stay fixed.
  void refusalsAreWordedWithTheirFigures_data() {
    using R = DataRefused::Reason;
    QTest::addColumn<int>("reason");
    QTest::addColumn<qlonglong>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one category") << int(R::TooFewCategories) << 1LL << "カテゴリ数 1 では推定できません。カテゴリ数は２以上です";
    QTest::newRow("30 typed at start-up")
        << int(R::TooManyCategories) << 30LL << "カテゴリ数 30 では推定できません。カテゴリ数は２４以下です";
    QTest::newRow("file of 25") << int(R::FileCategoryCount) << 25LL
                                << "ファイルのカテゴリ数 25 では推定できません。隣り合うカテゴリを併合して２４以下にしてください";
    // A negative file count gets its own wording, naming the lower bound of 1 rather than the
    // upper one.
    QTest::newRow("file of -3") << int(R::FileCategoryCount) << -3LL << "ファイルのカテゴリ数が -3 です。カテゴリ数は１以上です";
    QTest::newRow("noise total 0") << int(R::ZeroNoiseTotal) << 0LL
                                   << "ノイズの度数の合計が 0 です。ノイズ試行の度数を入力してください";
    QTest::newRow("signal total 0") << int(R::ZeroSignalTotal) << 0LL
                                    << "シグナルの度数の合計が 0 です。シグナル試行の度数を入力してください";
  }
  void refusalsAreWordedWithTheirFigures() {
    QFETCH(int, reason);
    QFETCH(qlonglong, count);
    QFETCH(QString, text);
    // The English message passed here never appears in the result: the wording comes only from the
    // reason and its figures.
    const DataRefused refused(static_cast<DataRefused::Reason>(reason), "English", {count});
    QCOMPARE(WindowMessage(refused), text);
  }

  void aCellAFileCannotHoldIsNamedByCategoryAndRow() {
    // The figures are value, category, whether the row is signal, and the cell's text; true
    // selects the signal row, as the expected text shows.
    const DataRefused refused(DataRefused::Reason::CellNotStorable, "English", {0, 2, true, "é"});
    QCOMPARE(WindowMessage(refused), QStringLiteral("カテゴリ 2 のシグナル 'é' にはファイルに保存できない文字があります"));
  }

  void aNegativeFrequencyIsNamedByCategoryRowAndValue() {
    // Here false selects the noise row and the first figure, -3, is the frequency named in the
    // text.
    const DataRefused refused(DataRefused::Reason::NegativeFrequency, "English", {-3, 2, false, {}});
    QCOMPARE(WindowMessage(refused), QStringLiteral("カテゴリ 2 のノイズの度数が -3 です。度数は 0 以上の試行数を入力してください"));
  }

  // A failed fit is told by the first thing in the data that has no finite
  // estimate, whatever stopped the minimizer; without such a thing, plainly.
  void failedFitsAreExplainedInTheDataTerms_data() {
    QTest::addColumn<QList<int>>("noise");
    QTest::addColumn<QList<int>>("signal");
    QTest::addColumn<QString>("text");
    // An empty category is to be merged with its neighbour: the first with category 2, the last
    // with category 3.
    QTest::newRow("empty first category")
        << QList<int>{0, 5, 3, 1} << QList<int>{0, 2, 4, 8}
        << "カテゴリ 1 はノイズもシグナルも 0 のため、推定値が定まりません。カテゴリ 1 をカテゴリ 2 と併合してください";
    QTest::newRow("empty last category")
        << QList<int>{6, 5, 3, 0} << QList<int>{1, 2, 4, 0}
        << "カテゴリ 4 はノイズもシグナルも 0 のため、推定値が定まりません。カテゴリ 4 をカテゴリ 3 と併合してください";
    // Noise lies only in categories 1 and 2 and signal only in 3 and 4, so the two sets of ratings
    // share no category.
    QTest::newRow("ratings apart") << QList<int>{6, 5, 0, 0} << QList<int>{0, 0, 4, 8}
                                   << "ノイズとシグナルの評定が重ならないため、d' が定まりません。試行を増やしてください";
    QTest::newRow("noise in one category") << QList<int>{9, 0, 0, 0} << QList<int>{1, 2, 4, 8}
                                           << QStringLiteral("ノイズ試行がすべてカテゴリ 1 にあるため、基準が定まりません。") +
                                                  kMergeOrCollect;
    QTest::newRow("signal in one category") << QList<int>{6, 5, 3, 1} << QList<int>{0, 0, 0, 8}
                                            << QStringLiteral("シグナル試行がすべてカテゴリ 4 にあるため、シグナルの分布が定まりません。") +
                                                   kMergeOrCollect;
    // No category is empty and neither trial type sits in one category, so the general wording is
    // expected.
    QTest::newRow("nothing in the data to blame") << QList<int>{6, 5, 3, 1} << QList<int>{1, 2, 4, 8}
                                                  << QStringLiteral("推定値が定まりません。") + kMergeOrCollect;
  }
  void failedFitsAreExplainedInTheDataTerms() {
    QFETCH(QList<int>, noise);
    QFETCH(QList<int>, signal);
    QFETCH(QString, text);
    const TAnalysisState data = table(noise, signal);
    // Three different failures of the same data must give one text, since the wording is chosen
    // from the data, not from the error.
    const MinimizerLimit unbounded(MinimizerLimit::Kind::UnboundedDirection, "search direction wording");
    const MinimizerLimit limit(MinimizerLimit::Kind::EvaluationLimit, "evaluations");
    const FloatingPointFault fault(FloatingPointFault::Kind::Overflow, "overflow");
    QCOMPARE(WindowMessage(unbounded, &data), text);
    QCOMPARE(WindowMessage(limit, &data), text);
    QCOMPARE(WindowMessage(fault, &data), text);
  }

  void theSystemsOwnTextsPassThrough() {
    // The path and conversion errors keep their own texts; the conversion text quotes its input,
    // trailing space included.
    QCOMPARE(WindowMessage(IoError(kIoBadPath)), QStringLiteral("ファイル名の指定が間違っています"));
    QCOMPARE(WindowMessage(ConversionError("6 ")), QStringLiteral("'6 ' は整数ではありません"));
  }
};

QTEST_MAIN(WindowMessagesTest)

#include "window_messages_test.moc"
