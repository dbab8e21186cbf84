/*
 * Two read-only table widgets for the list screens. ListTable mirrors an IListConfig cell by cell;
 * a click or Return asks the configuration for an edit request and emits editRequested, and the
 * screen answers through applyEdit. applyEdit, newList, addStep and deleteCurrentStep all go
 * through changeRows, which lets the configuration change first, then redraws only the touched
 * rows before emitting listChanged. ListFiles shows the names m_listsOps finds for m_channel, with
 * an extra "new file" row in Save mode, and emits fileSelected when a row is clicked or Return is
 * pressed. Both share view setup and the Return/Enter/Escape key handling.
 */
#include "gui_common/list_table.h"

#include "gui_common/lists_ops.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidgetItem>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kNoConfig = QStringLiteral("List configuration is not set");

// While a table's rows change, it emits no current-cell or selection signals and does not
// paint; both come back as they were. restoreUpdates() ends the paint pause early, so the
// table can move to the changed cell before its signals return.
class RowUpdate final {
public:
    // blockSignals returns the earlier blocking state, kept so a table that was already blocked
    // stays blocked afterwards.
    explicit RowUpdate(QTableWidget* table)
        : m_table(table), m_signalsWereBlocked(table->blockSignals(true)), m_updatesWereOn(table->updatesEnabled())
    {
        m_table->setUpdatesEnabled(false);
    }
    ~RowUpdate()
    {
        // Painting comes back before signals, the order changeRows relies on.
        restoreUpdates();
        m_table->blockSignals(m_signalsWereBlocked);
    }
    RowUpdate(const RowUpdate&) = delete;
    RowUpdate& operator=(const RowUpdate&) = delete;

    void restoreUpdates()
    {
        // Guarded so the destructor does not repaint a second time after an early call.
        if (m_updatesRestored) return;
        m_updatesRestored = true;
        m_table->setUpdatesEnabled(m_updatesWereOn);
        // A repaint of the viewport is asked for so the rows changed while painting was off get
        // drawn.
        m_table->viewport()->update();
    }

private:
    QTableWidget* m_table;
    bool m_signalsWereBlocked;
    bool m_updatesWereOn;
    bool m_updatesRestored = false;
};

int clampIndex(int index, int count)
{
    // Keeps an old position valid after the count changed: index 7 with 5 rows gives 4, -1 gives
    // 0, and an empty table gives 0.
    return std::clamp(index, 0, std::max(count - 1, 0));
}

void setReadOnlyItem(QTableWidget* table, int row, int column, const QString& text)
{
    auto item = std::make_unique<QTableWidgetItem>(text);
    // Every cell is read-only; its text changes only through the configuration.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item.release());  // the table owns its items
}

// What both tables take from a view configuration: geometry, styles, scroll bar, header and
// the height that lets `visibleRows` rows share the geometry.
void applyTableView(QTableWidget* table, const ListTableViewConfig& settings)
{
    table->setGeometry(settings.geometry);
    table->setStyleSheet(settings.tableStyle);
    table->horizontalHeader()->setStyleSheet(settings.headerStyle);
    table->verticalScrollBar()->setStyleSheet(settings.scrollBarStyle);
    table->setVerticalScrollBarPolicy(settings.scrollBarAlwaysOn ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    table->horizontalHeader()->setVisible(settings.showHeader);
    // Skipped for no visible rows or an empty rectangle, which avoids a division by zero; e.g. a
    // height of 400 with 8 visible rows gives 50-pixel rows.
    if (settings.visibleRows >= 1 && settings.geometry.bottom() >= settings.geometry.top())
        table->verticalHeader()->setDefaultSectionSize(settings.geometry.height() / settings.visibleRows);
}

// Both tables: single selection, no in-place editing, no horizontal scrolling, no row numbers.
void setUpTable(QTableWidget* table, QAbstractItemView::SelectionBehavior behavior)
{
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(behavior);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->verticalHeader()->hide();
}

// With no configuration the table has no columns; otherwise each column with a positive width in
// the settings is fixed to it and the others share the leftover space.
void configureTableSchema(QTableWidget* table, const IListConfig* config, const ListTableViewConfig& settings)
{
    if (!table) return;
    if (!config) {
        table->setColumnCount(0);
        return;
    }
    // A negative column count from the configuration is treated as none.
    const int columns = std::max(config->columnCount(), 0);
    table->setColumnCount(columns);
    QStringList titles;
    for (int column = 0; column < columns; ++column) {
        titles << config->column(column).title;
        const int width = column < settings.columnWidths.size() ? settings.columnWidths.at(column) : 0;
        if (width > 0) {
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
            table->setColumnWidth(column, width);
        } else {
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    }
    table->setHorizontalHeaderLabels(titles);
}

// Rewrites one row's texts in its existing items, so the other rows keep theirs.
void updateTableRow(QTableWidget* table, const IListConfig* config, int row)
{
    // Rows outside the table are ignored; a missing item is created instead of rewritten.
    if (!table || !config || row < 0 || row >= table->rowCount()) return;
    for (int column = 0; column < config->columnCount(); ++column) {
        const QString text = config->cellText(row, column);
        if (QTableWidgetItem* item = table->item(row, column))
            item->setText(text);
        else
            setReadOnlyItem(table, row, column, text);
    }
}

// The frame of every change a screen asks of the table: a refusal of the configuration comes
// back as it is; on success the touched rows are redrawn with signals and painting paused, the
// current cell is placed once painting is back (signals still paused), and the screen is told.
bool changeRows(ListTable* table, IListConfig* config, QString& error, const std::function<bool(IListConfig&)>& change,
                const std::function<void()>& redrawRows, const std::function<void()>& placeCurrent)
{
    if (!config) {
        error = kNoConfig;
        return false;
    }
    // A refused change leaves the table untouched and emits nothing; the error text is whatever
    // the configuration wrote.
    if (!change(*config)) return false;
    {
        // The block ends RowUpdate before the emit below: while signals are blocked, listChanged
        // itself would be dropped.
        RowUpdate update(table);
        redrawRows();
        update.restoreUpdates();
        placeCurrent();
    }
    emit table->listChanged();
    return true;
}

// Return or Enter acts, Escape leaves; false for every other key, which keeps the table's own
// handling (arrow keys move the current cell).
bool handleListKey(QKeyEvent* event, const std::function<void()>& act, const std::function<void()>& leave)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        act();
        break;
    case Qt::Key_Escape:
        leave();
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

}  // namespace

ListTable::ListTable(QWidget* parent) : QTableWidget(parent)
{
    // Registered by name so ListEditRequest can travel through queued signal connections.
    qRegisterMetaType<ListEditRequest>("ListEditRequest");
    setUpTable(this, QAbstractItemView::SelectItems);
    connect(this, &QTableWidget::cellClicked, this, &ListTable::onCellActivated);
}

// Columns are rebuilt for the new configuration before its rows are filled in.
void ListTable::setListConfig(IListConfig* config)
{
    m_config = config;
    configureTableSchema(this, m_config, m_viewConfig);
    refresh();
}

void ListTable::applyViewConfig(const ListTableViewConfig& settings)
{
    m_viewConfig = settings;
    applyTableView(this, m_viewConfig);
    // Column widths come from the view configuration, so the schema is applied again with the new
    // widths.
    configureTableSchema(this, m_config, m_viewConfig);
}

void ListTable::refresh()
{
    // Position and scroll are read before clearContents so they can be restored afterwards.
    const int oldRow = currentRow();
    const int oldColumn = currentColumn();
    const int scrollPosition = verticalScrollBar()->value();
    RowUpdate update(this);
    clearContents();
    if (!m_config) {
        setRowCount(0);
        return;
    }
    // A configuration whose column count changed since setup gets its columns rebuilt first.
    if (m_config->columnCount() != columnCount()) configureTableSchema(this, m_config, m_viewConfig);
    const int rows = std::max(m_config->rowCount(), 0);
    setRowCount(rows);
    const int columns = columnCount();
    // An empty table gets no current cell.
    if (rows < 1 || columns < 1) return;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            setReadOnlyItem(this, row, column, m_config->cellText(row, column));
    // E.g. current cell (9, 3) after the list shrank to 5 rows lands on (4, 3).
    setCurrentCell(clampIndex(oldRow, rows), clampIndex(oldColumn, columns));
    // Set after the current cell, so the view keeps its earlier scroll position.
    verticalScrollBar()->setValue(scrollPosition);
}

bool ListTable::newList(QString& error)
{
    // The whole table is rebuilt from the fresh list and its default step.
    return changeRows(
        this, m_config, error, [&](IListConfig& config) { return config.clearAndCreateDefault(error); },
        [this] { refresh(); },
        [this] {
            if (rowCount() > 0 && columnCount() > 1) setCurrentCell(0, 1);  // the first value cell
        });
}

bool ListTable::addStep(QString& error)
{
    return changeRows(
        this, m_config, error, [&](IListConfig& config) { return config.addDefault(error); },
        [this] {
            // The configuration's new step is taken as its last row, so only that row is inserted
            // and filled.
            const int row = m_config->rowCount() - 1;
            insertRow(row);
            updateTableRow(this, m_config, row);
        },
        [this] {
            // Lands on the first value column when there is one, and scrolls the new last row into
            // view.
            setCurrentCell(rowCount() - 1, columnCount() < 2 ? 0 : 1);
            scrollToItem(currentItem());
        });
}

bool ListTable::deleteCurrentStep(QString& error)
{
    // Read before the change, since both the row to delete and the cell to return to are the
    // current one; -1 when nothing is current is passed to deleteRow as it is.
    const int row = currentRow();
    const int column = currentColumn();
    return changeRows(
        this, m_config, error, [&](IListConfig& config) { return config.deleteRow(row, error); },
        [this, row] {
            removeRow(row);
            // The rows below the deleted one have new step numbers.
            for (int below = std::max(row, 0); below < rowCount(); ++below) updateTableRow(this, m_config, below);
        },
        [this, row, column] {
            if (rowCount() < 1) return;
            // The cursor keeps the same row number, which now holds the following step, or moves
            // to the new last row when the deleted one was last.
            setCurrentCell(clampIndex(row, rowCount()), clampIndex(column, columnCount()));
            scrollToItem(currentItem());
        });
}

// The configuration decides whether a cell can be edited; editRequested is emitted only when
// getEditRequest fills a request.
void ListTable::requestEdit(int row, int column)
{
    if (!m_config) return;
    ListEditRequest request;
    if (m_config->getEditRequest(row, column, request)) emit editRequested(request);
}

bool ListTable::applyEdit(const ListEditRequest& request, const ListEditValue& value, QString& error)
{
    // Only the edited row is redrawn, and the edited cell becomes current again.
    return changeRows(
        this, m_config, error, [&](IListConfig& config) { return config.applyEdit(request, value, error); },
        [&] { updateTableRow(this, m_config, request.row); }, [&] { setCurrentCell(request.row, request.column); });
}

void ListTable::onCellActivated(int row, int column)
{
    requestEdit(row, column);
}

// Return or Enter asks to edit the current cell, Escape emits escapeRequested, and other keys go
// to QTableWidget.
void ListTable::keyPressEvent(QKeyEvent* event)
{
    if (!handleListKey(
            event, [this] { requestEdit(currentRow(), currentColumn()); }, [this] { emit escapeRequested(); }))
        QTableWidget::keyPressEvent(event);
}

// Whole rows are selected, so a click anywhere in a row picks that file.
ListFiles::ListFiles(QWidget* parent) : QTableWidget(parent)
{
    qRegisterMetaType<ListFileMode>("ListFileMode");
    setUpTable(this, QAbstractItemView::SelectRows);
    connect(this, &QTableWidget::cellClicked, this, &ListFiles::onCellActivated);
}

void ListFiles::applyViewConfig(const ListTableViewConfig& settings)
{
    m_viewConfig = settings;
    applyTableView(this, m_viewConfig);
}

QString ListFiles::titleForMode() const
{
    switch (m_mode) {
    case ListFileMode::Load:
        return QStringLiteral("SELECT FILE TO LOAD");
    case ListFileMode::Save:
        return QStringLiteral("SELECT NEW FILE OR CHOOSE EXISTING");
    case ListFileMode::Delete:
        return QStringLiteral("SELECT FILE TO DELETE");
    }
    return QString();
}

// Fails with the table unchanged when no file operations are set or the channel's names cannot be
// listed.
bool ListFiles::refresh(QString& error)
{
    if (!m_listsOps) {
        error = QStringLiteral("List file operations are not configured");
        return false;
    }
    QStringList names;
    if (!m_listsOps->enumerate(m_channel, names, error)) return false;
    rebuild(names);
    return true;
}

void ListFiles::rebuild(const QStringList& names)
{
    // clear() also drops the header labels, so they are set again each time; the second title
    // follows the mode.
    clear();
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("#"), titleForMode()});
    // The number column takes the first configured width when it is at least 1, else 50 pixels.
    const int numberWidth = !m_viewConfig.columnWidths.isEmpty() && m_viewConfig.columnWidths.at(0) >= 1
                                ? m_viewConfig.columnWidths.at(0)
                                : 50;
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    setColumnWidth(0, numberWidth);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    // In Save mode a "+ / new file" row comes first and the names move down one: names a and b
    // give rows "+", "1 a", "2 b".
    const bool withNewFile = m_mode == ListFileMode::Save;
    const int first = withNewFile ? 1 : 0;
    setRowCount(static_cast<int>(names.size()) + first);
    const auto fillRow = [this](int row, const QString& number, const QString& name, bool newFile) {
        setReadOnlyItem(this, row, 0, number);
        setReadOnlyItem(this, row, 1, name);
        // The flag marks the new-file row, so a file that happens to be named "new file" is still
        // told apart from it.
        item(row, 0)->setData(NewFileRole, newFile);
        item(row, 1)->setData(NewFileRole, newFile);
    };
    if (withNewFile) fillRow(0, QStringLiteral("+"), QStringLiteral("new file"), true);
    for (int index = 0; index < names.size(); ++index)
        fillRow(first + index, QString::number(index + 1), names.at(index), false);
    // Starts on the first row, which is the new-file row in Save mode.
    if (rowCount() > 0) setCurrentCell(0, 0);
}

bool ListFiles::selectedItemIsNewFile() const
{
    // The name column's flag is read; no current row or no item means false.
    const QTableWidgetItem* file = currentRow() < 0 ? nullptr : item(currentRow(), 1);
    return file && file->data(NewFileRole).toBool();
}

QString ListFiles::selectedFilename() const
{
    const QTableWidgetItem* file = currentRow() < 0 ? nullptr : item(currentRow(), 1);
    // The new-file row names no file, so it gives an empty string.
    if (!file || file->data(NewFileRole).toBool()) return QString();
    return file->text();
}

// Returns true when a selection was emitted: the new-file row sends an empty name with the flag
// set, a file row sends its name; false with no current row or an empty name.
bool ListFiles::activateCurrent()
{
    if (currentRow() < 0) return false;
    if (selectedItemIsNewFile()) {
        emit fileSelected(m_mode, QString(), true);
        return true;
    }
    const QString name = selectedFilename();
    if (name.isEmpty()) return false;
    emit fileSelected(m_mode, name, false);
    return true;
}

// The clicked row is made current first, since activateCurrent works on the current row.
void ListFiles::onCellActivated(int row, int column)
{
    Q_UNUSED(column)
    setCurrentCell(row, 0);
    activateCurrent();
}

void ListFiles::keyPressEvent(QKeyEvent* event)
{
    if (!handleListKey(
            event, [this] { activateCurrent(); }, [this] { emit escapeRequested(); }))
        QTableWidget::keyPressEvent(event);
}
