// The two tables of the list screens: ListTable shows the steps of an IListConfig and carries
// out add, delete, new-list and edit requests on it; ListFiles lists one channel's stored files
// for loading, saving or deleting. Both are driven by taps and keys (Return or Enter acts,
// Escape leaves); the editor and the notices belong to the screens. GUI thread only.
//
// Operations that can fail answer false with the sentence for the user in `error` and leave
// the rows as they were.
#pragma once

#include "gui_common/list_config.h"

#include <QMetaType>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVector>

class ListsOps;
class QKeyEvent;

Q_DECLARE_METATYPE(ListEditRequest)

// Geometry and style of either table.
struct ListTableViewConfig {
    QRect geometry;
    // Rows that share the geometry's height.
    int visibleRows = 1;
    // Fixed width of column i; 0 or a missing entry lets the column stretch.
    QVector<int> columnWidths;
    bool showHeader = true;
    // Otherwise the vertical scroll bar shows as needed.
    bool scrollBarAlwaysOn = true;
    QString tableStyle;
    QString headerStyle;
    QString scrollBarStyle;
};

enum class ListFileMode : int {
    Load = 0,
    Save = 1,
    Delete = 2
};
Q_DECLARE_METATYPE(ListFileMode)

class ListTable final : public QTableWidget {
    Q_OBJECT

public:
    explicit ListTable(QWidget* parent = nullptr);

    IListConfig* listConfig() const { return m_config; }
    // The configuration stays the caller's; the rows are rebuilt from it.
    void setListConfig(IListConfig* config);
    void applyViewConfig(const ListTableViewConfig& settings);

    // Recreates every row from the configuration, keeping the current cell where it can.
    void refresh();
    bool newList(QString& error);
    bool addStep(QString& error);
    bool deleteCurrentStep(QString& error);
    // Emits editRequested when the cell can be edited; nothing otherwise.
    void requestEdit(int row, int column);
    bool applyEdit(const ListEditRequest& request, const ListEditValue& value, QString& error);

signals:
    void editRequested(const ListEditRequest& request);
    void escapeRequested();
    void listChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onCellActivated(int row, int column);

private:
    IListConfig* m_config = nullptr;
    ListTableViewConfig m_viewConfig;
};

class ListFiles final : public QTableWidget {
    Q_OBJECT

public:
    // The item data role that marks the "new file" entry of the save mode.
    static constexpr int NewFileRole = Qt::UserRole + 1;

    explicit ListFiles(QWidget* parent = nullptr);

    // The store stays the caller's.
    void setListsOps(ListsOps* listsOps) { m_listsOps = listsOps; }
    ListsOps* listsOps() const { return m_listsOps; }
    // Channel and mode take effect at the next refresh.
    void setChannel(unsigned channel) { m_channel = channel; }
    unsigned channel() const { return m_channel; }
    void setMode(ListFileMode mode) { m_mode = mode; }
    ListFileMode mode() const { return m_mode; }
    void applyViewConfig(const ListTableViewConfig& settings);
    // The title of the file column.
    QString titleForMode() const;

    // Lists the channel's files; on failure the rows stay as they were.
    bool refresh(QString& error);
    void rebuild(const QStringList& names);
    // Empty for the "new file" entry or without a current row.
    QString selectedFilename() const;
    bool selectedItemIsNewFile() const;
    // Emits fileSelected for the current row; false when there is nothing to choose.
    bool activateCurrent();

signals:
    void fileSelected(ListFileMode mode, const QString& filename, bool newFile);
    void escapeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onCellActivated(int row, int column);

private:
    ListsOps* m_listsOps = nullptr;
    unsigned m_channel = 0;
    ListFileMode m_mode = ListFileMode::Load;
    ListTableViewConfig m_viewConfig;
};
