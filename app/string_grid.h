// TStringGrid: the entry grid, a table with one fixed heading row and one
// fixed heading column addressed like the rest of its cells. Column 0 and row
// 0 are the headers (never edited, never scrolled); (col, row) with col, row
// >= 1 are the data cells. Cells hold free text; nothing here checks it.
#pragma once

#include <QTableWidget>

namespace marquelin {

class TStringGrid : public QTableWidget {
  Q_OBJECT
public:
  explicit TStringGrid(QWidget* parent);

  // Counts include the fixed heading column and row.
  int gridCols() const { return columnCount() + 1; }
  int gridRows() const { return rowCount() + 1; }
  void setGridCols(int count);
  void setGridRows(int count);

  QString cells(int col, int row) const;
  void setCells(int col, int row, const QString& text);

  int colWidth(int col) const;
  void setColWidth(int col, int width);
  int gridRowHeight(int row) const;

  // The font whose whole character cell (internal leading included) is at
  // most this many pixels high.
  void setFontCellHeight(int pixels);

  // Range selection: a rectangle of cells, or one cell at a time.
  void setRangeSelect(bool on);
  bool rangeSelect() const;
  // In-place editing of the data cells.
  void setEditing(bool on);
  bool editing() const;

  // Anchor and current cell on one data cell.
  void selectCell(int col, int row);
  // Opens the editor on the current cell, so that typing goes straight in.
  void showEditor();
  // True while a cell's editor is open.
  bool editorMode() const { return state() == QAbstractItemView::EditingState; }
  // Moves the keyboard focus to the next (or previous) control of the window.
  void leaveByTab(bool forward);

protected:
  // A click on a data cell opens its editor at once, whether or not the cell
  // was current, so keys typed right after the click reach it.
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QTableWidgetItem* itemAt(int col, int row);
  void clearNewHeadings();
};

}  // namespace marquelin
