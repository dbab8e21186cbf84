// The setup list of the system screen: the setup files the host service keeps for the first
// channel, in one of three modes ("load", "save", "delete"). Touching a row hands its file name
// on through the signal of the mode; the flows that follow belong to the system screen.
#pragma once

#include <QString>
#include <QTableWidget>

class QKeyEvent;

namespace OrvakElec::HandheldGui {

class cfgList final : public QTableWidget {
    Q_OBJECT

public:
    // The first row of mode "save", which asks for a new setup number.
    static const QString kNewEntryText;

    explicit cfgList(QWidget* parent = nullptr);
    ~cfgList() override;

    // Takes `mode` and lists the setup folder for it; the number is not used.
    void update_view(unsigned int unused, const QString& mode);
    const QString& listMode() const { return m_listMode; }

    // The folder the host service keeps the first channel's setups in; empty without a home.
    static QString presetFolder();
    // The setup name a file name stands for: without any ".json", then without any "preset-".
    static QString setupName(const QString& fileName);

signals:
    void loadList(const QString& fileName);
    void saveList(const QString& fileName);
    void deleteList(const QString& fileName);

public slots:
    void keyPressEvent(QKeyEvent* event) override;
    void onClick(int row, int column);

private:
    QString m_listMode;
};

}  // namespace OrvakElec::HandheldGui
