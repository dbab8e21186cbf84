// The system screen: the current channel's identity, temperature, options and versions, the
// five sub-views (store, recall and erase of setups, the LAN panel, update packages) and the
// factory preset. Its 5 s timer keeps running while other screens are shown: it refreshes the
// temperature and the battery level and runs the battery protection for the whole program.
#pragma once

#include "gui_portable/iguiscreen.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class EventHandler;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;
struct KAVRI_CONFIG;
struct MANIFEST_DATA;

namespace OrvakElec::HandheldGui {

class MainWindow;
class cfgList;
class ethScreen;
class fwList;

class systemScreen final : public IGuiScreen {
public:
    static constexpr int kRefreshMs = 5000;

    // `parent` is the main window; the group boxes are its children.
    systemScreen(QWidget* parent, std::vector<STATE> states);
    // Stops the timer and deletes the buttons, the two lists and the LAN panel.
    ~systemScreen() override;

    // Only the status bar.
    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;

    // Fills the information labels from the current channel's working copy.
    void postInit();
    // The timer's target: temperature, battery level and battery protection.
    void updateValues();
    // Shows the sub-view of `state` (STATE_FW_UPDATE to STATE_ERASE).
    void update_controls(STATE state);

    void onStoreButton();
    void onRecallButton();
    void onPresetButton();
    void onEraseButton();
    void onLanButton();
    void onUpdButton();
    // A package chosen in the package list: its question, then its flow.
    void onMsgLoadFWList(MANIFEST_DATA* manifest);
    // A setup file chosen in the setup list, by mode.
    void onMsgLoadCfgList(const QString& fileName);
    void onMsgSaveCfgList(const QString& fileName);
    void onMsgDeleteCfgList(const QString& fileName);

    STATE currentState() const { return m_currentState; }
    QTimer* refreshTimer() const { return m_timer.get(); }
    bool batteryProtection() const { return m_protection; }

private:
    KAVRI_CONFIG* workingCopy() const;
    EventHandler* eventHandler() const;
    int channelCount() const;
    // `chosen` pressed, the other buttons not, then its sub-view.
    void choose(QPushButton* chosen, STATE state);
    std::vector<QLabel*> labels() const;
    // The toast "command send failure", when the window has a toast.
    void reportSendFailure() const;
    // The setup number typed on the keypad; empty when nothing was entered.
    QString askSetupNumber() const;
    // The identity, option and version labels from the working copy.
    void showIdentity();
    // Protection ends: the toast goes; with `recover`, the factory setup and a refresh follow.
    void leaveProtection(bool recover);

    MainWindow* m_mainWindow;
    QGroupBox* m_infoGroup;
    QGroupBox* m_stateGroup;
    QGroupBox* m_subViewArea;
    std::vector<QLabel*> m_titles;
    QLabel* m_model;
    QLabel* m_serial;
    QLabel* m_temperature;
    QLabel* m_options;
    QLabel* m_versions;
    QLabel* m_calibrationDate;
    // Store, Recall, Preset, Erase, LAN settings, Update SW.
    std::vector<QPointer<QPushButton>> m_buttons;
    QPointer<fwList> m_packages;
    QPointer<cfgList> m_setups;
    std::unique_ptr<ethScreen> m_lan;
    std::unique_ptr<QTimer> m_timer;
    // One screen per program: the protection is the program's.
    const QString m_protectMsag = QStringLiteral("Battery is Empty: module is OFF!");
    bool m_protection = false;
};

}  // namespace OrvakElec::HandheldGui
