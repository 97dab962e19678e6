/*
 * Turns an exception caught in a window into Japanese text for the user. WindowMessage checks the
 * error's dynamic type. A DataRefused goes to refusal, which words each reason with its figures. A
 * FloatingPointFault or MinimizerLimit goes to failedFit, which asks FindDegenerateData about the
 * fitted state and words only its first finding. Any other error passes its what() text through as
 * UTF-8.
 */
#include "widgets/window_messages.h"

#include <vector>

#include "common/errors.h"
#include "model/analysis_state.h"
#include "model/degenerate_data.h"

namespace marquelin {

namespace {

// Closing advice shared by the generic failure and the one-category failures.
const QString kMergeOrCollect = QStringLiteral("まばらなカテゴリを併合するか、試行を増やしてください");

QString refusal(const DataRefused& refused) {
  const DataRefused::Figures& f = refused.figures();
  const QString count = QString::number(f.count);
  switch (refused.reason()) {
    case DataRefused::Reason::TooFewCategories:
      return QStringLiteral("カテゴリ数 %1 では推定できません。カテゴリ数は２以上です").arg(count);
    case DataRefused::Reason::TooManyCategories:
      return QStringLiteral("カテゴリ数 %1 では推定できません。カテゴリ数は２４以下です").arg(count);
    case DataRefused::Reason::FileCategoryCount:
      // A count below 1 gets its own wording; any other count, for example 30, is worded as too
      // many and asks for adjacent categories to be merged.
      if (f.count < 1) return QStringLiteral("ファイルのカテゴリ数が %1 です。カテゴリ数は１以上です").arg(count);
      return QStringLiteral("ファイルのカテゴリ数 %1 では推定できません。隣り合うカテゴリを併合して２４以下にしてください")
          .arg(count);
    case DataRefused::Reason::ZeroNoiseTotal:
      return QStringLiteral("ノイズの度数の合計が 0 です。ノイズ試行の度数を入力してください");
    case DataRefused::Reason::ZeroSignalTotal:
      return QStringLiteral("シグナルの度数の合計が 0 です。シグナル試行の度数を入力してください");
    case DataRefused::Reason::NegativeFrequency:
      return QStringLiteral("カテゴリ %1 の%2の度数が %3 です。度数は 0 以上の試行数を入力してください")
          .arg(f.category)
          .arg(f.signalRow ? QStringLiteral("シグナル") : QStringLiteral("ノイズ"))
          .arg(count);
    case DataRefused::Reason::CellNotStorable:
      return QStringLiteral("カテゴリ %1 の%2 '%3' にはファイルに保存できない文字があります")
          .arg(f.category)
          .arg(f.signalRow ? QStringLiteral("シグナル") : QStringLiteral("ノイズ"))
          .arg(QString::fromStdString(f.cellText));
  }
  // Reached only for a reason value that the switch does not list; it falls back to the core's own
  // text.
  return QString::fromUtf8(refused.what());
}

// One or two sentences: what has no finite estimate, then what to do. Only
// the first finding is told; the data rarely show more than one at a time.
QString failedFit(const TAnalysisState* fitted) {
  using Kind = DegenerateFinding::Kind;
  // Without a fitted state there are no findings, so the generic failure text is used.
  const std::vector<DegenerateFinding> findings = fitted ? FindDegenerateData(*fitted) : std::vector<DegenerateFinding>{};
  if (findings.empty()) return QStringLiteral("推定値が定まりません。") + kMergeOrCollect;
  const DegenerateFinding& f = findings.front();
  switch (f.kind) {
    case Kind::EmptyEndCategory:
      // %1 appears twice, and arg fills both places with f.first; %2 gets f.second.
      return QStringLiteral("カテゴリ %1 はノイズもシグナルも 0 のため、推定値が定まりません。カテゴリ %1 をカテゴリ %2 と併合してください")
          .arg(f.first)
          .arg(f.second);
    case Kind::NoOverlap:
    case Kind::SingleOverlap:  // found only in counts, never in a fitted state; worded as its nearest kin
      return QStringLiteral("ノイズとシグナルの評定が重ならないため、d' が定まりません。試行を増やしてください");
    case Kind::NoiseInOneCategory:
      return QStringLiteral("ノイズ試行がすべてカテゴリ %1 にあるため、基準が定まりません。").arg(f.first) + kMergeOrCollect;
    case Kind::SignalInOneCategory:
      return QStringLiteral("シグナル試行がすべてカテゴリ %1 にあるため、シグナルの分布が定まりません。").arg(f.first) +
             kMergeOrCollect;
  }
  return QStringLiteral("推定値が定まりません。") + kMergeOrCollect;
}

}  // namespace

QString WindowMessage(const std::exception& error, const TAnalysisState* fitted) {
  if (const auto* refused = dynamic_cast<const DataRefused*>(&error)) return refusal(*refused);
  // Both numeric failures of a fit are explained the same way, from the data rather than from the
  // fault itself.
  if (dynamic_cast<const FloatingPointFault*>(&error) || dynamic_cast<const MinimizerLimit*>(&error))
    return failedFit(fitted);
  return QString::fromUtf8(error.what());
}

}  // namespace marquelin
