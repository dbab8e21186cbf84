/*
 * A touch table of the preset files in the preset folder, filled again for each mode (load, save
 * or delete). A click on a row emits the mode's signal with the text of that row's file column. In
 * save mode, row 0 is an extra entry for a new name.
 */
#include "gui_portable/listcfg.h"

#include "file_table.h"
#include "host_utils/kavri_path.h"

#include <QDir>
#include <QKeyEvent>
#include <QStringList>
#include <QTableWidgetItem>

namespace OrvakElec::HandheldGui {
namespace {

const QString kLoadMode = QStringLiteral("load");
const QString kSaveMode = QStringLiteral("save");
const QString kDeleteMode = QStringLiteral("delete");
constexpr int kRowHeight = 66;
constexpr int kFileColumn = 2;

// The third column's title by mode; empty for a mode the list does not know.
QString fileTitle(const QString& mode)
{
    if (mode == kLoadMode) return QStringLiteral("PRESET TO LOAD");
    if (mode == kSaveMode) return QStringLiteral("NEW OR EXISTING PRESET");
    if (mode == kDeleteMode) return QStringLiteral("SELECT PRESET TO DELETE");
    return QString();
}

}  // namespace

const QString cfgList::kNewEntryText = QStringLiteral("Click here to enter file name");

cfgList::cfgList(QWidget* parent) : QTableWidget(parent)
{
    setUpFileTable(this, {50, 100, 500}, kRowHeight);
    connect(this, &QTableWidget::cellClicked, this, &cfgList::onClick);
}

cfgList::~cfgList() = default;

// When CKavriPath yields no path, the folder is empty, and update_view treats that as no files.
QString cfgList::presetFolder()
{
    const CKavriPath home("/orvak/preset");
    if (!home.get_path()) return QString();
    return QString::fromUtf8(home.get_path()) + QStringLiteral("/1");
}

// Removes every occurrence of ".json" and "preset-" anywhere in the name, so "preset-a.json" gives
// "a".
QString cfgList::setupName(const QString& fileName)
{
    QString name = fileName;
    name.remove(QStringLiteral(".json"), Qt::CaseSensitive);
    name.remove(QStringLiteral("preset-"), Qt::CaseSensitive);
    return name;
}

void cfgList::update_view(unsigned int, const QString& mode)
{
    m_listMode = mode;
    // clear drops the header items as well, which is why the labels are set again after it.
    clear();
    setRowCount(0);
    setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("STORAGE"), fileTitle(mode)});
    // An unknown mode leaves the table with no rows, and onClick then ignores every click.
    if (fileTitle(mode).isEmpty()) return;

    const QString folder = presetFolder();
    const QStringList files = folder.isEmpty() ? QStringList()
                                               : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files,
                                                                        QDir::Name | QDir::IgnoreCase);
    const bool saving = mode == kSaveMode;
    // In save mode the file rows move down one to make room for the new-name entry: three files
    // fill rows 1 to 3 below it.
    const int first = saving ? 1 : 0;
    setRowCount(first + files.size());
    if (saving) {
        setReadOnlyItem(this, 0, 0, QStringLiteral("+"));
        setReadOnlyItem(this, 0, 1, QStringLiteral("system"));
        setReadOnlyItem(this, 0, kFileColumn, kNewEntryText);
    }
    for (int index = 0; index < files.size(); ++index) {
        const int row = first + index;
        // When saving, every row is marked "+"; in the other modes rows are numbered from 1.
        setReadOnlyItem(this, row, 0, saving ? QStringLiteral("+") : QString::number(index + 1));
        setReadOnlyItem(this, row, 1, QStringLiteral("usb/SD"));
        setReadOnlyItem(this, row, kFileColumn, files.at(index));
    }
}

void cfgList::keyPressEvent(QKeyEvent* event)
{
    QTableWidget::keyPressEvent(event);
}

void cfgList::onClick(int row, int /*column*/)
{
    if (fileTitle(m_listMode).isEmpty()) return;
    // Any mode other than load or save reaching this point is delete, because fileTitle has
    // already turned away unknown modes.
    if (const QTableWidgetItem* file = item(row, kFileColumn)) {
        const QString name = file->text();
        if (m_listMode == kLoadMode)
            emit loadList(name);
        else if (m_listMode == kSaveMode)
            emit saveList(name);
        else
            emit deleteList(name);
    }
    // The row is selected even when its file cell is empty.
    setCurrentCell(row, 0);
}

}  // namespace OrvakElec::HandheldGui
