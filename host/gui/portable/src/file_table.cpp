/*
 * Shared setup for the file tables: fixed-width columns with the last one stretched, hidden
 * headers, one row height, whole-row single selection with no editing, the list style sheets, and
 * a dark-grey highlight in every palette group. setReadOnlyItem fills one cell so it cannot be
 * edited.
 */
#include "file_table.h"

#include "gui_common/gui_style.h"
#include "listfirmware_style.h"

#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <memory>

namespace OrvakElec::HandheldGui {

void setUpFileTable(QTableWidget* table, std::initializer_list<int> columnWidths, int rowHeight)
{
    // The geometry is fixed at the parent's origin with one size, whatever the parent is.
    table->setGeometry(0, 0, 1060, 265);
    table->setColumnCount(static_cast<int>(columnWidths.size()));
    int column = 0;
    for (const int width : columnWidths) {
        table->setColumnWidth(column, width);
        // The index advances after each width, so widths go to columns in list order: {50, 100,
        // 500} sets columns 0, 1 and 2.
        table->horizontalHeader()->setSectionResizeMode(column++, QHeaderView::Fixed);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setShowGrid(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->verticalScrollBar()->setStyleSheet(FW_LIST_SCROLL_STYLE);
    table->setStyleSheet(LIST_STYLE);
    QPalette colours = table->palette();
    // Setting the same colours in all three groups keeps a selected row dark grey with white text
    // even when the table lacks focus or is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Highlight, Qt::darkGray);
        colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    table->setPalette(colours);
}

void setReadOnlyItem(QTableWidget* table, int row, int column, const QString& text)
{
    // The item is held by unique_ptr until setItem takes it, and is released only at that
    // hand-over.
    auto item = std::make_unique<QTableWidgetItem>(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item.release());  // the table owns its items
}

}  // namespace OrvakElec::HandheldGui
