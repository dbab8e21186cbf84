// The update package list of the system screen: one row per Manifest found on the removable
// media (index, version, "usb/SD", package file). Touching a row hands its record on through
// loadList; the records stay the list's until its next scan.
#pragma once

#include <QString>
#include <QTableWidget>

#include <memory>

class QKeyEvent;
class fwData;
struct MANIFEST_DATA;

namespace OrvakElec::HandheldGui {

class fwList final : public QTableWidget {
    Q_OBJECT

public:
    // An empty row, cell (0, 0) current.
    explicit fwList(QWidget* parent = nullptr);
    ~fwList() override;

    // Clears the rows; in mode "load" scans the media folder and lists what it found.
    void update_view(unsigned int unused, const QString& mode);
    // Scans `folder`: true when at least one Manifest was found and read. Throws
    // std::runtime_error("Error reading fw files ") when building the list raises anything.
    bool load_list(const QString& folder);

    // The packages of the last scan; null when it found none.
    const fwData* packages() const { return m_data.get(); }

signals:
    void loadList(MANIFEST_DATA* manifest);

public slots:
    void keyPressEvent(QKeyEvent* event) override;
    void onClick(int row, int col);

private:
    void showPackages();

    QString m_mode;
    std::unique_ptr<fwData> m_data;
};

}  // namespace OrvakElec::HandheldGui
