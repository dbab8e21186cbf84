// The look and behaviour the file tables of the system screen's sub-view area share (the update
// package list and the setup list): whole-row touch selection on a white table that fills the
// area, a wide scroll bar with the list arrows.
#pragma once

#include <initializer_list>

class QString;
class QTableWidget;

namespace OrvakElec::HandheldGui {

// Columns of these widths (all fixed but the last, which stretches), rows of `rowHeight`,
// no headers, no editing, one row selected at a time, the scroll bar always shown.
void setUpFileTable(QTableWidget* table, std::initializer_list<int> columnWidths, int rowHeight);
// A cell the user cannot edit.
void setReadOnlyItem(QTableWidget* table, int row, int column, const QString& text);

}  // namespace OrvakElec::HandheldGui
