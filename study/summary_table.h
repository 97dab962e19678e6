// The results as a table: the summary's own CSV rows (one per group and
// model, every column of the summary), with the key columns marked for the
// default view, each row's entry (for its figure and inference), numbers
// sorting as numbers, the status coloured (ok, flagged, failed) and the flags'
// text as the row's tooltip. A proxy filters to flagged rows or to the best
// model by AIC of each group.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <string>
#include <vector>

#include "formats/summary.h"

namespace marquelin::study {

class SummaryTableModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  // Shows the summary of entries as SummaryCsv writes it.
  void setSummary(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns, int categories);
  void clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The entry a row belongs to.
  size_t entryOf(int row) const { return entryOfRow_[static_cast<size_t>(row)]; }
  // The row's place among its entry's rows: which of the entry's models it shows.
  size_t modelOf(int row) const;
  // The column of that name, or -1.
  int column(const std::string& name) const;
  // Whether a column is shown by default: the group's, the model, status,
  // sensitivity, R, area, AIC, delta AIC and the flags.
  bool isKeyColumn(int column) const;
  const std::string& cell(int row, int column) const { return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)]; }
  // A row as CSV lines: the header and the row.
  std::string rowText(int row) const;

private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<size_t> entryOfRow_;
  std::vector<bool> key_;
  std::vector<bool> bestAic_;  // the row's model has the group's smallest AIC
  int status_ = -1, flags_ = -1, error_ = -1;
  friend class SummaryFilter;
};

class SummaryFilter : public QSortFilterProxyModel {
  Q_OBJECT
public:
  explicit SummaryFilter(QObject* parent = nullptr);
  void setOnlyFlagged(bool on);
  void setOnlyBestAic(bool on);

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  // Numbers as numbers, before text; empty cells last.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
  bool onlyFlagged_ = false, onlyBestAic_ = false;
};

}  // namespace marquelin::study
