/*
 * Shows a list of summary entries as a read-only Qt table by writing them with SummaryCsv and
 * parsing that CSV back, so the view holds exactly the summary's header and rows as text.
 * setSummary fills the rows, maps each row to its entry, marks the key columns and marks each
 * entry's best-AIC row. SummaryFilter reads those marks, as a friend, to hide rows and to sort
 * cells numerically. clear empties everything and sets the three column indices to -1, which
 * data() and the filter treat as "no such column".
 */
#include "study/summary_table.h"

#include <QBrush>
#include <QColor>

#include <cstdlib>
#include <map>

#include "formats/csv.h"

namespace marquelin::study {

namespace {

// A CSV field as the summary writes it: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text) {
  // Fields without a comma, quote, CR or LF pass unchanged; otherwise the field is wrapped in
  // quotes with each inner quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csvField(fields[i]);
  return line + "\n";
}

}  // namespace

void SummaryTableModel::clear() {
  beginResetModel();
  header_.clear();
  rows_.clear();
  entryOfRow_.clear();
  key_.clear();
  bestAic_.clear();
  // Setting these to -1 means data() and filterAcceptsRow skip the status, flag and error lookups
  // until setSummary finds those columns.
  status_ = flags_ = error_ = -1;
  endResetModel();
}

void SummaryTableModel::setSummary(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns,
                                   int categories) {
  beginResetModel();
  // The first record is the header; an empty parse leaves no header and no rows.
  const std::vector<CsvRecord> records = ParseCsv(SummaryCsv(entries, keyColumns, categories));
  header_ = records.empty() ? std::vector<std::string>{} : records[0].fields;
  rows_.clear();
  entryOfRow_.clear();
  for (size_t i = 1; i < records.size(); ++i) rows_.push_back(records[i].fields);
  // Each entry writes one row or one per model, in the entries' order.
  for (size_t k = 0; k < entries.size(); ++k) {
    // Each entry is written alone to count its rows (records minus the header). Entries writing 3
    // rows and then 1 row give entryOfRow_ = 0,0,0,1.
    const size_t count = ParseCsv(SummaryCsv({entries[k]}, keyColumns, categories)).size() - 1;
    entryOfRow_.insert(entryOfRow_.end(), count, k);
  }
  // If the counts don't match the total row count, the map is cut or padded with the last entry's
  // index, so entryOf never reads past the end.
  entryOfRow_.resize(rows_.size(), entries.empty() ? 0 : entries.size() - 1);

  status_ = column("status");
  flags_ = column("flag_text");
  error_ = column("error");
  const std::vector<std::string> groupNames = SummaryKeyColumnNames(keyColumns);
  const std::vector<std::string> keyNames{"file", "model", "status", "d_prime", "R", "lambda", "area", "Az", "aic", "delta_aic", "flag_text", "error"};
  key_.assign(header_.size(), false);
  for (size_t c = 0; c < header_.size(); ++c) {
    // A column is a key when its header equals a group column name or one of the fixed names;
    // names absent from the header mark nothing.
    for (const std::string& name : groupNames) key_[c] = key_[c] || header_[c] == name;
    for (const std::string& name : keyNames) key_[c] = key_[c] || header_[c] == name;
  }
  // A study table's rows are named by their groups: the file column stays one click away.
  if (!keyColumns.empty() && column("file") >= 0) key_[static_cast<size_t>(column("file"))] = false;

  // The best model by AIC of each entry.
  bestAic_.assign(rows_.size(), false);
  const int aic = column("aic");
  if (aic >= 0) {
    // Rows with an empty AIC are skipped; on a tie the earlier row stays best, because only a
    // strictly smaller value replaces it.
    std::map<size_t, std::pair<double, size_t>> best;  // entry -> (smallest AIC, its row)
    for (size_t r = 0; r < rows_.size(); ++r) {
      const std::string& text = rows_[r][static_cast<size_t>(aic)];
      if (text.empty()) continue;
      const double value = std::strtod(text.c_str(), nullptr);
      auto found = best.find(entryOfRow_[r]);
      if (found == best.end() || value < found->second.first) best[entryOfRow_[r]] = {value, r};
    }
    for (const auto& [entry, smallest] : best) bestAic_[smallest.second] = true;
  }
  endResetModel();
}

size_t SummaryTableModel::modelOf(int row) const {
  size_t first = static_cast<size_t>(row);
  while (first > 0 && entryOfRow_[first - 1] == entryOfRow_[static_cast<size_t>(row)]) --first;
  return static_cast<size_t>(row) - first;
}

int SummaryTableModel::column(const std::string& name) const {
  for (size_t c = 0; c < header_.size(); ++c)
    if (header_[c] == name) return static_cast<int>(c);
  return -1;
}

bool SummaryTableModel::isKeyColumn(int column) const { return key_[static_cast<size_t>(column)]; }

std::string SummaryTableModel::rowText(int row) const { return csvLine(header_) + csvLine(rows_[static_cast<size_t>(row)]); }

int SummaryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SummaryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(header_.size());
}

QVariant SummaryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const std::string& text = cell(index.row(), index.column());
  // With no status column, the cell's own text stands in as the status, so a cell reading "failed"
  // is still coloured.
  const std::string& status = status_ >= 0 ? cell(index.row(), status_) : text;
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(text);
    case Qt::ToolTipRole: {
      std::string tip = flags_ >= 0 ? cell(index.row(), flags_) : "";
      // Flag text and error are joined by a newline; when both are empty, the row has no tooltip.
      if (error_ >= 0 && !cell(index.row(), error_).empty())
        tip += (tip.empty() ? "" : "\n") + cell(index.row(), error_);
      return tip.empty() ? QVariant() : QVariant(QString::fromStdString(tip));
    }
    case Qt::BackgroundRole:
      if (status == "failed") return QBrush(QColor(0xf4, 0xc7, 0xc3));
      if (status == "flagged") return QBrush(QColor(0xfc, 0xe8, 0xb2));
      return {};
    case Qt::ForegroundRole:
      return QBrush(Qt::black);  // readable on the status colours in any theme
    default:
      return {};
  }
}

QVariant SummaryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1, not from 0.
  if (orientation == Qt::Vertical) return section + 1;
  return QString::fromStdString(header_[static_cast<size_t>(section)]);
}

SummaryFilter::SummaryFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

bool SummaryFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const auto* model = static_cast<const SummaryTableModel*>(sourceModel());
  const std::string& a = model->cell(left.row(), left.column());
  const std::string& b = model->cell(right.row(), right.column());
  // An empty cell sorts after any non-empty one, and two empty cells compare equal.
  if (a.empty() || b.empty()) return !a.empty() && b.empty();
  char *endA = nullptr, *endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  // A cell is a number only when strtod consumes all of its text, so "1.5x" sorts as text.
  const bool numberA = *endA == '\0', numberB = *endB == '\0';
  if (numberA && numberB) return x < y;
  // Numbers come before text; two texts compare byte by byte.
  if (numberA != numberB) return numberA;
  return a < b;
}

void SummaryFilter::setOnlyFlagged(bool on) {
  onlyFlagged_ = on;
  // invalidateFilter re-runs filterAcceptsRow on every row, so the toggle applies at once.
  invalidateFilter();
}

void SummaryFilter::setOnlyBestAic(bool on) {
  onlyBestAic_ = on;
  invalidateFilter();
}

bool SummaryFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  const auto* model = static_cast<const SummaryTableModel*>(sourceModel());
  // Only rows whose status is exactly "ok" are hidden; without a status column, this filter hides
  // nothing.
  if (onlyFlagged_ && model->status_ >= 0 && model->cell(sourceRow, model->status_) == "ok") return false;
  // When the summary has no aic column, every mark is false, so this filter hides all rows.
  if (onlyBestAic_ && !model->bestAic_[static_cast<size_t>(sourceRow)]) return false;
  return true;
}

}  // namespace marquelin::study
