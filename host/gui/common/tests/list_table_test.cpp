// The step table and the file list of the list screens, offscreen: taps and keys, rows kept in
// step with the configuration (single-row changes keep the other rows' items), the file rows
// of each mode, and the view settings.
#include "gui_common/list_table.h"
#include "gui_common/lists_ops.h"
#include "list_screen.h"
#include "testsupport/qt_test.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <string>

namespace {

using kavri::testsupport::tap;
using kavri::testsupport::TempRoot;

// Set on items before a change, so the test can tell kept items from recreated ones.
constexpr int kOldItemRole = Qt::UserRole + 7;

// Every helper-built configuration covers 600 by 400 pixels, so the default of 8 visible rows
// gives rows 400 / 8 = 50 pixels high, as the view-config test checks.
ListTableViewConfig viewConfig(int visibleRows = 8)
{
    ListTableViewConfig settings;
    settings.geometry = QRect(0, 0, 600, 400);
    settings.visibleRows = visibleRows;
    return settings;
}

void tapCell(QTableWidget& table, int row, int column)
{
    // A failed ASSERT here only returns from this helper, so the calling test goes on with its
    // later checks.
    ASSERT_NE(table.item(row, column), nullptr);
    // The tap goes to the viewport at the cell's centre because the table's own widget rect
    // includes the headers.
    tap(table.viewport(), table.visualItemRect(table.item(row, column)).center());
}

void pressKey(QWidget& widget, int key)
{
    // Takes an int so that callers can loop over initializer lists of Qt key values.
    QTest::keyClick(&widget, static_cast<Qt::Key>(key));
}

// Expects an item in every cell and dereferences it without a check; a row without items would
// crash here.
void markRows(QTableWidget& table)
{
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column)
            table.item(row, column)->setData(kOldItemRole, true);
}

// Returns false if any cell has no item or has an item without the mark, which is the case for
// every item created after markRows.
bool rowKept(const QTableWidget& table, int row)
{
    for (int column = 0; column < table.columnCount(); ++column) {
        const QTableWidgetItem* item = table.item(row, column);
        if (!item || !item->data(kOldItemRole).toBool()) return false;
    }
    return true;
}

// Every cell shows the configuration's text in a read-only item.
void expectRowsMatch(const QTableWidget& table, const IListConfig& config)
{
    // Columns are counted from the configuration, not the table, so any extra table column would
    // go unchecked.
    ASSERT_EQ(table.rowCount(), config.rowCount());
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < config.columnCount(); ++column) {
            const QTableWidgetItem* item = table.item(row, column);
            ASSERT_NE(item, nullptr) << row << "," << column;
            EXPECT_EQ(item->text(), config.cellText(row, column)) << row << "," << column;
            EXPECT_FALSE(item->flags() & Qt::ItemIsEditable) << row << "," << column;
        }
}

// Pairs row and column so a test can compare the whole position in one EXPECT_EQ; (-1, -1) means
// no current cell.
std::pair<int, int> currentCell(const QTableWidget& table)
{
    return {table.currentRow(), table.currentColumn()};
}

// The spies are members built with the fixture, before SetUp runs, so they also record the
// listChanged that newList emits there: a fresh test starts with one change.
class ListTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view configuration is applied before the list is attached and filled, so the first
        // rows already get its row height and column widths.
        m_table.applyViewConfig(viewConfig());
        m_table.setListConfig(&m_list.config);
        QString error;
        ASSERT_TRUE(m_table.newList(error)) << error.toStdString();
        m_table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_table));
    }

    void growTo(int steps)
    {
        // A failed ASSERT inside the loop ends growTo, not the test, so callers that rely on the
        // row count should check it themselves.
        QString error;
        while (m_table.rowCount() < steps) ASSERT_TRUE(m_table.addStep(error)) << error.toStdString();
    }

    ListScreen m_list{listLimits()};  // outlives the table that shows it
    // Declared after m_list, so it is destroyed first and never shows a configuration whose steps
    // are already freed.
    ListTable m_table;
    QSignalSpy m_edits{&m_table, &ListTable::editRequested};
    QSignalSpy m_changes{&m_table, &ListTable::listChanged};
    // Counts every move of the current cell, so the tests can check that an update's own moves
    // emit nothing.
    QSignalSpy m_currentMoves{&m_table, &QTableWidget::currentCellChanged};
};

TEST_F(ListTableTest, ANewListShowsOneStepWithItsFirstValueCellCurrent)
{
    // newList has already put one default step into the configuration, and the table shows it.
    expectRowsMatch(m_table, m_list.config);
    EXPECT_EQ(m_table.rowCount(), 1);
    EXPECT_EQ(m_table.horizontalHeaderItem(4)->text(), QStringLiteral("Adv."));
    EXPECT_EQ(currentCell(m_table), std::make_pair(0, 1));
    EXPECT_EQ(m_changes.count(), 1);
    // No cell is edited in place; every edit goes out as an editRequested signal.
    EXPECT_EQ(m_table.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(ListTableTest, ATapOnStepAsksNothingAndOnAdvanceAsksForRunOrWait)
{
    growTo(3);
    // Column 0 holds the step number, so a tap there asks for nothing.
    tapCell(m_table, 2, 0);
    EXPECT_EQ(m_edits.count(), 0);

    tapCell(m_table, 2, 4);
    ASSERT_EQ(m_edits.count(), 1);
    const auto request = m_edits.at(0).at(0).value<ListEditRequest>();
    EXPECT_EQ(request.kind, Choice);
    EXPECT_EQ(request.row, 2);
    EXPECT_EQ(request.column, 4);
    // The Advance column asks for a choice between the two units and no free value.
    EXPECT_EQ(request.units, (QStringList{"Run", "Wait"}));
}

TEST_F(ListTableTest, ReturnAndEnterAskForTheCurrentCellEscapeLeavesArrowsMove)
{
    QSignalSpy escapes(&m_table, &ListTable::escapeRequested);
    growTo(2);
    m_table.setCurrentCell(0, 1);
    // Both keys are pressed on the current cell (0, 1), so both send a request; the second one is
    // a frequency request because column 1 is the frequency column.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) pressKey(m_table, key);
    ASSERT_EQ(m_edits.count(), 2);
    EXPECT_EQ(m_edits.at(1).at(0).value<ListEditRequest>().kind, Frequency);
    EXPECT_EQ(escapes.count(), 0);

    pressKey(m_table, Qt::Key_Escape);
    EXPECT_EQ(escapes.count(), 1);
    pressKey(m_table, Qt::Key_Down);
    // Escape only asks to leave and does not move the cell; Down then moves from row 0 to row 1 in
    // the same column.
    EXPECT_EQ(currentCell(m_table), std::make_pair(1, 1));
}

TEST_F(ListTableTest, AddingAStepAddsOneRowAndKeepsTheOthersItems)
{
    growTo(3);
    markRows(m_table);
    m_changes.clear();
    m_currentMoves.clear();
    QString error;
    // Three rows plus the new step gives four rows, and the new row 3 becomes current in its first
    // value column.
    ASSERT_TRUE(m_table.addStep(error)) << error.toStdString();

    expectRowsMatch(m_table, m_list.config);
    EXPECT_EQ(currentCell(m_table), std::make_pair(3, 1));
    EXPECT_EQ(m_changes.count(), 1);
    EXPECT_EQ(m_currentMoves.count(), 0);  // the update's own moves stay quiet
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(rowKept(m_table, row)) << row;
    // The update switches off repaints and signals while it runs; these two checks show that both
    // are switched back on afterwards.
    EXPECT_TRUE(m_table.updatesEnabled());
    EXPECT_FALSE(m_table.signalsBlocked());
}

TEST_F(ListTableTest, DeletingNeedsACurrentRowAndRenumbersTheRowsBelow)
{
    growTo(4);
    // (-1, -1) clears the current cell, so there is no row for the delete to use.
    m_table.setCurrentCell(-1, -1);
    m_changes.clear();
    QString error;
    EXPECT_FALSE(m_table.deleteCurrentStep(error));
    EXPECT_EQ(error, QStringLiteral("Select a valid list row"));
    EXPECT_EQ(m_table.rowCount(), 4);
    EXPECT_EQ(m_changes.count(), 0);

    // The last of four: the new last row becomes current, in the same column.
    m_table.setCurrentCell(3, 2);
    // With four rows, deleting row 3 leaves rows 0 to 2, so the cell moves to (2, 2).
    ASSERT_TRUE(m_table.deleteCurrentStep(error)) << error.toStdString();
    EXPECT_EQ(currentCell(m_table), std::make_pair(2, 2));
    EXPECT_EQ(m_changes.count(), 1);
    expectRowsMatch(m_table, m_list.config);

    // A middle row: the rows below show their new step numbers, the one above keeps its items.
    markRows(m_table);
    m_currentMoves.clear();
    m_table.setCurrentCell(1, 3);
    // The earlier clear drops moves from before the mark; this one drops the setCurrentCell move,
    // so only the delete's own moves could be counted.
    m_currentMoves.clear();
    ASSERT_TRUE(m_table.deleteCurrentStep(error)) << error.toStdString();
    expectRowsMatch(m_table, m_list.config);
    // Row 1 now holds the step that was third; it shows "2" because the step numbers follow the
    // row positions.
    EXPECT_EQ(m_table.item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_TRUE(rowKept(m_table, 0));
    // The current cell stays at (1, 3), on the step that moved up into the deleted row.
    EXPECT_EQ(currentCell(m_table), std::make_pair(1, 3));
    EXPECT_EQ(m_currentMoves.count(), 0);
}

TEST_F(ListTableTest, RefreshAfterTheListShrankRecreatesEveryRowAndClampsTheCurrentCell)
{
    growTo(8);
    m_table.setCurrentCell(7, 2);
    markRows(m_table);
    QString error;
    while (m_list.config.rowCount() > 3) ASSERT_TRUE(m_list.config.deleteRow(0, error));

    m_table.refresh();
    expectRowsMatch(m_table, m_list.config);
    // The current row 7 no longer exists and is clamped to the last row, 2, while column 2 is
    // kept.
    EXPECT_EQ(currentCell(m_table), std::make_pair(2, 2));
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(m_table.item(row, 0)->data(kOldItemRole).toBool()) << row;
}

TEST_F(ListTableTest, AnEditChangesOnlyItsRowAndARefusedEditNothing)
{
    growTo(3);
    markRows(m_table);
    m_changes.clear();
    ListEditRequest request;
    ASSERT_TRUE(m_list.config.getEditRequest(1, 4, request));
    QString error;
    // "Maybe" is not one of Run or Wait, so the configuration refuses it and the table keeps its
    // row and emits nothing.
    EXPECT_FALSE(m_table.applyEdit(request, ListEditValue{QStringLiteral("Maybe"), QString()}, error));
    EXPECT_EQ(error, QStringLiteral("Advance must be Run or Wait"));
    EXPECT_EQ(m_changes.count(), 0);
    EXPECT_EQ(m_table.item(1, 4)->text(), QStringLiteral("Run"));

    // The same request is used again, this time with an allowed unit.
    ASSERT_TRUE(m_table.applyEdit(request, ListEditValue{QStringLiteral("Wait"), QString()}, error));
    EXPECT_EQ(m_table.item(1, 4)->text(), QStringLiteral("Wait"));
    EXPECT_EQ(currentCell(m_table), std::make_pair(1, 4));
    EXPECT_EQ(m_changes.count(), 1);
    // Row 1 also counts as kept, so the edit changes the text of the existing items instead of
    // replacing them.
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(rowKept(m_table, row)) << row;
}

TEST(ListTableWithoutConfiguration, EveryChangeIsRefusedAndNothingIsAsked)
{
    ListTable table;
    QSignalSpy edits(&table, &ListTable::editRequested);
    QSignalSpy changes(&table, &ListTable::listChanged);
    QString error;
    EXPECT_FALSE(table.newList(error));
    EXPECT_EQ(error, QStringLiteral("List configuration is not set"));
    error.clear();
    EXPECT_FALSE(table.addStep(error));
    EXPECT_EQ(error, QStringLiteral("List configuration is not set"));
    error.clear();
    EXPECT_FALSE(table.deleteCurrentStep(error));
    EXPECT_EQ(error, QStringLiteral("List configuration is not set"));
    error.clear();
    EXPECT_FALSE(table.applyEdit(ListEditRequest{}, ListEditValue{}, error));
    EXPECT_EQ(error, QStringLiteral("List configuration is not set"));
    // Without a configuration there is no cell to describe, so requestEdit emits nothing and
    // refresh leaves the table empty.
    table.requestEdit(0, 1);
    table.refresh();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(table.listConfig(), nullptr);
}

class ListFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_files.applyViewConfig(viewConfig());
        m_files.setListsOps(&m_store);
        m_files.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_files));
    }

    void refreshAs(ListFileMode mode)
    {
        m_files.setMode(mode);
        QString error;
        ASSERT_TRUE(m_files.refresh(error)) << error.toStdString();
    }

    QString text(int row, int column) const
    {
        const QTableWidgetItem* item = m_files.item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }

    TempRoot m_root{false};
    // The store's base folder sits inside the temporary root; each channel has its own numbered
    // subfolder below it, and channel 0 uses "1".
    ListsOps m_store{QString::fromStdString(m_root.file("orvak/list"))};
    ListFiles m_files;
    QSignalSpy m_selected{&m_files, &ListFiles::fileSelected};
    QSignalSpy m_escapes{&m_files, &ListFiles::escapeRequested};
};

TEST_F(ListFilesTest, SaveModeOffersANewFileFirstThenTheNumberedNames)
{
    ASSERT_TRUE(m_root.writeFile("orvak/list/1/a.json", "{}"));
    // With "B.json" and "a.json", B sorts first, so the order is case-sensitive with capitals
    // first.
    ASSERT_TRUE(m_root.writeFile("orvak/list/1/B.json", "{}"));
    refreshAs(ListFileMode::Save);

    // Two files plus the "+" row for a new file.
    ASSERT_EQ(m_files.rowCount(), 3);
    const QString shown[3][2] = {{"+", "new file"}, {"1", "B.json"}, {"2", "a.json"}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column) {
            EXPECT_EQ(text(row, column), shown[row][column]) << row << "," << column;
            EXPECT_EQ(m_files.item(row, column)->data(ListFiles::NewFileRole).toBool(), row == 0);
        }
    EXPECT_EQ(m_files.horizontalHeaderItem(1)->text(), QStringLiteral("SELECT NEW FILE OR CHOOSE EXISTING"));
    // The new-file row starts as current, so selectedFilename is empty until an existing file is
    // chosen.
    EXPECT_EQ(currentCell(m_files), std::make_pair(0, 0));
    EXPECT_TRUE(m_files.selectedItemIsNewFile());
    EXPECT_EQ(m_files.selectedFilename(), QString());

    tapCell(m_files, 0, 1);
    ASSERT_EQ(m_selected.count(), 1);
    EXPECT_EQ(m_selected.at(0).at(0).value<ListFileMode>(), ListFileMode::Save);
    EXPECT_EQ(m_selected.at(0).at(1).toString(), QString());
    // The signal carries the mode, the file name (empty for the new-file row) and whether the
    // new-file row was chosen.
    EXPECT_TRUE(m_selected.at(0).at(2).toBool());

    tapCell(m_files, 2, 1);
    ASSERT_EQ(m_selected.count(), 2);
    EXPECT_EQ(m_selected.at(1).at(1).toString(), QStringLiteral("a.json"));
    EXPECT_FALSE(m_selected.at(1).at(2).toBool());
    // A tap in column 1 still makes column 0 of that row current.
    EXPECT_EQ(currentCell(m_files), std::make_pair(2, 0));
    EXPECT_EQ(m_files.selectedFilename(), QStringLiteral("a.json"));
}

TEST_F(ListFilesTest, LoadAndDeleteModesListOnlyTheFilesAndReturnChoosesTheCurrent)
{
    refreshAs(ListFileMode::Load);
    // The channel 0 folder is empty, so Load lists nothing; with no current row, Return emits
    // nothing and activateCurrent fails.
    EXPECT_EQ(m_files.rowCount(), 0);
    EXPECT_EQ(m_files.horizontalHeaderItem(1)->text(), QStringLiteral("SELECT FILE TO LOAD"));
    pressKey(m_files, Qt::Key_Return);
    EXPECT_FALSE(m_files.activateCurrent());
    EXPECT_EQ(m_selected.count(), 0);

    ASSERT_TRUE(m_root.writeFile("orvak/list/2/Only.json", "{}"));
    // Channel 1 reads folder "2", where the file was written.
    m_files.setChannel(1);
    refreshAs(ListFileMode::Delete);
    EXPECT_EQ(m_files.horizontalHeaderItem(1)->text(), QStringLiteral("SELECT FILE TO DELETE"));
    ASSERT_EQ(m_files.rowCount(), 1);
    // Load and Delete have no new-file row, so the numbering starts at the first file.
    EXPECT_EQ(text(0, 0), QStringLiteral("1"));
    pressKey(m_files, Qt::Key_Enter);
    ASSERT_EQ(m_selected.count(), 1);
    EXPECT_EQ(m_selected.at(0).at(0).value<ListFileMode>(), ListFileMode::Delete);
    EXPECT_EQ(m_selected.at(0).at(1).toString(), QStringLiteral("Only.json"));
}

TEST_F(ListFilesTest, AFailedRefreshKeepsTheRowsAndEscapeLeaves)
{
    ASSERT_TRUE(m_root.writeFile("orvak/list/1/Kept.json", "{}"));
    refreshAs(ListFileMode::Load);
    // A plain file takes the place of the channel 2 folder ("3"), so the store cannot create that
    // folder.
    ASSERT_TRUE(m_root.writeFile("orvak/list/3", "a file where the folder belongs"));
    m_files.setChannel(2);
    QString error;
    EXPECT_FALSE(m_files.refresh(error));
    EXPECT_EQ(error, QStringLiteral("Failed to create list directory"));
    // The failed refresh leaves the channel 0 rows as they were.
    EXPECT_EQ(text(0, 1), QStringLiteral("Kept.json"));

    ListFiles unconfigured;
    EXPECT_FALSE(unconfigured.refresh(error));
    EXPECT_EQ(error, QStringLiteral("List file operations are not configured"));

    pressKey(m_files, Qt::Key_Escape);
    EXPECT_EQ(m_escapes.count(), 1);
    EXPECT_EQ(m_selected.count(), 0);
}

TEST(ListFileTitles, EachModeHasItsTitleAndOthersNone)
{
    ListFiles files;
    EXPECT_EQ(files.mode(), ListFileMode::Load);
    // 7 is not one of the modes these tests use, and such a mode gets no title.
    files.setMode(static_cast<ListFileMode>(7));
    EXPECT_EQ(files.titleForMode(), QString());
}

// The row height and column widths both widgets take from a view configuration.
TEST(ListViewConfig, VisibleRowsShareTheHeightAndWidthsFixTheirColumns)
{
    ListScreen list{listLimits()};
    ListTable table;
    ListFiles files;
    const int defaultHeight = table.verticalHeader()->defaultSectionSize();
    for (QTableWidget* widget : {static_cast<QTableWidget*>(&table), static_cast<QTableWidget*>(&files)}) {
        // Calls each widget's own applyViewConfig, chosen by a cast to the real class.
        auto apply = [widget](const ListTableViewConfig& settings) {
            if (auto* asTable = qobject_cast<ListTable*>(widget))
                asTable->applyViewConfig(settings);
            else
                qobject_cast<ListFiles*>(widget)->applyViewConfig(settings);
        };
        apply(viewConfig(0));
        // Zero visible rows leave the default row height unchanged.
        EXPECT_EQ(widget->verticalHeader()->defaultSectionSize(), defaultHeight);
        ListTableViewConfig settings = viewConfig(8);
        settings.showHeader = false;
        settings.scrollBarAlwaysOn = false;
        apply(settings);
        // 400 pixels over 8 visible rows gives 50.
        EXPECT_EQ(widget->verticalHeader()->defaultSectionSize(), 50);
        EXPECT_EQ(widget->geometry(), QRect(0, 0, 600, 400));
        EXPECT_TRUE(widget->horizontalHeader()->isHidden());
        EXPECT_EQ(widget->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    ListTableViewConfig settings = viewConfig(8);
    // A non-zero width fixes its column to that width; 0 leaves the column stretching, and columns
    // past the end of the list (column 3 here) stretch too.
    settings.columnWidths = {40, 0, 120};
    table.applyViewConfig(settings);
    table.setListConfig(&list.config);
    QString error;
    ASSERT_TRUE(table.newList(error));
    EXPECT_EQ(table.rowHeight(0), 50);
    const QHeaderView* header = table.horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(table.columnWidth(0), 40);
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Fixed);
    EXPECT_EQ(table.columnWidth(2), 120);
    EXPECT_EQ(header->sectionResizeMode(3), QHeaderView::Stretch);

    // rebuild fills the file rows directly from the given names, without the file store.
    files.rebuild({QStringLiteral("x.json")});
    // Without configured widths, column 0 of the file list is 50 pixels wide.
    EXPECT_EQ(files.columnWidth(0), 50);
    EXPECT_EQ(files.rowHeight(0), 50);
    settings.columnWidths = {70};
    files.applyViewConfig(settings);
    files.rebuild({QStringLiteral("x.json")});
    EXPECT_EQ(files.columnWidth(0), 70);
    EXPECT_EQ(files.horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
}

}  // namespace
