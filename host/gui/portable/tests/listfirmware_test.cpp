// The update package list over media that are real folders under a temporary KAVRI_ROOT.
#include "gui_portable/listfirmware.h"

#include "gui_common/datafw.h"
#include "testsupport/qt_test.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidgetItem>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using OrvakElec::HandheldGui::fwList;

class PackageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        // The parent window is larger than the list's expected 1060x265, so the geometry check
        // tests the list's own size.
        m_window.resize(1100, 300);
        // Every loadList emission is recorded in order, so tests can count the choices and compare
        // the pointers.
        QObject::connect(&m_list, &fwList::loadList, [this](MANIFEST_DATA* manifest) { m_chosen.push_back(manifest); });
        m_window.show();
    }

    void manifest(const std::string& folder, const std::string& json)
    {
        // A manifest is written to media/kavri/<folder>/Manifest. The folder may be nested, as in
        // sd/updates/2026.
        ASSERT_TRUE(m_root.writeFile("media/kavri/" + folder + "/Manifest", json));
    }
    std::vector<QString> row(int index) const
    {
        std::vector<QString> texts;
        for (int column = 0; column < m_list.columnCount(); ++column) {
            const QTableWidgetItem* item = m_list.item(index, column);
            // A missing item reads as an empty string, so unfilled cells compare equal to "".
            texts.push_back(item ? item->text() : QString());
        }
        return texts;
    }
    // Taps the middle of a row.
    void tapRow(int index)
    {
        // The tap goes to the centre of column 1, inside the row and away from the narrow index
        // column.
        const QRect cell = m_list.visualRect(m_list.model()->index(index, 1));
        tap(m_list.viewport(), cell.center());
    }

    TempRoot m_root;
    QWidget m_window;
    // The list is parented to m_window, which deletes it. It is declared after m_window, so the
    // parent already exists when the list is built.
    fwList& m_list = *new fwList(&m_window);
    std::vector<MANIFEST_DATA*> m_chosen;
};

TEST_F(PackageListTest, LooksAsTheSystemScreenNeedsIt)
{
    EXPECT_EQ(m_list.geometry(), QRect(0, 0, 1060, 265));
    EXPECT_EQ(m_list.rowCount(), 1);
    EXPECT_EQ(m_list.columnCount(), 4);
    EXPECT_EQ(m_list.currentRow(), 0);
    EXPECT_EQ(m_list.currentColumn(), 0);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(m_list.horizontalHeader()->sectionResizeMode(column), QHeaderView::Fixed) << column;
        // The first three columns are fixed at 50, 100 and 100 pixels. The fourth fills the rest
        // through stretchLastSection.
        EXPECT_EQ(m_list.columnWidth(column), (std::vector<int>{50, 100, 100})[static_cast<size_t>(column)]);
    }
    EXPECT_TRUE(m_list.horizontalHeader()->stretchLastSection());
    EXPECT_EQ(m_list.rowHeight(0), 44);
    EXPECT_FALSE(m_list.horizontalHeader()->isVisible());
    EXPECT_FALSE(m_list.verticalHeader()->isVisible());
    EXPECT_TRUE(m_list.showGrid());
    EXPECT_EQ(m_list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(m_list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(m_list.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(m_list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(m_list.verticalScrollBar()->styleSheet().contains("width:48px"));
    EXPECT_TRUE(m_list.verticalScrollBar()->styleSheet().contains(":/arrow_dn_list.png"));
    // The highlight is the same in every colour group, so a selected row looks the same with or
    // without focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(m_list.palette().color(group, QPalette::Highlight), QColor(Qt::darkGray)) << group;
        EXPECT_EQ(m_list.palette().color(group, QPalette::HighlightedText), QColor(Qt::white)) << group;
    }
}

TEST_F(PackageListTest, NoMediumListsNothingAndATouchStartsNothing)
{
    // Two cases are covered: no medium folder at all, then a folder with no Manifest.
    for (const bool folderThere : {false, true}) {
        if (folderThere) ASSERT_TRUE(m_root.makeFolder("media/kavri/usb/empty"));
        m_list.update_view(0, "load");
        EXPECT_EQ(m_list.packages(), nullptr);
        EXPECT_EQ(m_list.rowCount(), 1);
        // Told across the whole row, so an empty medium is not taken for a list not read yet.
        EXPECT_EQ(row(0), (std::vector<QString>{"No update package found", "", "", ""}));
        // The message spans all four columns, which is why cells 1 to 3 read empty.
        EXPECT_EQ(m_list.columnSpan(0, 0), 4);
        EXPECT_EQ(m_list.horizontalHeaderItem(1)->text(), "VERSION");
        // Both a real tap and a direct onClick are tried, and neither may emit loadList.
        tapRow(0);
        m_list.onClick(0, 0);
        EXPECT_TRUE(m_chosen.empty());
    }
}

TEST_F(PackageListTest, EachManifestIsARowAndATouchChoosesIt)
{
    manifest("usb", R"({"name":"ZRX","version":"1.2","package":"zrx_module_1.2.tar.gz"})");
    // This manifest sits three folders deep and has a components array, and it is still listed.
    manifest("sd/updates/2026", R"({"name":"FW","version":"3.0","package":"patch.tar.gz","components":[{}]})");
    m_list.update_view(0, "load");
    ASSERT_NE(m_list.packages(), nullptr);
    ASSERT_EQ(m_list.rowCount(), 2);
    EXPECT_EQ(m_list.columnSpan(0, 0), 1);
    // Column 0 holds the row's index as text.
    EXPECT_EQ(row(0)[0], "0");
    EXPECT_EQ(row(1)[0], "1");
    // The walk's order decides which is first.
    std::set<std::vector<QString>> shown;
    // The rows go into a set, so the comparison does not depend on the order in which they were
    // found.
    for (int index = 0; index < 2; ++index) shown.insert({row(index)[1], row(index)[2], row(index)[3]});
    // Column 2 reads "usb/SD" for both packages, the one under usb and the one under sd alike.
    EXPECT_EQ(shown, (std::set<std::vector<QString>>{{"1.2", "usb/SD", "zrx_module_1.2.tar.gz"},
                                                     {"3.0", "usb/SD", "patch.tar.gz"}}));
    EXPECT_EQ(m_list.currentRow(), 0);
    expectScreenshot(saveScreenshot(&m_list, "two_packages"), QSize(1060, 265));

    tapRow(1);
    ASSERT_EQ(m_chosen.size(), 1u);
    // The emitted pointer is the same object held in packages(), not a copy.
    EXPECT_EQ(m_chosen[0], m_list.packages()->at(1));
    EXPECT_EQ(m_chosen[0]->version, row(1)[1]);
    EXPECT_EQ(m_list.currentRow(), 1);
    // Row 2 is past the two packages, so no signal is emitted.
    m_list.onClick(2, 0);  // past the packages
    EXPECT_EQ(m_chosen.size(), 1u);

    // Another mode clears the rows and chooses nothing.
    m_list.update_view(0, "save");
    // Any mode other than "load" leaves one row of four empty cells.
    EXPECT_EQ(row(0), (std::vector<QString>(4)));
    m_list.onClick(0, 0);
    EXPECT_EQ(m_chosen.size(), 1u);
}

TEST_F(PackageListTest, MalformedManifestShowsOnlyItsIndex)
{
    // The JSON is cut off, so it cannot be parsed.
    manifest("usb", "{\"name\": \"FW\", ");
    m_list.update_view(0, "load");
    ASSERT_EQ(m_list.rowCount(), 1);
    // The unreadable manifest still gets a row with its index and medium, with empty version and
    // package.
    EXPECT_EQ(row(0), (std::vector<QString>{"0", "", "usb/SD", ""}));
    // A click in column 3 chooses the row too.
    m_list.onClick(0, 3);
    ASSERT_EQ(m_chosen.size(), 1u);
    // The chosen entry's name gives PackageKind::Unknown.
    EXPECT_EQ(packageKind(m_chosen[0]->name), PackageKind::Unknown);

    // The medium is taken out: the next scan lists nothing.
    ASSERT_TRUE(removeTree(m_root.file("media/kavri/usb")));
    // Each update_view scans the media again, so a removed folder stops being listed.
    m_list.update_view(0, "load");
    EXPECT_EQ(m_list.packages(), nullptr);
    EXPECT_EQ(row(0), (std::vector<QString>{"No update package found", "", "", ""}));
}

}  // namespace
