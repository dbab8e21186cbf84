// The sweep screen: one screen for the frequency sweep and the power sweep views of the
// current channel. Each view shows start, stop, number of steps, step size, time per step or
// total time, direction and the CW value the sweep runs at; every entry goes out as one
// EventHandler setter and the fields then show what the host holds. The screen also owns the
// sweeps' enable box and starts and stops the enabled sweeps for the header's Modulation On/Off.
//
// A lock per view decides which of stop and step size the user edits; the other follows from
// start, stop and the number of steps (see sweep_arithmetic.h).
#pragma once

#include "datakavri/datakavri.h"
#include "datakavri/kavri_config.h"
#include "gui_portable/iguiscreen.h"

#include <cstdint>

class EventHandler;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace OrvakElec::HandheldGui {

class ComboBox;
class KeypadLineEdit;
class MainWindow;
class vkFreqEdit;
class vkNoUnitsEdit;
class vkPowerEdit;
class vkTimeEdit;

class sweepScreen final : public IGuiScreen {
    Q_OBJECT

public:
    // `parent` is the main window; the widgets are its children.
    sweepScreen(QWidget* parent, std::vector<STATE> states);
    ~sweepScreen() override;

    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;

    // Shows the view of `state` (frequency or power sweep) and makes it the current state.
    void update_controls(STATE state);
    // The header's Modulation Off: the enable box comes back, then the sweeps stop.
    void onModOffButton();

    // The entries; frequencies and times in the unit selected beside their field, powers in dBm.
    void setFRSWFreqStart(double value);
    void setFRSWFreqStop(double value);
    void setFRSWFreqStepSize(double value);
    void setFRSWFreqSteps(double steps);
    void setFRSWtime(double value);
    void setFRSWSteptime(double value);
    void setFRSWPower(double dbm);
    void setPRSWPowStart(double dbm);
    void setPRSWPowStop(double dbm);
    void setPRSWPowStepSize(double step);
    void setPRSWPowSteps(double steps);
    void setPRSWtime(double value);
    void setPRSWSteptime(double value);
    void setPRSWFreq(double value);

public slots:
    void onFrswButton();
    void onPrswButton();
    void onSweepButton();
    void onStepButton();
    void onStartButton();
    void onStopButton();
    void onFRSWFreqStart();
    void onFRSWFreqStop();
    void onFRSWFreqStepSize();
    void onFRSWFreqSteps();
    void onFRSWtime();
    void onFRSWSteptime();
    void onFRSWPower();
    void onPRSWPowStart();
    void onPRSWPowStop();
    void onPRSWPowStepSize();
    void onPRSWPowSteps();
    void onPRSWtime();
    void onPRSWSteptime();
    void onPRSWFreq();
    void frswStartUnitsChanged(int idx);
    void frswStopUnitsChanged(int idx);
    void frswStepUnitsChanged(int idx);
    void frswTimeUnitsChanged(int idx);
    void frswTimeStepUnitsChanged(int idx);
    void prswTimeUnitsChanged(int idx);
    void prswTimeStepUnitsChanged(int idx);
    void frswDirChanged(int idx);
    void prswDirChanged(int idx);
    void prswFreqUnitsChanged(int idx);
    void onCheckboxClicked(int state);
    void onCalculateButton();

private:
    struct View;
    enum class Endpoint {
        Start,
        Stop
    };

    // The widgets and record fields of the frequency or the power sweep view.
    View frequencyView();
    View powerView();
    KAVRI_CONFIG* config() const;
    // On failure the toast "command send failure"; true on success.
    bool succeeded(int result) const;
    void showToast(const QString& text) const;

    void enterEndpoint(const View& view, Endpoint endpoint, double value);
    void enterStepSize(const View& view, double value);
    void enterSteps(const View& view, double steps);
    void enterTotalTime(const View& view, double value);
    void enterStepTime(const View& view, double value);
    // With `derive` and the step size editable, sends the stop the shown step size implies;
    // otherwise (or after a refusal) only shows the step size and stop the host holds.
    void calculate(const View& view, bool derive);
    void showStepSize(const View& view);
    void showLevel(const View& view, QLineEdit* edit, double value) const;
    void showTimes(const View& view);
    void applyLockVisuals(const View& view);
    void changeDirection(int idx, ComboBox* combo, int& accepted, int (EventHandler::*setter)(SweepDirection));
    // The Sweep (total time) or the Step (time per step) sub-view.
    void showSubView(bool sweep);

    bool m_frswStopEditable = true;
    bool m_prswStopEditable = true;
    QGroupBox* m_settingsGroup;
    MainWindow* m_mainWindow;
    QLabel* m_dwellLabel;
    QLabel* m_typeLabel;
    QLabel* m_startLabel;
    QLabel* m_stopLabel;
    QLabel* m_directionLabel;
    QLabel* m_stepsLabel;
    QLabel* m_cwLabel;
    QLabel* m_stepSizeLabel;
    QPushButton* m_frequencyButton;
    QPushButton* m_powerButton;
    QPushButton* m_stepLockButton;
    QPushButton* m_stopLockButton;
    QPushButton* m_sweepButton;
    QPushButton* m_stepButton;
    vkFreqEdit* m_frswStartEdit;
    vkFreqEdit* m_frswStopEdit;
    vkFreqEdit* m_frswStepSizeEdit;
    vkNoUnitsEdit* m_frswStepsEdit;
    vkFreqEdit* m_prswFreqEdit;
    vkTimeEdit* m_frswTotalTimeEdit;
    vkTimeEdit* m_frswStepTimeEdit;
    ComboBox* m_frswStartUnit;
    ComboBox* m_frswStopUnit;
    ComboBox* m_frswDirCombo;
    ComboBox* m_frswStepSizeUnit;
    ComboBox* m_prswFreqUnit;
    ComboBox* m_frswTotalTimeUnit;
    ComboBox* m_frswStepTimeUnit;
    vkPowerEdit* m_prswStartEdit;
    vkPowerEdit* m_prswStopEdit;
    vkPowerEdit* m_prswStepSizeEdit;
    vkNoUnitsEdit* m_prswStepsEdit;
    vkPowerEdit* m_frswPowerEdit;
    vkTimeEdit* m_prswTotalTimeEdit;
    vkTimeEdit* m_prswStepTimeEdit;
    ComboBox* m_prswDirCombo;
    ComboBox* m_prswTotalTimeUnit;
    ComboBox* m_prswStepTimeUnit;
    QLabel* m_enableLabel;
    QCheckBox* m_enableCheckBox;
    int m_frswDirIndex = 0;
    int m_prswDirIndex = 0;
};

}  // namespace OrvakElec::HandheldGui
