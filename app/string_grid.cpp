#include "app/string_grid.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

namespace marquelin {

namespace {

constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;

// A cell's editor as a person types into it at any speed:
// - Tab keeps what was typed and moves on to the next control, as Tab does on
//   the grid itself (Qt's editor would go to the next cell).
// - Return and Enter keep what was typed and close the editor before the next
//   key is taken. Qt hands the text over in a queued call, so keys typed right
//   after Return (an arrow, then digits) would still reach the old cell.
// - A second click on the open editor within the double-click interval only
//   places the caret, as the first one did: Qt would select the word under it,
//   and the next digits would replace what was typed between the clicks.
class CellDelegate final : public QStyledItemDelegate {
public:
  explicit CellDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    // The press of that click has already placed the caret.
    if (editor && event->type() == QEvent::MouseButtonDblClick) return true;
    if (editor && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        return true;
      }
      const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
      if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        grid_->leaveByTab(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

private:
  TStringGrid* grid_;
};

// The heading row drawn with a line after every cell, the corner cell and the
// last heading included: the platform's style leaves the line out after a
// horizontal heading that stands alone or comes last.
class HeadingRowStyle final : public QProxyStyle {
public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element == CE_HeaderSection && header && header->orientation == Qt::Horizontal &&
        (header->position == QStyleOptionHeader::End || header->position == QStyleOptionHeader::OnlyOneSection)) {
      QStyleOptionHeader between(*header);
      between.position = QStyleOptionHeader::Middle;
      QProxyStyle::drawControl(element, &between, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent) {
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setFixedHeight(kDefaultRowHeight);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setFixedWidth(kDefaultColWidth);
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
  }
  setCornerButtonEnabled(false);
  auto* headingRowStyle = new HeadingRowStyle;
  headingRowStyle->setParent(this);
  horizontalHeader()->setStyle(headingRowStyle);
  if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) corner->setStyle(headingRowStyle);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setShowGrid(true);
  setWordWrap(false);
  // Tab leaves the grid for the next control; the arrows move between cells.
  setTabKeyNavigation(false);
  setItemDelegate(new CellDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setRangeSelect(true);
  setEditing(false);
  setGridCols(5);
  setGridRows(5);
}

void TStringGrid::setGridCols(int count) {
  setColumnCount(count > 1 ? count - 1 : 0);
  clearNewHeadings();
}

void TStringGrid::setGridRows(int count) {
  setRowCount(count > 1 ? count - 1 : 0);
  clearNewHeadings();
}

// A heading that was never written stays empty (Qt would number it).
void TStringGrid::clearNewHeadings() {
  for (int c = 0; c < columnCount(); ++c)
    if (!horizontalHeaderItem(c)) setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
  for (int r = 0; r < rowCount(); ++r)
    if (!verticalHeaderItem(r)) setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
}

QString TStringGrid::cells(int col, int row) const {
  const QTableWidgetItem* cell = nullptr;
  if (col == 0 && row == 0) return QString();
  if (row == 0) cell = horizontalHeaderItem(col - 1);
  else if (col == 0) cell = verticalHeaderItem(row - 1);
  else cell = item(row - 1, col - 1);
  return cell ? cell->text() : QString();
}

QTableWidgetItem* TStringGrid::itemAt(int col, int row) {
  Q_ASSERT(col >= 0 && col < gridCols() && row >= 0 && row < gridRows() && (col > 0 || row > 0));
  if (row == 0) return horizontalHeaderItem(col - 1);
  if (col == 0) return verticalHeaderItem(row - 1);
  QTableWidgetItem* cell = item(row - 1, col - 1);
  if (!cell) {
    cell = new QTableWidgetItem;
    setItem(row - 1, col - 1, cell);
  }
  return cell;
}

void TStringGrid::setCells(int col, int row, const QString& text) { itemAt(col, row)->setText(text); }

int TStringGrid::colWidth(int col) const {
  return col == 0 ? verticalHeader()->width() : columnWidth(col - 1);
}

void TStringGrid::setColWidth(int col, int width) {
  if (col == 0) verticalHeader()->setFixedWidth(width);
  else setColumnWidth(col - 1, width);
}

int TStringGrid::gridRowHeight(int row) const {
  return row == 0 ? horizontalHeader()->height() : rowHeight(row - 1);
}

void TStringGrid::setFontCellHeight(int pixels) {
  QFont cellFont = font();
  int size = pixels;
  cellFont.setPixelSize(size);
  while (size > 1 && QFontMetrics(cellFont).height() > pixels) cellFont.setPixelSize(--size);
  setFont(cellFont);
}

void TStringGrid::setRangeSelect(bool on) {
  setSelectionMode(on ? QAbstractItemView::ContiguousSelection : QAbstractItemView::SingleSelection);
}

bool TStringGrid::rangeSelect() const { return selectionMode() == QAbstractItemView::ContiguousSelection; }

void TStringGrid::setEditing(bool on) {
  // No SelectedClicked: Qt opens that editor only after the double-click
  // interval and then reloads the cell's text into it, dropping what was typed
  // meanwhile. A click opens the editor at once instead (mouseReleaseEvent).
  setEditTriggers(on ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::EditKeyPressed
                     : QAbstractItemView::NoEditTriggers);
}

bool TStringGrid::editing() const { return editTriggers() != QAbstractItemView::NoEditTriggers; }

void TStringGrid::selectCell(int col, int row) {
  itemAt(col, row);
  setCurrentCell(row - 1, col - 1, QItemSelectionModel::ClearAndSelect);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex clicked = indexAt(event->position().toPoint());
  QTableWidget::mouseReleaseEvent(event);
  // Editor mode: the clicked cell's editor is open before the next key arrives.
  if (editing() && event->button() == Qt::LeftButton && clicked.isValid() && clicked == currentIndex() &&
      state() != QAbstractItemView::EditingState)
    edit(clicked);
}

void TStringGrid::leaveByTab(bool forward) {
  setFocus(Qt::TabFocusReason);
  focusNextPrevChild(forward);
}

void TStringGrid::showEditor() {
  if (!editing()) return;
  QTableWidgetItem* cell = currentItem();
  if (!cell) return;
  setFocus();
  editItem(cell);
}

}  // namespace marquelin
