/*
 * Lists the firmware update packages found on a medium in a four-column table and lets a touch
 * pick one. update_view empties the table, and only in the "load" mode does it rebuild it:
 * load_list reads the manifests of the media folder into m_data, then showPackages writes one row
 * per manifest, or a single spanning notice when there are none. A read failure anywhere in
 * load_list comes back as an exception that update_view catches, so the list is left empty and the
 * error is logged. onClick emits loadList with the manifest of the touched row, again only in load
 * mode.
 */
#include "gui_portable/listfirmware.h"

#include "file_table.h"
#include "gui_common/datafw.h"
#include "qtlog/logmanager.h"

#include <QKeyEvent>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace OrvakElec::HandheldGui {
namespace {

const QString kLoadMode = QStringLiteral("load");
constexpr int kRowHeight = 44;

}  // namespace

fwList::fwList(QWidget* parent) : QTableWidget(parent)
{
    // Widths of the #, VERSION, DEVICE and PATH columns, in that order.
    setUpFileTable(this, {50, 100, 100, 500}, kRowHeight);
    // One row exists from the start, so the current cell set below has a cell to land on.
    setRowCount(1);
    connect(this, &QTableWidget::cellClicked, this, &fwList::onClick);
    setCurrentCell(0, 0);
}

fwList::~fwList() = default;

void fwList::update_view(unsigned int, const QString& mode)
{
    m_mode = mode;
    // clear() also drops the header labels, which is why they are set again below on every
    // load-mode refresh.
    clear();
    clearSpans();
    // In any other mode the table stays empty while m_data keeps whatever it held; onClick ignores
    // touches in those modes too.
    if (m_mode != kLoadMode) return;
    setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("VERSION"), QStringLiteral("DEVICE"), QStringLiteral("PATH")});
    try {
        load_list(mediaFolder());
    } catch (const std::exception& error) {
        // A medium that cannot be listed shows no package.
        m_data.reset();
        if (Logger::instance)
            Logger::instance->log(__FILE__, __func__, __LINE__, nullptr, QtCriticalMsg, QStringLiteral("%1"),
                                  QString::fromUtf8(error.what()));
    }
    showPackages();
    setCurrentCell(0, 0);
}

bool fwList::load_list(const QString& folder)
{
    try {
        const QStringList manifests = findManifests(folder);
        if (manifests.isEmpty()) {
            m_data.reset();
            return false;
        }
        m_data = std::make_unique<fwData>(manifests);
        return true;
    } catch (...) {
        // Any failure, not just a std::exception, leaves as runtime_error, so the std::exception
        // handler in update_view always catches it.
        throw std::runtime_error("Error reading fw files ");
    }
}

void fwList::showPackages()
{
    // A null m_data counts as no package, the same as an empty list.
    const int count = m_data ? static_cast<int>(m_data->size()) : 0;
    clearSpans();
    // At least one row is kept so the notice below has a row to span.
    setRowCount(std::max(count, 1));
    if (count == 0) {
        // Told, so an empty medium is not taken for a list still loading.
        setSpan(0, 0, 1, columnCount());
        setReadOnlyItem(this, 0, 0, QStringLiteral("No update package found"));
    }
    for (int row = 0; row < count; ++row) {
        const MANIFEST_DATA& manifest = *m_data->at(static_cast<size_t>(row));
        // Rows are numbered from 0.
        setReadOnlyItem(this, row, 0, QString::number(row));
        setReadOnlyItem(this, row, 1, manifest.version);
        setReadOnlyItem(this, row, 2, QStringLiteral("usb/SD"));
        setReadOnlyItem(this, row, 3, manifest.package);
    }
}

void fwList::keyPressEvent(QKeyEvent* event)
{
    QTableWidget::keyPressEvent(event);
}

void fwList::onClick(int row, int col)
{
    Q_UNUSED(col);
    if (m_mode != kLoadMode) return;
    // The bounds check keeps a touch on the notice row, or on a row past the list, from emitting
    // anything.
    if (m_data && row >= 0 && static_cast<size_t>(row) < m_data->size())
        emit loadList(m_data->at(static_cast<size_t>(row)));
    setCurrentCell(row, 0);
}

}  // namespace OrvakElec::HandheldGui
