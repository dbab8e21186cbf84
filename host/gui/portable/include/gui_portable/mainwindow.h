// The front panel's one top-level window: the tab bar, the title bar, the header controls
// (Modulation On/Off, Manual trigger, RF OUT On/Off), the status bar and the screens between
// them. Every device command goes through the EventHandler given to the constructor.
#pragma once

#include "datakavri/kavri_config.h"
#include "gui_portable/state.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>

class EventHandler;
class QCloseEvent;
class QGridLayout;
class QLabel;
class QPushButton;
class QShowEvent;
class ToastOverlay;

namespace OrvakElec::HandheldGui {

class FuncButtonWidget;
class dynamicLayout;

// The status words of the status bar.
struct DEVICE_STATE {
    QString mode = QStringLiteral("CW");
    QString runMode = QStringLiteral("Continuous");
    QString triggerSource = QStringLiteral("Internal");
    QString frequencyUnit = QStringLiteral("GHz");
};

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window hidden; `handler` is not owned and must outlive the window.
    MainWindow(QWidget* parent, EventHandler* handler);
    ~MainWindow() override;

    EventHandler* eventHandler() const { return m_eventHandler; }
    // The current channel's working copy; null without channel records.
    KAVRI_CONFIG* workingCopy() const;
    DEVICE_STATE& deviceState() { return m_deviceState; }
    ToastOverlay* toast() const { return m_toast; }
    FuncButtonWidget* tabBar() const { return m_tabBar; }
    dynamicLayout* layout() const { return m_layout.get(); }

    void setHeaderBar(const QString& title);
    void UpdateStatusBar();
    void UpdateDeviceState(STATE state);
    void change_state(STATE state, STATE previous);
    void update_from_config(STATE state);
    void update_modulations();
    // Reloads the current channel's record when the host changed it and shows it; true when it
    // did. The system screen's tick calls it, and every screen change.
    bool refreshFromRecords();
    // Every screen, the header pairs and the status bar from the working copy, without a command.
    void showRecord();
    void SetManualBnEnable(bool enable);
    void postInit();

signals:
    void MainModOnSignal();
    void MainModOffSignal();
    void SweepModOnSignal();
    void SweepModOffSignal();
    void ListOnOffSignal(int enable);

public slots:
    void UpdateFRSWState();
    void UpdatePRSWState();
    void UpdateListState();
    void onFuncBnClicked();
    void onModOnButton(bool update = true);
    void onModOffButton(bool update = true);
    void onRfOnButton(bool update = true);
    void onRfOffButton(bool update = true);
    void onTrgButton();
    void onTrgPress();
    void onTrgRelease();
    void onModOnOff(int OnOff, OrvakElec::HandheldGui::STATE stt);
    void setState(OrvakElec::HandheldGui::STATE _stt);
    OrvakElec::HandheldGui::STATE getState() const;
    void OnRunModeCont();
    void OnRunModeTrig();
    // A toast that explains why `mod` cannot be enabled beside the bits of `mask`.
    void reportScpiError(int mod, int32_t mask);
    // One modal box at a time for the whole program; a report while one is open is dropped.
    void reportError(const QString& msg);
    QString GetStatusBarMode(uint32_t modStat) const;

protected:
    // The window cannot be closed.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildStatusBar();
    // The user's RF command (when `update`); false, after the failure toast, when the host refused it.
    bool sendRf(OnOff state, bool update);
    // RF and Modulation pairs as the working copy holds them; no signal, no command.
    void showHeaderState();
    // Shows a header pair as on (the first pressed) or off.
    static void showPair(QPushButton* on, QPushButton* off, bool isOn);

    ToastOverlay* m_toast = nullptr;
    FuncButtonWidget* m_tabBar = nullptr;
    DEVICE_STATE m_deviceState;
    std::unique_ptr<dynamicLayout> m_layout;
    EventHandler* m_eventHandler;
    std::unique_ptr<QGridLayout> m_titleGrid;
    QLabel* m_title = nullptr;
    QPushButton* m_modOn = nullptr;
    QPushButton* m_modOff = nullptr;
    QPushButton* m_manual = nullptr;
    QPushButton* m_rfOn = nullptr;
    QPushButton* m_rfOff = nullptr;
    QLabel* m_frequency = nullptr;
    QLabel* m_power = nullptr;
    QLabel* m_mode = nullptr;
    QLabel* m_runMode = nullptr;
    STATE m_state = STATE_CW_MOD;
};

}  // namespace OrvakElec::HandheldGui
